#pragma once

#include "model/RowChanges.h"

#include <limits>

namespace Vorel {

// Takes the runs of `changes` that remove and insert rows from the top down, in the
// order of where they stand as the steps are taken: `remove(row, count)` at a removed
// run's row once the runs above it went and came, `insert(row, run)` at an inserted
// run's new row. A model lays its rows out anew at each step, between its begin and end
// calls.
template <typename Remove, typename Insert>
void takeRunSteps(const RowChanges &changes, Remove remove, Insert insert)
{
    constexpr qsizetype none = std::numeric_limits<qsizetype>::max();
    qsizetype shift = 0;
    auto removed = changes.removed.cbegin();
    auto inserted = changes.inserted.cbegin();
    while (removed != changes.removed.cend() || inserted != changes.inserted.cend()) {
        const qsizetype removedAt =
            removed != changes.removed.cend() ? removed->first + shift : none;
        const qsizetype insertedAt = inserted != changes.inserted.cend() ? inserted->first : none;
        if (removedAt <= insertedAt) {
            remove(removedAt, removed->count);
            shift -= removed->count;
            ++removed;
        } else {
            insert(insertedAt, *inserted);
            shift += inserted->items.size();
            ++inserted;
        }
    }
}

} // namespace Vorel
