#include "model/ItemChanges.h"

#include <QCoreApplication>
#include <QThread>

namespace Vorel {

ItemChanges &ItemChanges::shared()
{
    static ItemChanges *const instance = [] {
        auto *changes = new ItemChanges;
        // Made by whichever thread tells first; it belongs with the application's
        // other objects, so that it outlives a worker thread that made it.
        if (QCoreApplication *app = QCoreApplication::instance())
            changes->moveToThread(app->thread());
        return changes;
    }();
    return *instance;
}

void ItemChanges::tell(const QList<QUrl> &urls)
{
    if (!urls.isEmpty())
        Q_EMIT itemsChanged(urls);
}

} // namespace Vorel
