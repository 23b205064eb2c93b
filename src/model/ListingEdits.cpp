#include "model/ListingEdits.h"

#include "platform/LocalPath.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace Vorel {

ListingEdits listingEdits(const QList<FileItem> &listing,
                          const ReadEntries &entries,
                          const std::optional<FileSortOrder> &order,
                          const FolderSizes &sizes)
{
    // A name the watcher reported twice counts once, as last read.
    QHash<QUrl, qsizetype> entryByUrl;
    entryByUrl.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        entryByUrl.insert(entries[i].first, i);
    // Names as shown are told apart much faster than URLs; a name that
    // matches is then checked by its URL (two names may show alike).
    QSet<QString> shownNames;
    shownNames.reserve(entryByUrl.size());
    for (auto it = entryByUrl.cbegin(); it != entryByUrl.cend(); ++it)
        shownNames.insert(displayName(fileNameBytes(it.key())));
    QHash<QUrl, qsizetype> oldRows;
    oldRows.reserve(entryByUrl.size());
    for (qsizetype row = 0; row < listing.size() && oldRows.size() < entryByUrl.size(); ++row) {
        const FileItem &item = listing[row];
        if (shownNames.contains(item.name) && entryByUrl.contains(item.url()))
            oldRows.insert(item.url(), row);
    }
    const auto before = [&](const FileItem &a, const FileItem &b) {
        return sortsBefore(a, b, *order, sizes);
    };

    ListingEdits edits;
    QList<const FileItem *> arriving;
    // Rows whose record came again, kept by row until it is known whether they stay.
    QHash<qsizetype, const FileItem *> candidates;
    for (auto it = entryByUrl.cbegin(); it != entryByUrl.cend(); ++it) {
        const std::optional<FileItem> &item = entries[it.value()].second;
        const auto old = oldRows.constFind(it.key());
        if (old == oldRows.cend()) {
            if (item)
                arriving.append(&*item);
            continue;
        }
        const qsizetype row = *old;
        if (!item)
            edits.removed.append(row);
        else if (!order)
            edits.updated.append({row, *item});
        else
            candidates.insert(row, &*item);
    }
    if (!candidates.isEmpty()) {
        // A record that came again stays in its row (and a name editor open on it stays
        // open) while it still sorts between the rows beside it. Records read in one
        // batch are often neighbours: a kind read for every file of a folder sorted by
        // name moves none of them. The rows beside are taken as they stand when the
        // updates are made, before any row goes: a row that stays with its new record,
        // any other with its old one.
        QSet<qsizetype> moving;
        const auto recordOf = [&](qsizetype row) -> const FileItem & {
            const auto candidate = candidates.constFind(row);
            return candidate != candidates.cend() && !moving.contains(row) ? **candidate
                                                                           : listing[row];
        };
        QList<qsizetype> rows = candidates.keys();
        std::sort(rows.begin(), rows.end());
        // A row found out of place leaves with its old record, and its neighbours are
        // looked at again, until every two rows side by side are in order.
        for (bool moved = true; moved;) {
            moved = false;
            for (const qsizetype row : std::as_const(rows)) {
                if (moving.contains(row))
                    continue;
                const FileItem &record = recordOf(row);
                if ((row > 0 && before(record, recordOf(row - 1)))
                    || (row + 1 < listing.size() && before(recordOf(row + 1), record))) {
                    moving.insert(row);
                    moved = true;
                }
            }
        }
        for (const qsizetype row : std::as_const(rows)) {
            if (moving.contains(row)) {
                arriving.append(candidates.value(row));
                edits.removed.append(row);
            } else {
                edits.updated.append({row, *candidates.value(row)});
            }
        }
    }
    std::sort(edits.removed.begin(), edits.removed.end());
    std::sort(edits.updated.begin(), edits.updated.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    // Each arriving record's row among the rows that stay: found in the old
    // listing (whose rows updated in place compare by their new record), less
    // the removed rows above it.
    QHash<qsizetype, const FileItem *> updatedAt;
    for (const auto &[row, item] : std::as_const(edits.updated))
        updatedAt.insert(row, &item);
    const auto recordAt = [&](qsizetype row) -> const FileItem & {
        const auto updated = updatedAt.constFind(row);
        return updated != updatedAt.cend() ? **updated : listing[row];
    };
    QList<std::pair<qsizetype, const FileItem *>> placed;
    placed.reserve(arriving.size());
    const qsizetype staying = listing.size() - edits.removed.size();
    for (const FileItem *item : std::as_const(arriving)) {
        qsizetype at = staying;
        if (order) {
            qsizetype low = 0;
            qsizetype high = listing.size();
            while (low < high) {
                const qsizetype middle = low + (high - low) / 2;
                if (before(*item, recordAt(middle)))
                    high = middle;
                else
                    low = middle + 1;
            }
            at = low
                 - (std::lower_bound(edits.removed.cbegin(), edits.removed.cend(), low)
                    - edits.removed.cbegin());
        }
        placed.append({at, item});
    }
    std::stable_sort(placed.begin(), placed.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return order && before(*a.second, *b.second);
    });
    edits.inserted.reserve(placed.size());
    for (qsizetype k = 0; k < placed.size(); ++k)
        edits.inserted.append({placed[k].first + k, *placed[k].second});
    return edits;
}

void applyListingEdits(QList<FileItem> &items, const ListingEdits &edits)
{
    for (const auto &[row, item] : edits.updated)
        items[row] = item;
    if (edits.shifts() <= listingShiftLimit) {
        for (auto row = edits.removed.crbegin(); row != edits.removed.crend(); ++row)
            items.removeAt(*row);
        for (const auto &[row, item] : edits.inserted)
            items.insert(row, item);
        return;
    }
    const bool owned = items.isDetached();
    QList<FileItem> result;
    result.reserve(items.size() - edits.removed.size() + edits.inserted.size());
    auto removed = edits.removed.cbegin();
    auto inserted = edits.inserted.cbegin();
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (removed != edits.removed.cend() && *removed == row) {
            ++removed;
            continue;
        }
        while (inserted != edits.inserted.cend() && inserted->first == result.size())
            result.append((inserted++)->second);
        result.append(owned ? std::move(items[row]) : items.at(row));
    }
    while (inserted != edits.inserted.cend())
        result.append((inserted++)->second);
    items = std::move(result);
}

} // namespace Vorel
