#pragma once

#include "model/RowChanges.h"

#include <limits>

namespace Vorel {

// What a change's runs cost a view: each run's begin and end calls cost a step of their
// own, and the list's model moves the slots of every row below the run, so taking the runs
// one by one costs about the runs times (the rows + `runStepOverhead`), where showing the
// new rows whole costs the rows once. Up to `runStepBudget` of that the runs take at most
// about a frame (16 ms) longer than the rows shown whole: measured with `vorel-bench
// row-runs`, where a run in the list costs about 5 µs and 0.25 ns a row (4,096 runs on
// 10,000 rows 32 ms more than whole, 1,024 on 100,000 rows 23 ms more), and one in the icon,
// column and gallery views well under a microsecond, whatever the rows.
constexpr qint64 runStepOverhead = 20'000;
constexpr qint64 runStepBudget = 64'000'000;

// Whether a view of `rows` rows takes the runs of `changes` one by one within `budget`
// row steps; a single run always.
inline bool fitsRunBudget(const RowChanges &changes, qsizetype rows, qint64 budget)
{
    const qint64 runs = changes.removed.size() + changes.inserted.size();
    return runs <= 1 || runs * (qint64(rows) + runStepOverhead) <= budget;
}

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
