#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace Vorel {

// Where Vorel's own work says which items it made, moved, renamed, tagged or removed,
// so that what shows them (a live query's results) looks at those items at once rather
// than waiting for a folder watch or the next gathering. Any thread may tell; the
// signal reaches receivers on their own threads.
class ItemChanges final : public QObject
{
    Q_OBJECT
public:
    // The process-wide instance.
    static ItemChanges &shared();

    // The items at these URLs may have come, gone or changed (both ends of a move).
    void tell(const QList<QUrl> &urls);

Q_SIGNALS:
    void itemsChanged(const QList<QUrl> &urls);

private:
    ItemChanges() = default;
};

} // namespace Vorel
