#pragma once

#include "model/FileItem.h"
#include "model/ListingEdits.h"
#include "model/RowDiff.h"

#include <QList>
#include <QSet>
#include <QUrl>
#include <optional>
#include <vector>

namespace Vorel {

// Rows one after another, from `first`.
struct RowRun
{
    qsizetype first = 0;
    qsizetype count = 0;
    friend bool operator==(const RowRun &, const RowRun &) = default;
};

// Rows that come, from row `first` of the new rows on.
struct InsertedRows
{
    qsizetype first = 0;
    QList<FileItem> items;
};

// How an arrangement's rows changed from one revision to the next, as runs of rows:
// what a view needs to change its own rows (and keep its selection, its open folders
// and an open name editor with them) without being handed a list to edit. Taken in
// this order, each step on the rows the one before left:
//  1. `changed`: rows that stay where they are, with a new record;
//  2. `removed`: runs of old rows that go, taken from the last up;
//  3. `inserted`: runs of rows that come, at their rows in the new list, taken from the
//     first down;
//  4. `placeOf`: every row moves, the row at `i` to `placeOf[i]` (a new order).
struct RowChanges
{
    // The arrangement's rows revisions before and after: a view that does not show the
    // rows of `from` shows the new rows whole instead.
    quint64 from = 0;
    quint64 to = 0;
    // Ascending.
    QList<std::pair<qsizetype, FileItem>> changed;
    // Ascending and apart.
    QList<RowRun> removed;
    // Ascending and apart.
    QList<InsertedRows> inserted;
    // Empty when no row moves.
    std::vector<int> placeOf;

    bool isEmpty() const
    {
        return changed.isEmpty() && removed.isEmpty() && inserted.isEmpty() && placeOf.empty();
    }
    // A new order of the same rows, and nothing else.
    bool isReorder() const
    {
        return !placeOf.empty() && changed.isEmpty() && removed.isEmpty() && inserted.isEmpty();
    }
    qsizetype removedCount() const;
    qsizetype insertedCount() const;
};

// The same steps as `edits`, rows next to each other in one run.
RowChanges rowChangesOf(const ListingEdits &edits);

// The runs that turn the rows shown into `read` as `diff` (`rowDiff` of the two) pairs
// them: a row that moves goes and comes again at its new row, and a row that keeps its
// place with a new record changes in place.
RowChanges rowChangesOf(const RowDiff &diff, const QList<FileItem> &read);

// The steps that turn `before` into `after`, two lists of rows in one order that differ
// only in the entries with the URLs in `named` (read again, or records put in place of
// others): each such row went, came, or stays where it is with its new record. None
// when more differs than that (another filter or order came meanwhile). One pass over
// both lists; a row that is the same record in both costs no URL.
std::optional<RowChanges>
rowChangesBetween(const QList<FileItem> &before, const QList<FileItem> &after, const QSet<QUrl> &named);

// Takes `changes` on `items`, the rows they were made from.
void applyRowChanges(QList<FileItem> &items, const RowChanges &changes);

} // namespace Vorel
