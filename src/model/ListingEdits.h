#pragma once

#include "model/FileItem.h"
#include "model/SortOrder.h"

#include <QList>
#include <QUrl>
#include <optional>
#include <utility>

namespace Vorel {

// Entries of a folder read again: each URL with its record, or none when the
// entry is gone (or no longer shown).
using ReadEntries = QList<std::pair<QUrl, std::optional<FileItem>>>;

// How a listing changes when some of its entries were read again, as steps a
// list (or a view's rows) can take one by one: first `updated` in place, then
// `removed` from the last row up, then `inserted` from the first row down.
// Each step leaves the list in order, so 100,000 rows change by a handful.
struct ListingEdits
{
    // Old rows whose entry changed but stays between the same neighbours.
    QList<std::pair<qsizetype, FileItem>> updated;
    // Old rows, ascending.
    QList<qsizetype> removed;
    // Rows of the new listing, ascending.
    QList<std::pair<qsizetype, FileItem>> inserted;

    qsizetype size() const { return updated.size() + removed.size() + inserted.size(); }
    // Steps that move every row below them.
    qsizetype shifts() const { return removed.size() + inserted.size(); }
    bool isEmpty() const { return size() == 0; }
};

// The steps that turn `listing` into `listing` with `entries` put in: each
// named URL's old record out, its new one (if any) in, in its place when the
// listing is in `order`, at the end otherwise. Reads no file; costs one pass
// over the listing and a binary search per entry.
ListingEdits listingEdits(const QList<FileItem> &listing,
                          const ReadEntries &entries,
                          const std::optional<FileSortOrder> &order,
                          const FolderSizes &sizes);

// Past this many shifts, making the new list in one pass costs less than
// taking the steps one by one.
constexpr qsizetype listingShiftLimit = 16;

// Takes the steps on `items`, the list `edits` were made from.
void applyListingEdits(QList<FileItem> &items, const ListingEdits &edits);

} // namespace Vorel
