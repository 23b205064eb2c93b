/*
 * Compares two folder trees and turns what differs into copy plans. `compareFolders` puts the pair
 * of roots into a shared `Walk`, and eight threads, the caller among them, take pairs from it.
 * `comparePair` lists both sides, matches names by a normalized key, and gives rows for
 * differences and new pairs for folders found on both sides. Rows gather in no set order and are
 * sorted once all threads have ended. `makeSyncPlans` works later from the finished rows and does
 * not look at the disk again.
 */
#include "operations/FolderComparison.h"

#include "model/DirectoryReader.h"
#include "model/Parallel.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

using DirectoryReader::Folder;
using Entry = SyncDifference::Entry;
using Status = SyncDifference::Status;

// Counts the calling thread too: seven helpers are posted and the caller is the eighth worker.
constexpr int WorkerCount = 8;
// Cancelling does not signal the condition, so a waiting worker wakes at least this often to check
// for it.
constexpr int WaitMs = 100;
constexpr qint64 SameTimeNs = 2'000'000'000; // 2.0 s, itself included: FAT keeps 2 s steps

// One item of a folder listing, its name owned.
struct Item
{
    QByteArray name;
    QByteArray key; // the name's canonical composed form; the bytes themselves when not UTF-8
    bool isFolder = false;
    qint64 size = 0;
    // Stays at this value when the listing gives no time.
    qint64 modifiedNs = Entry::distantPast;
};

// Composed "é" (C3 A9) and "e" with a combining accent (65 CC 81) both give C3 A9, so the same
// name written by different file systems matches. Pure ASCII is already in its canonical form and
// skips the conversion.
QByteArray nameKey(const QByteArray &name)
{
    const bool ascii = std::all_of(name.cbegin(), name.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return name;
    // Invalid bytes decode to replacement characters, so converting back gives other bytes; that
    // is how a name that is not UTF-8 is noticed below.
    const QString text = QString::fromUtf8(name);
    // A name that is not UTF-8 has no canonical form; it only matches its own bytes.
    if (text.toUtf8() != name)
        return name;
    return text.normalized(QString::NormalizationForm_C).toUtf8();
}

// Gives the names listed one per line in the folder's ".hidden" file, reading no more than its
// first 1 MiB. A missing file, or a symbolic link in its place (O_NOFOLLOW), gives an empty set.
QSet<QByteArray> readDotHidden(int folderFd)
{
    QSet<QByteArray> names;
    const UniqueFd fd(::openat(folderFd, ".hidden", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid())
        return names;
    QByteArray data(1 << 20, Qt::Uninitialized);
    qsizetype total = 0;
    // One read may return less than was asked, so reading goes on until the end, an error or a
    // full buffer. An interrupted read is tried again; after any other error the bytes already
    // read are still used.
    while (total < data.size()) {
        const ssize_t got = ::read(fd.get(), data.data() + total, size_t(data.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    data.truncate(total);
    for (const QByteArray &line : data.split('\n')) {
        // Lines ended by CR LF keep their '\r' after the split; left on, it would keep the name
        // from matching.
        const QByteArray name = line.endsWith('\r') ? line.chopped(1) : line;
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

std::vector<Item> readItems(const Folder &folder, bool showHidden)
{
    std::vector<Item> items;
    bool hasDotHidden = false;
    (void)folder.read(DirectoryReader::Sizes::Read, [&](const DirectoryReader::RawEntry &raw) {
        // Noted before the dot filter below, which would drop ".hidden" itself.
        if (raw.name == ".hidden")
            hasDotHidden = true;
        if (!showHidden && raw.name.front() == '.')
            return;
        Item item;
        item.name = QByteArray(raw.name.data(), qsizetype(raw.name.size()));
        item.isFolder = raw.isDirectory;
        item.size = raw.isDirectory ? 0 : raw.logicalSize;
        if (raw.hasModified)
            item.modifiedNs = raw.modifiedNs;
        items.push_back(std::move(item));
    });
    // Done after the whole listing, since ".hidden" may come after the names it hides.
    if (!showHidden && hasDotHidden) {
        const QSet<QByteArray> hidden = readDotHidden(folder.fd());
        std::erase_if(items, [&hidden](const Item &item) { return hidden.contains(item.name); });
    }
    // Keys are made last, so names filtered out cost no normalization.
    for (Item &item : items)
        item.key = nameKey(item.name);
    return items;
}

// A folder's entry needs its own time, which the listing does not read for folders.
Entry entryFor(const Folder &parent, const Item &item)
{
    // Called only for items that get a row, so folders present on both sides cost no extra stat.
    // When the stat fails, the time from the listing stays.
    Entry entry{item.size, item.modifiedNs, item.isFolder};
    if (item.isFolder) {
        struct stat st;
        if (::fstatat(parent.fd(), item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            entry.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return entry;
}

// The root's relative path is empty, so its items get "a" and not "/a"; the next level gives
// "a/b".
QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

// A pair of folders at the same relative place, either side possibly absent.
struct Work
{
    // Shared by all pairs made from one folder: it stays open until the last of them has opened
    // its own side relative to it.
    std::shared_ptr<const Folder> leftParent;
    std::shared_ptr<const Folder> rightParent;
    QByteArray leftName; // in its parent; a whole path for the roots
    QByteArray rightName;
    // Tells an absent side from a root, since both may have a null parent.
    bool hasLeft = false;
    bool hasRight = false;
    // Kept apart from `rightPath` because matched names may differ in their bytes, and each side
    // must be reached by its own spelling.
    QByteArray leftPath; // relative
    QByteArray rightPath;
    bool belowConflict = false;
};

// The state the workers share. `mutex` guards `work`, `busy`, `rows` and `identical`; `showHidden`
// and `cancellation` are set before the helpers start and only read after that.
struct Walk
{
    bool showHidden = false;
    const FolderScanner::Cancellation *cancellation = nullptr;

    QMutex mutex;
    QWaitCondition condition;
    std::vector<Work> work;
    // Pairs taken but not yet merged back. Each may still add work, so the walk is over only when
    // `work` is empty and this is 0.
    int busy = 0;
    QList<SyncDifference> rows;
    qint64 identical = 0;
    // Released once by each helper as its last use of the walk.
    QSemaphore ended;
};

// Without a parent, `name` is a whole path; otherwise it is opened relative to the parent's open
// folder, so the path above it is not walked again.
std::shared_ptr<const Folder> openSide(const std::shared_ptr<const Folder> &parent,
                                       const QByteArray &name)
{
    auto folder = parent ? Folder::openAt(*parent, name.constData(), {}) : Folder::open(name, {});
    if (!folder)
        return nullptr;
    return std::make_shared<const Folder>(std::move(*folder));
}

// What one pair gives. It belongs to a single worker, so `comparePair` fills it without the lock
// and `worker` merges it afterwards.
struct Output
{
    QList<SyncDifference> rows;
    qint64 identical = 0;
    std::vector<Work> more;
};

// Both paths are filled in although the item is on one side only: the other one is where a copy
// would land, below that side's own spelling of the parent. A folder gets one row for its whole
// content and is not entered.
SyncDifference oneSided(const Work &pair, const Folder &folder, const Item &item, bool isLeft)
{
    SyncDifference row;
    row.leftPath = joined(pair.leftPath, item.name);
    row.rightPath = joined(pair.rightPath, item.name);
    row.path = isLeft ? row.leftPath : row.rightPath;
    row.status = isLeft ? Status::onlyLeft : Status::onlyRight;
    row.isFolder = item.isFolder;
    (isLeft ? row.left : row.right) = entryFor(folder, item);
    row.isBelowConflict = pair.belowConflict;
    return row;
}

// Runs without the lock and reads only the constant settings of `walk`. The first loop handles
// every key the left side has, the second those found on the right alone, so no key is handled
// twice.
void comparePair(const Walk &walk, const Work &pair, Output &out)
{
    const auto left = pair.hasLeft ? openSide(pair.leftParent, pair.leftName) : nullptr;
    const auto right = pair.hasRight ? openSide(pair.rightParent, pair.rightName) : nullptr;
    const std::vector<Item> leftItems =
        left ? readItems(*left, walk.showHidden) : std::vector<Item>();
    const std::vector<Item> rightItems =
        right ? readItems(*right, walk.showHidden) : std::vector<Item>();

    // A key maps to a list of indexes, because two names of one folder may normalize to the same
    // key.
    QHash<QByteArray, QList<qsizetype>> leftByKey;
    QHash<QByteArray, QList<qsizetype>> rightByKey;
    leftByKey.reserve(qsizetype(leftItems.size()));
    rightByKey.reserve(qsizetype(rightItems.size()));
    for (size_t i = 0; i < leftItems.size(); ++i)
        leftByKey[leftItems[i].key].append(qsizetype(i));
    for (size_t i = 0; i < rightItems.size(); ++i)
        rightByKey[rightItems[i].key].append(qsizetype(i));

    for (auto it = leftByKey.cbegin(); it != leftByKey.cend(); ++it) {
        const QList<qsizetype> &lefts = it.value();
        const QList<qsizetype> rights = rightByKey.value(it.key());
        if (lefts.size() > 1 || rights.size() > 1) {
            // Two names on one side that read the same: which one matches the other
            // side cannot be told, so every one of them is shown and none is copied.
            QList<QByteArray> names;
            for (qsizetype i : lefts)
                names.append(leftItems[size_t(i)].name);
            // A name with the same bytes on both sides gets one row, not two. With composed and
            // decomposed "é" on the left and the composed one on the right, there are two rows:
            // the composed one with both entries, the other with the left entry only.
            for (qsizetype i : rights)
                if (!names.contains(rightItems[size_t(i)].name))
                    names.append(rightItems[size_t(i)].name);
            for (const QByteArray &name : names) {
                SyncDifference row;
                row.leftPath = joined(pair.leftPath, name);
                row.rightPath = joined(pair.rightPath, name);
                row.status = Status::conflict;
                for (qsizetype i : lefts)
                    if (leftItems[size_t(i)].name == name)
                        row.left = entryFor(*left, leftItems[size_t(i)]);
                for (qsizetype i : rights)
                    if (rightItems[size_t(i)].name == name)
                        row.right = entryFor(*right, rightItems[size_t(i)]);
                // The name is the same on both sides here, but the parents may be spelled
                // differently, so the path comes from a side that has the item.
                row.path = row.left ? row.leftPath : row.rightPath;
                row.isBelowConflict = pair.belowConflict;
                out.rows.append(std::move(row));
            }
            continue;
        }
        const Item &l = leftItems[size_t(lefts.first())];
        if (rights.isEmpty()) {
            out.rows.append(oneSided(pair, *left, l, true));
            continue;
        }
        const Item &r = rightItems[size_t(rights.first())];
        const QByteArray leftPath = joined(pair.leftPath, l.name);
        const QByteArray rightPath = joined(pair.rightPath, r.name);
        if (l.isFolder && r.isFolder) {
            // Two folders give no row of their own, whatever their times; only what is inside them
            // counts. The folders opened here become the parents of the new pair.
            out.more.push_back(Work{left, right, l.name, r.name, true, true, leftPath, rightPath,
                                    pair.belowConflict});
            continue;
        }
        SyncDifference row;
        row.path = leftPath;
        row.leftPath = leftPath;
        row.rightPath = rightPath;
        row.left = entryFor(*left, l);
        row.right = entryFor(*right, r);
        row.isBelowConflict = pair.belowConflict;
        if (l.isFolder || r.isFolder) {
            row.status = Status::conflict;
            // The folder's content is listed one level deep, as one-sided rows that
            // are never copied: they would have to land below a file.
            Work below{l.isFolder ? left : nullptr,
                       r.isFolder ? right : nullptr,
                       l.name,
                       r.name,
                       l.isFolder,
                       r.isFolder,
                       leftPath,
                       rightPath,
                       true};
            out.more.push_back(std::move(below));
        } else {
            // In long double the difference is exact, even against the distant past.
            const long double d =
                static_cast<long double>(l.modifiedNs) - static_cast<long double>(r.modifiedNs);
            // Times 10 s and 12 s are 2'000'000'000 ns apart and count as the same; one nanosecond
            // more and the right side is newer. With the same time, equal sizes make the files
            // identical, while different sizes give a conflict, as neither side is known to be
            // newer. File contents are never read.
            const long double magnitude = d < 0 ? -d : d;
            if (magnitude <= SameTimeNs) {
                if (l.size == r.size) {
                    // Identical files are only counted; the row filled in above is dropped.
                    ++out.identical;
                    continue;
                }
                row.status = Status::conflict;
            } else {
                row.status = d > 0 ? Status::leftNewer : Status::rightNewer;
            }
        }
        out.rows.append(std::move(row));
    }
    for (auto it = rightByKey.cbegin(); it != rightByKey.cend(); ++it) {
        if (leftByKey.contains(it.key()))
            continue;
        // Several right names with one key and nothing on the left: each is shown as a conflict,
        // so none is copied, as in the loop above.
        if (it.value().size() > 1) {
            for (qsizetype i : it.value()) {
                SyncDifference row = oneSided(pair, *right, rightItems[size_t(i)], false);
                row.status = Status::conflict;
                row.isFolder = false;
                out.rows.append(std::move(row));
            }
            continue;
        }
        out.rows.append(oneSided(pair, *right, rightItems[size_t(it.value().first())], false));
    }
}

// Run by the caller and each helper until the walk is over or cancelled. The lock is held except
// while a pair is being compared.
void worker(Walk &walk)
{
    QMutexLocker locker(&walk.mutex);
    for (;;) {
        // An empty queue is not the end while another worker is busy, since its pair may still
        // bring subfolders.
        while (walk.work.empty() && walk.busy > 0 && !walk.cancellation->isCancelled())
            walk.condition.wait(&walk.mutex, QDeadlineTimer(WaitMs));
        if (walk.cancellation->isCancelled() || walk.work.empty()) {
            walk.condition.wakeAll();
            return;
        }
        // Taken from the end, where new pairs are added, so the walk tends to go deep before it
        // goes wide.
        Work pair = std::move(walk.work.back());
        walk.work.pop_back();
        // Raised before the lock is released; otherwise another worker could see an empty queue
        // with nobody busy and leave too early.
        ++walk.busy;
        locker.unlock();

        Output out;
        comparePair(walk, pair, out);
        pair = Work(); // closes the parents outside the lock

        // Adding the new pairs and lowering `busy` happen under one hold of the lock, so nobody
        // sees the walk as finished in between.
        locker.relock();
        walk.rows.append(std::move(out.rows));
        walk.identical += out.identical;
        for (Work &more : out.more)
            walk.work.push_back(std::move(more));
        --walk.busy;
        // Wakes waiting workers for the new pairs, or to let them leave when this was the last
        // one.
        walk.condition.wakeAll();
    }
}

// The real path of a folder, links resolved; empty when it cannot be resolved.
QByteArray resolved(const QUrl &url)
{
    char buffer[PATH_MAX];
    if (::realpath(localPathBytes(url).constData(), buffer) == nullptr)
        return {};
    return QByteArray(buffer);
}

// Both paths must be resolved ones. "/a/b/c" is inside "/a/b", but "/a/bc" is not: the character
// after the prefix is 'c' and not '/'. An outer "/" already ends in the separator. Equal paths
// give false.
bool strictlyInside(const QByteArray &inner, const QByteArray &outer)
{
    if (inner.size() <= outer.size() || !inner.startsWith(outer))
        return false;
    return outer.endsWith('/') || inner.at(outer.size()) == '/';
}

// Sorts indexes by collation keys computed once per row, then moves the rows into that order, so
// rows are not swapped around during the sort.
void sortRows(QList<SyncDifference> &rows)
{
    const qsizetype n = rows.size();
    // Optional because a QCollatorSortKey cannot be default-constructed; the parallel loop fills
    // in every element before the sort reads it.
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(n));
    // Indexing through a const reference cannot detach the list, which several threads read at
    // once.
    const QList<SyncDifference> &constRows = rows;
    parallelFor(n, 2048, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keys[size_t(i)].emplace(nameSortKey(constRows[i].displayPath()));
    });
    std::vector<qsizetype> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byName = keys[size_t(a)]->compare(*keys[size_t(b)]);
        if (byName != 0)
            return byName < 0;
        // Names that collate alike (different bytes, same text) keep one order.
        return constRows[a].path < constRows[b].path;
    });
    QList<SyncDifference> sorted;
    sorted.reserve(n);
    for (qsizetype i : order)
        sorted.append(std::move(rows[i]));
    rows = std::move(sorted);
}

} // namespace

QString SyncDifference::displayPath() const { return displayName(path); }

QString syncDirectionRawValue(SyncDirection direction)
{
    switch (direction) {
    case SyncDirection::leftToRight:
        return QStringLiteral("leftToRight");
    case SyncDirection::bothWays:
        return QStringLiteral("bothWays");
    case SyncDirection::rightToLeft:
        return QStringLiteral("rightToLeft");
    }
    return {};
}

// Compares against `syncDirectionRawValue`, so the texts exist in one place only. The match is
// exact, including case; unknown text gives none.
std::optional<SyncDirection> syncDirectionFromRawValue(const QString &raw)
{
    for (SyncDirection direction :
         {SyncDirection::leftToRight, SyncDirection::bothWays, SyncDirection::rightToLeft})
        if (raw == syncDirectionRawValue(direction))
            return direction;
    return std::nullopt;
}

// A row below a conflict is refused before its status counts, since it may well be `onlyLeft` or
// `onlyRight`. `bothWays` passes both tests below, and a conflict is not copied in any direction.
bool isCopied(const SyncDifference &row, SyncDirection direction)
{
    if (row.isBelowConflict)
        return false;
    switch (row.status) {
    case Status::onlyLeft:
    case Status::leftNewer:
        return direction != SyncDirection::rightToLeft;
    case Status::onlyRight:
    case Status::rightNewer:
        return direction != SyncDirection::leftToRight;
    case Status::conflict:
        return false;
    }
    return false;
}

// Gives at most one plan per side, and none when nothing is to be copied. `excluded` holds values
// of `path`, which is the left spelling for items present on the left.
QList<TransferPlan> FolderComparison::makeSyncPlans(SyncDirection direction,
                                                    const QSet<QByteArray> &excluded) const
{
    if (isNested)
        return {};
    QList<TransferStep> intoRight;
    QList<TransferStep> intoLeft;
    const QByteArray leftRoot = localPathBytes(left);
    const QByteArray rightRoot = localPathBytes(right);
    // A root of "/" gives "/a" and not "//a".
    const auto under = [](const QByteArray &root, const QByteArray &path) {
        return urlFromLocalPath(root.endsWith('/') ? root + path : root + '/' + path);
    };
    for (const SyncDifference &row : differences) {
        if (excluded.contains(row.path) || !isCopied(row, direction))
            continue;
        // `isCopied` has already dropped conflicts, so every other status here means a copy from
        // right to left.
        const bool toRight = row.status == SyncDifference::Status::onlyLeft
                             || row.status == SyncDifference::Status::leftNewer;
        const QUrl leftUrl = under(leftRoot, row.leftPath);
        const QUrl rightUrl = under(rightRoot, row.rightPath);
        TransferStep step{toRight ? leftUrl : rightUrl, toRight ? rightUrl : leftUrl, std::nullopt};
        if (row.status == SyncDifference::Status::leftNewer
            || row.status == SyncDifference::Status::rightNewer) {
            // Rows with a newer side come from a pair of files, so both entries are set. The stamp
            // records the size and time the comparison saw on the file to be replaced.
            const Entry &replaced = toRight ? *row.right : *row.left;
            step.resolution = ConflictResolution::replace;
            step.replacedStamp = ItemStamp{replaced.size, replaced.modifiedNs};
        }
        (toRight ? intoRight : intoLeft).append(std::move(step));
    }
    QList<TransferPlan> plans;
    if (!intoRight.isEmpty())
        plans.append(TransferPlan{TransferKind::copy, right, std::move(intoRight)});
    if (!intoLeft.isEmpty())
        plans.append(TransferPlan{TransferKind::copy, left, std::move(intoLeft)});
    return plans;
}

// Blocks until every worker has ended. The walk starts from the resolved paths, while the result
// keeps the URLs as they were given, and the plans are built from those.
FolderComparison compareFolders(const QUrl &left,
                                const QUrl &right,
                                bool showHidden,
                                const FolderScanner::Cancellation &cancellation)
{
    FolderComparison comparison;
    comparison.left = left;
    comparison.right = right;
    const QByteArray leftReal = resolved(left);
    const QByteArray rightReal = resolved(right);
    // The empty checks are needed: every path starts with an empty one, so `strictlyInside` would
    // call "/a" nested in a side that could not be resolved.
    if (!leftReal.isEmpty() && !rightReal.isEmpty()
        && (strictlyInside(leftReal, rightReal) || strictlyInside(rightReal, leftReal))) {
        comparison.isNested = true;
        return comparison;
    }

    // Lives on this stack while the helpers hold a reference to it, so the function may not return
    // before they have all ended.
    Walk walk;
    walk.showHidden = showHidden;
    walk.cancellation = &cancellation;
    // A root that cannot be resolved does not exist or cannot be reached: an empty side.
    walk.work.push_back(Work{nullptr, nullptr, leftReal, rightReal, !leftReal.isEmpty(),
                             !rightReal.isEmpty(), QByteArray(), QByteArray(), false});
    const int helpers = WorkerCount - 1;
    // The helpers' lane is never the caller's, which blocks while they run.
    for (int i = 0; i < helpers; ++i) {
        IoExecutor::shared().post(IoExecutor::Lane::CompareWorkers, [&walk] {
            worker(walk);
            walk.ended.release();
        });
    }
    worker(walk);
    // Waits for all seven helpers, even those that started late and found no work. After this the
    // walk is read without its lock.
    walk.ended.acquire(helpers);

    comparison.identicalCount = walk.identical;
    comparison.differences = std::move(walk.rows);
    // A cancelled comparison returns the rows found so far, unsorted.
    if (!cancellation.isCancelled())
        sortRows(comparison.differences);
    return comparison;
}

} // namespace Vorel
