/*
 * Filters a drag's URLs down to those with the file scheme.
 */
#include "views/FileDrops.h"

#include <QMimeData>

namespace Vorel {

QList<QUrl> readDraggedFileURLs(const QMimeData *data)
{
    QList<QUrl> urls;
    if (data == nullptr || !data->hasUrls())
        return urls;
    for (const QUrl &url : data->urls()) {
        // A web link among files is skipped; the rest still count.
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

} // namespace Vorel
