#include "model/RowChanges.h"

#include <numeric>

namespace Vorel {

qsizetype RowChanges::removedCount() const
{
    return std::accumulate(removed.cbegin(), removed.cend(), qsizetype(0),
                           [](qsizetype sum, const RowRun &run) { return sum + run.count; });
}

qsizetype RowChanges::insertedCount() const
{
    return std::accumulate(
        inserted.cbegin(), inserted.cend(), qsizetype(0),
        [](qsizetype sum, const InsertedRows &run) { return sum + run.items.size(); });
}

RowChanges rowChangesOf(const ListingEdits &edits, const QSet<QUrl> &urls)
{
    RowChanges changes;
    changes.changed = edits.updated;
    changes.urls = urls;
    for (const qsizetype row : edits.removed) {
        if (!changes.removed.isEmpty()) {
            RowRun &last = changes.removed.last();
            if (last.first + last.count == row) {
                ++last.count;
                continue;
            }
        }
        changes.removed.append({row, 1});
    }
    for (const auto &[row, item] : edits.inserted) {
        if (!changes.inserted.isEmpty()) {
            InsertedRows &last = changes.inserted.last();
            if (last.first + last.items.size() == row) {
                last.items.append(item);
                continue;
            }
        }
        changes.inserted.append({row, {item}});
    }
    return changes;
}

void applyRowChanges(QList<FileItem> &items, const RowChanges &changes)
{
    for (const auto &[row, item] : changes.changed)
        items[row] = item;
    const qsizetype runs = changes.removed.size() + changes.inserted.size();
    if (runs <= listingShiftLimit) {
        for (auto run = changes.removed.crbegin(); run != changes.removed.crend(); ++run)
            items.remove(run->first, run->count);
        for (const InsertedRows &run : changes.inserted) {
            items.insert(run.first, run.items.size(), FileItem());
            std::copy(run.items.cbegin(), run.items.cend(), items.begin() + run.first);
        }
    } else {
        // Many runs each shift the rows below them: the new list is made in one pass.
        QList<FileItem> result;
        result.reserve(items.size() - changes.removedCount() + changes.insertedCount());
        auto removed = changes.removed.cbegin();
        auto inserted = changes.inserted.cbegin();
        const auto insertDue = [&] {
            while (inserted != changes.inserted.cend() && inserted->first == result.size())
                result.append((inserted++)->items);
        };
        for (qsizetype row = 0; row < items.size(); ++row) {
            if (removed != changes.removed.cend() && row == removed->first) {
                row += removed->count - 1;
                ++removed;
                continue;
            }
            insertDue();
            result.append(items.at(row));
        }
        insertDue();
        items = std::move(result);
    }
    if (!changes.placeOf.empty() && qsizetype(changes.placeOf.size()) == items.size()) {
        QList<FileItem> moved(items.size());
        for (qsizetype row = 0; row < items.size(); ++row)
            moved[changes.placeOf[size_t(row)]] = std::move(items[row]);
        items = std::move(moved);
    }
}

} // namespace Vorel
