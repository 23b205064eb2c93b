#pragma once

#include "model/FileItem.h"

#include <QList>
#include <functional>

namespace Vorel {

// How the rows shown become the rows read again. Each row read is matched with
// the row shown for the same entry, so that a view keeps that row (its node, its
// selection, its open rows) and only says what changed: rows that went, rows that
// came, rows that moved, and rows that stay where they are with a new record.
struct RowDiff
{
    // For each row read, the row shown for the same entry, or -1 when it came.
    QList<qsizetype> shownRowOf;
    // Rows shown whose entry is gone, ascending.
    QList<qsizetype> removed;
    // Rows shown that stay but leave their place among the rows that stay,
    // ascending: the fewest such, so the longest run still in order keeps still.
    QList<qsizetype> moved;
    // Rows read that came, ascending.
    QList<qsizetype> inserted;
    // Rows read that stay and show something new in place, ascending.
    QList<qsizetype> changed;

    bool isEmpty() const
    {
        return removed.isEmpty() && moved.isEmpty() && inserted.isEmpty() && changed.isEmpty();
    }
};

// Compares the rows shown with `read`, the same rows read again. An entry is the
// same when its URL is; a URL listed twice pairs off in order. A folder that
// became a file (or back) is another entry, since a view draws them apart. Reads
// no file; rows the two lists share at their start and end cost a comparison
// each, the others a hash of their name.
RowDiff rowDiff(const QList<FileItem> &shown, const QList<FileItem> &read);
// The same, for rows shown that are kept elsewhere than in a list of records:
// `shownAt(row)` gives the record of each of the `shownCount` rows.
RowDiff rowDiff(qsizetype shownCount,
                const std::function<const FileItem &(qsizetype)> &shownAt,
                const QList<FileItem> &read);

} // namespace Vorel
