#pragma once

#include "model/HugePageAllocator.h"
#include "platform/IoExecutor.h"

#include <QMutex>
#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace Vorel {

// Runs `work(begin, end)` over [0, count) in up to eight slices and returns when all
// are done. Helpers on `lane` take slices as they start, and the caller takes every
// slice nobody has begun, so it never waits for work still queued behind its own kind:
// the call cannot starve, even from a job of the same lane. Small counts run on the
// caller alone. The Compute lane is for CPU slices that never block; slices that open
// or stat files name a lane that may block, such as Metadata.
void parallelFor(qsizetype count,
                 qsizetype minimumPerSlice,
                 const std::function<void(qsizetype begin, qsizetype end)> &work,
                 IoExecutor::Lane lane = IoExecutor::Lane::Compute);

namespace Detail {

// The sort of [first, last), which ends either there or in `buffer`: true when in
// `buffer`, which then holds exactly the sorted values.
template <typename T, typename Less>
bool parallelStableSortInto(T *first, T *last, Less less, HugePageVector<T> &buffer)
{
    const qsizetype n = qsizetype(last - first);
    QMutex mutex;
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    parallelFor(n, 8192, [&](qsizetype begin, qsizetype end) {
        std::stable_sort(first + begin, first + end, less);
        const QMutexLocker lock(&mutex);
        runs.emplace_back(begin, end);
    });
    if (runs.size() < 2)
        return false;
    std::sort(runs.begin(), runs.end());
    // Each level merges from one array into the other.
    buffer.resize(static_cast<size_t>(n));
    T *const other = buffer.data();
    T *from = first;
    T *to = other;
    constexpr qsizetype Pieces = 8;
    constexpr qsizetype MinimumPiece = 4096;
    while (runs.size() > 1) {
        struct Piece
        {
            qsizetype left, leftEnd, right, rightEnd, out;
        };
        std::vector<Piece> pieces;
        const qsizetype pairs = qsizetype(runs.size() / 2);
        const qsizetype perPair = std::max<qsizetype>(1, Pieces / pairs);
        for (qsizetype p = 0; p < pairs; ++p) {
            const auto &[begin, middle] = runs[size_t(2 * p)];
            const qsizetype end = runs[size_t(2 * p + 1)].second;
            const qsizetype cuts =
                std::max<qsizetype>(1, std::min(perPair, (end - begin) / MinimumPiece));
            qsizetype left = begin;
            qsizetype right = middle;
            for (qsizetype c = 1; c <= cuts; ++c) {
                qsizetype leftEnd = middle;
                qsizetype rightEnd = end;
                if (c < cuts) {
                    leftEnd = begin + (middle - begin) * c / cuts;
                    // The right run's values before the left run's value at the cut:
                    // those equal to it come after it, as in one stable merge.
                    rightEnd = qsizetype(
                        std::lower_bound(from + right, from + end, from[leftEnd], less) - from);
                }
                pieces.push_back({left, leftEnd, right, rightEnd, left + (right - middle)});
                left = leftEnd;
                right = rightEnd;
            }
        }
        if (runs.size() % 2) {
            const auto &[begin, end] = runs.back();
            pieces.push_back({begin, end, end, end, begin});
        }
        parallelFor(qsizetype(pieces.size()), 1, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                const Piece &piece = pieces[size_t(i)];
                std::merge(std::make_move_iterator(from + piece.left),
                           std::make_move_iterator(from + piece.leftEnd),
                           std::make_move_iterator(from + piece.right),
                           std::make_move_iterator(from + piece.rightEnd), to + piece.out, less);
            }
        });
        std::vector<std::pair<qsizetype, qsizetype>> merged;
        for (size_t r = 0; r + 1 < runs.size(); r += 2)
            merged.emplace_back(runs[r].first, runs[r + 1].second);
        if (runs.size() % 2)
            merged.push_back(runs.back());
        runs = std::move(merged);
        std::swap(from, to);
    }
    return from != first;
}

} // namespace Detail

// A stable sort of sorted runs made in parallel, then merged pairwise, each
// level's merges in parallel too; merging keeps the earlier run first among
// equals, so the whole stays stable. A merge is cut into pieces, so that the last
// levels, with few merges of long runs, still use every thread: a piece takes the
// left run from one cut to the next and the right run's values below those cuts.
// The merges' second array is as large as the values, made in large pages.
template <typename T, typename Less> void parallelStableSort(T *first, T *last, Less less)
{
    HugePageVector<T> buffer;
    if (Detail::parallelStableSortInto(first, last, less, buffer)) {
        T *const sorted = buffer.data();
        parallelFor(qsizetype(buffer.size()), 65536, [&](qsizetype begin, qsizetype end) {
            std::move(sorted + begin, sorted + end, first + begin);
        });
    }
}

template <typename T, typename Alloc, typename Less>
void parallelStableSort(std::vector<T, Alloc> &values, Less less)
{
    parallelStableSort(values.data(), values.data() + values.size(), less);
}

} // namespace Vorel
