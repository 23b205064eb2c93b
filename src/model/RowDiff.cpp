#include "model/RowDiff.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace Vorel {

namespace {

bool isSameEntry(const FileItem &shown, const FileItem &read)
{
    return shown.isFolder == read.isFolder && shown.hasSameUrl(read);
}

// Which places of `sequence` make up one of its longest rising runs (not
// necessarily neighbours): the rows that keep their places while the others move.
std::vector<bool> longestRisingRun(const std::vector<qsizetype> &sequence)
{
    // tails[k]: the place of the least last value of a run of length k + 1.
    std::vector<size_t> tails;
    std::vector<qsizetype> before(sequence.size(), -1);
    for (size_t at = 0; at < sequence.size(); ++at) {
        const auto found = std::lower_bound(
            tails.begin(), tails.end(), sequence[at],
            [&sequence](size_t place, qsizetype value) { return sequence[place] < value; });
        if (found != tails.begin())
            before[at] = qsizetype(*(found - 1));
        if (found == tails.end())
            tails.push_back(at);
        else
            *found = at;
    }
    std::vector<bool> inRun(sequence.size(), false);
    for (qsizetype at = tails.empty() ? -1 : qsizetype(tails.back()); at >= 0;
         at = before[size_t(at)])
        inRun[size_t(at)] = true;
    return inRun;
}

} // namespace

RowDiff rowDiff(const QList<FileItem> &shown, const QList<FileItem> &read)
{
    return rowDiff(
        shown.size(), [&shown](qsizetype row) -> const FileItem & { return shown[row]; }, read);
}

RowDiff rowDiff(qsizetype shownCount,
                const std::function<const FileItem &(qsizetype)> &shownAt,
                const QList<FileItem> &read)
{
    RowDiff diff;
    diff.shownRowOf.fill(-1, read.size());

    // Most rows read again are the rows shown, and a change touches a few in the
    // middle: the rows alike at the start and at the end pair off without a hash.
    const qsizetype common = std::min(shownCount, read.size());
    qsizetype head = 0;
    while (head < common && isSameEntry(shownAt(head), read[head])) {
        diff.shownRowOf[head] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < common - head
           && isSameEntry(shownAt(shownCount - 1 - tail), read[read.size() - 1 - tail])) {
        diff.shownRowOf[read.size() - 1 - tail] = shownCount - 1 - tail;
        ++tail;
    }
    const qsizetype shownEnd = shownCount - tail;
    const qsizetype readEnd = read.size() - tail;

    // The rows between: each row read finds the rows shown by its name (names are
    // told apart much faster than URLs), and among them the first of its entry not
    // taken yet. The rows of a name are chained, first row first: a hash of row
    // numbers, one lookup a row, where a multi-hash would allocate a node a row.
    const qsizetype between = shownEnd - head;
    QHash<QString, qsizetype> firstOfName; // 1 + the row, 0 for none
    firstOfName.reserve(between);
    std::vector<qsizetype> nextOfName(size_t(between), -1);
    for (qsizetype row = shownEnd - 1; row >= head; --row) {
        qsizetype &first = firstOfName[shownAt(row).name];
        nextOfName[size_t(row - head)] = first - 1;
        first = row + 1;
    }
    std::vector<qsizetype> readRowOf(size_t(between), -1);
    for (qsizetype j = head; j < readEnd; ++j) {
        const FileItem &item = read[j];
        for (qsizetype row = firstOfName.value(item.name) - 1; row >= 0;
             row = nextOfName[size_t(row - head)]) {
            if (readRowOf[size_t(row - head)] < 0 && isSameEntry(shownAt(row), item)) {
                diff.shownRowOf[j] = row;
                readRowOf[size_t(row - head)] = j;
                break;
            }
        }
        if (diff.shownRowOf[j] < 0)
            diff.inserted.append(j);
    }

    // Of the rows between that stay, the longest run already in the new order
    // keeps still; the rows at the start and the end are in order already.
    std::vector<qsizetype> places;
    std::vector<qsizetype> placeRows;
    for (qsizetype row = head; row < shownEnd; ++row) {
        const qsizetype j = readRowOf[size_t(row - head)];
        if (j < 0) {
            diff.removed.append(row);
            continue;
        }
        places.push_back(j);
        placeRows.push_back(row);
    }
    const std::vector<bool> inRun = longestRisingRun(places);
    for (size_t k = 0; k < places.size(); ++k) {
        if (!inRun[k])
            diff.moved.append(placeRows[k]);
    }

    for (qsizetype j = 0; j < read.size(); ++j) {
        const qsizetype row = diff.shownRowOf[j];
        if (row >= 0 && !showsSameRecord(shownAt(row), read[j]))
            diff.changed.append(j);
    }
    return diff;
}

} // namespace Vorel
