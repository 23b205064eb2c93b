#include "model/RowChanges.h"

#include <algorithm>
#include <iterator>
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

namespace {

// Adds `row` to the runs removed: to the last run where it follows it.
void appendRemovedRow(RowChanges &changes, qsizetype row)
{
    if (!changes.removed.isEmpty()) {
        RowRun &last = changes.removed.last();
        if (last.first + last.count == row) {
            ++last.count;
            return;
        }
    }
    changes.removed.append({row, 1});
}

// Adds `item` at `row` to the runs inserted: to the last run where it follows it.
void appendInsertedRow(RowChanges &changes, qsizetype row, const FileItem &item)
{
    if (!changes.inserted.isEmpty()) {
        InsertedRows &last = changes.inserted.last();
        if (last.first + last.items.size() == row) {
            last.items.append(item);
            return;
        }
    }
    changes.inserted.append({row, {item}});
}

} // namespace

RowChanges rowChangesOf(const ListingEdits &edits)
{
    RowChanges changes;
    changes.changed = edits.updated;
    for (const qsizetype row : edits.removed)
        appendRemovedRow(changes, row);
    for (const auto &[row, item] : edits.inserted)
        appendInsertedRow(changes, row, item);
    return changes;
}

RowChanges rowChangesOf(const RowDiff &diff, const QList<FileItem> &read)
{
    const auto isMoved = [&diff](qsizetype row) {
        return std::binary_search(diff.moved.cbegin(), diff.moved.cend(), row);
    };
    RowChanges changes;
    for (const qsizetype j : diff.changed) {
        if (const qsizetype row = diff.shownRowOf.at(j); !isMoved(row))
            changes.changed.append({row, read.at(j)});
    }
    // Rows that go, and rows that move from where they stood: both ascending.
    std::vector<qsizetype> leaving;
    leaving.reserve(size_t(diff.removed.size() + diff.moved.size()));
    std::merge(diff.removed.cbegin(), diff.removed.cend(), diff.moved.cbegin(), diff.moved.cend(),
               std::back_inserter(leaving));
    for (const qsizetype row : leaving)
        appendRemovedRow(changes, row);
    for (qsizetype j = 0; j < read.size(); ++j) {
        if (const qsizetype row = diff.shownRowOf.at(j); row < 0 || isMoved(row))
            appendInsertedRow(changes, j, read.at(j));
    }
    return changes;
}

namespace {

// Whether `now` shows just as `old` does, told without making a URL when they share
// their name's data (a record copied from the other, or both from one).
bool isSameRecord(const FileItem &old, const FileItem &now)
{
    return old.name.constData() == now.name.constData() && old == now && old.size == now.size
           && old.isFolder == now.isFolder && old.isHidden == now.isHidden
           && old.sharedType() == now.sharedType() && old.createdMSecs() == now.createdMSecs();
}

} // namespace

std::optional<RowChanges> rowChangesBetween(const QList<FileItem> &before,
                                            const QList<FileItem> &after,
                                            const QSet<QUrl> &named)
{
    RowChanges changes;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < before.size() && j < after.size()) {
        const FileItem &old = before.at(i);
        const FileItem &now = after.at(j);
        // Rows not read again are the same record in both lists, sharing their name.
        if (isSameRecord(old, now)) {
            ++i;
            ++j;
            continue;
        }
        const QUrl oldUrl = old.url();
        const QUrl nowUrl = now.url();
        if (oldUrl == nowUrl) {
            // A folder that became a file (or back) is drawn as another row.
            if (old.isFolder != now.isFolder) {
                appendRemovedRow(changes, i);
                appendInsertedRow(changes, j, now);
            } else {
                changes.changed.append({i, now});
            }
            ++i;
            ++j;
            continue;
        }
        const bool isOldNamed = named.contains(oldUrl);
        const bool isNowNamed = named.contains(nowUrl);
        if (!isOldNamed && !isNowNamed)
            return std::nullopt; // more differs than was named
        // A named row comes again further down, past rows that came before it: those
        // are inserted, and it stays, rather than going and coming.
        bool comesAgain = false;
        if (isOldNamed && isNowNamed) {
            for (qsizetype ahead = j + 1; ahead < after.size(); ++ahead) {
                const QUrl url = after.at(ahead).url();
                comesAgain = url == oldUrl;
                if (comesAgain || !named.contains(url))
                    break;
            }
        }
        if (isOldNamed && !comesAgain) {
            appendRemovedRow(changes, i++);
        } else {
            appendInsertedRow(changes, j, now);
            ++j;
        }
    }
    for (; i < before.size(); ++i) {
        if (!named.contains(before.at(i).url()))
            return std::nullopt;
        appendRemovedRow(changes, i);
    }
    for (; j < after.size(); ++j) {
        if (!named.contains(after.at(j).url()))
            return std::nullopt;
        appendInsertedRow(changes, j, after.at(j));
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
