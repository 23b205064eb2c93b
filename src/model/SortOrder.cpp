#include "model/SortOrder.h"

#include "model/HugePageAllocator.h"
#include "model/Parallel.h"
#include "model/PlainNameKey.h"
#include "platform/FreedMemory.h"
#include "platform/LocalPath.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QMutex>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace Vorel {

namespace {

QCollator makeCollator()
{
    // The C locale collates by code point, ignoring case and numeric options;
    // people under it still expect "file2" before "file10" and "alpha" before "Beta".
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    return collator;
}

// QCollator is not safe to share between threads; each thread keeps its own.
const QCollator &collator()
{
    thread_local const QCollator c = makeCollator();
    return c;
}

std::optional<qint64> sizeForSorting(const FileItem &item, const FolderSizes &folderSizes)
{
    if (item.size)
        return item.size;
    if (!folderSizes.isEmpty()) {
        const auto it = folderSizes.constFind(item.url());
        if (it != folderSizes.cend())
            return *it;
    }
    return std::nullopt;
}

// The date a key sorts by, as milliseconds: comparing those makes no dates.
std::optional<qint64> dateFor(const FileItem &item, SortKey key)
{
    switch (key) {
    case SortKey::Created:
        return item.createdMSecs();
    case SortKey::Added:
        return std::nullopt; // Linux records no date added
    default:
        return item.modifiedMSecs();
    }
}

// -1, 0 or 1: values in their order, and an item without one after every item with
// one, whichever the direction.
template <typename T>
int compareOptional(const std::optional<T> &a,
                    const std::optional<T> &b,
                    const FileSortOrder &order)
{
    if (a && b)
        return *a < *b ? -1 : (*b < *a ? 1 : 0);
    if (a)
        return order.ascending ? -1 : 1;
    if (b)
        return order.ascending ? 1 : -1;
    return 0;
}

// Two names that read the same (bytes that are not valid UTF-8 show as U+FFFD)
// still sort one way, by their bytes, so rows keep their places between listings.
bool pathBytesBefore(const FileItem &a, const FileItem &b)
{
    return localPathBytes(a.url()) < localPathBytes(b.url());
}

// -1, 0 or 1 by what comes before any text is compared: folders first, then,
// under a size or date key, the size or date; 0 leaves the decision to the texts.
int compareBeforeNames(const FileItem &a,
                       const FileItem &b,
                       const FileSortOrder &order,
                       const FolderSizes &folderSizes)
{
    if (order.foldersFirst && a.isFolder != b.isFolder)
        return a.isFolder ? -1 : 1;
    switch (order.key) {
    case SortKey::Name:
    case SortKey::Kind:
        break;
    case SortKey::Modified:
    case SortKey::Created:
    case SortKey::Added: {
        const int r = compareOptional(dateFor(a, order.key), dateFor(b, order.key), order);
        return order.ascending ? r : -r;
    }
    case SortKey::Size: {
        const auto sa = sizeForSorting(a, folderSizes);
        const auto sb = sizeForSorting(b, folderSizes);
        if (sa && !sb)
            return -1;
        if (!sa && sb)
            return 1;
        if (sa && sb && *sa != *sb)
            return (*sa < *sb) == order.ascending ? -1 : 1;
        break;
    }
    }
    return 0;
}

// The decision of `sortsBefore` once the name comparisons are known: `byKey`
// compares the key's texts (name or kind), `byName` the display names.
template <typename KeyCompare, typename NameCompare>
bool sortsBeforeWith(const FileItem &a,
                     const FileItem &b,
                     const FileSortOrder &order,
                     const FolderSizes &folderSizes,
                     KeyCompare byKey,
                     NameCompare byName)
{
    if (const int r = compareBeforeNames(a, b, order, folderSizes); r != 0)
        return r < 0;
    if (order.key == SortKey::Name || order.key == SortKey::Kind) {
        const int r = byKey();
        if (r != 0)
            return order.ascending ? r < 0 : r > 0;
    }
    const int r = byName();
    return r != 0 ? r < 0 : pathBytesBefore(a, b);
}

} // namespace

QString sortKeyRawValue(SortKey key)
{
    switch (key) {
    case SortKey::Name:
        return QStringLiteral("name");
    case SortKey::Modified:
        return QStringLiteral("modified");
    case SortKey::Created:
        return QStringLiteral("created");
    case SortKey::Added:
        return QStringLiteral("added");
    case SortKey::Size:
        return QStringLiteral("size");
    case SortKey::Kind:
        return QStringLiteral("kind");
    }
    return QString();
}

std::optional<SortKey> sortKeyFromRawValue(const QString &raw)
{
    for (SortKey key : allSortKeys) {
        if (sortKeyRawValue(key) == raw)
            return key;
    }
    return std::nullopt;
}

int compareNames(const QString &a, const QString &b)
{
    // Names of printable ASCII under a locale whose collation their plain keys follow are
    // compared by those keys, as a listing sorts them: a folder of such names opens no
    // collator, whose tables hold 2 MiB of a start that merely puts a row in its place.
    if (plainNameKeysApply()) {
        if (const auto keyA = plainNameSortKey(a)) {
            if (const auto keyB = plainNameSortKey(b)) {
                const int r = keyA->compare(*keyB);
                return r < 0 ? -1 : (r > 0 ? 1 : 0);
            }
        }
    }
    return collator().compare(a, b);
}

QCollatorSortKey nameSortKey(const QString &text) { return collator().sortKey(text); }

int compareOptionalDates(const std::optional<QDateTime> &a,
                         const std::optional<QDateTime> &b,
                         const FileSortOrder &order)
{
    return compareOptional(a, b, order);
}

bool sortsBefore(const FileItem &a,
                 const FileItem &b,
                 const FileSortOrder &order,
                 const FolderSizes &folderSizes)
{
    const QString &keyA = order.key == SortKey::Kind ? a.kind() : a.displayName();
    const QString &keyB = order.key == SortKey::Kind ? b.kind() : b.displayName();
    return sortsBeforeWith(
        a, b, order, folderSizes, [&] { return compareNames(keyA, keyB); },
        [&] { return compareNames(a.displayName(), b.displayName()); });
}

std::vector<qsizetype> sortedPermutation(const std::vector<SortInput> &inputs,
                                         const FileSortOrder &order,
                                         const FolderSizes &folderSizes)
{
    const qsizetype n = qsizetype(inputs.size());
    std::vector<qsizetype> index(static_cast<size_t>(n));
    std::iota(index.begin(), index.end(), 0);
    if (n < 2)
        return index;
    const auto itemAt = [&](qsizetype i) -> const FileItem & { return *inputs[size_t(i)].item; };
    const auto nameAt = [&](qsizetype i) -> const QCollatorSortKey & {
        return *inputs[size_t(i)].nameKey;
    };
    if (order.key == SortKey::Name || order.key == SortKey::Kind) {
        std::vector<const QCollatorSortKey *> kinds;
        std::vector<QCollatorSortKey> distinct;
        if (order.key == SortKey::Kind) {
            // Kinds repeat: one key per distinct kind text.
            const QCollator &c = collator();
            QHash<QString, size_t> seen;
            std::vector<size_t> kindOf;
            kindOf.reserve(size_t(n));
            for (qsizetype i = 0; i < n; ++i) {
                const QString &kind = itemAt(i).kind();
                auto it = seen.find(kind);
                if (it == seen.end()) {
                    it = seen.insert(kind, distinct.size());
                    distinct.push_back(c.sortKey(kind));
                }
                kindOf.push_back(*it);
            }
            kinds.reserve(size_t(n));
            for (size_t k : kindOf)
                kinds.push_back(&distinct[k]);
        }
        // The common case sorts compact records, so a comparison never reaches
        // into the items themselves; by name, 16 bytes each: next to the keys,
        // the records and the merges' buffers are what a large folder's sort
        // holds at its peak.
        const auto sortRecords = [&](auto makeRecord, auto nameOf) {
            using Record = decltype(makeRecord(qsizetype(0)));
            index = {}; // made again once the records are sorted, not held beside them
            std::vector<Record> records(static_cast<size_t>(n));
            for (qsizetype i = 0; i < n; ++i)
                records[size_t(i)] = makeRecord(i);
            parallelStableSort(records, [&](const Record &a, const Record &b) {
                if (order.foldersFirst && a.isFolder != b.isFolder)
                    return a.isFolder;
                const int r = a.key->compare(*b.key);
                if (r != 0)
                    return order.ascending ? r < 0 : r > 0;
                const int byName = nameOf(a, b);
                return byName != 0 ? byName < 0 : pathBytesBefore(itemAt(a.index), itemAt(b.index));
            });
            index.resize(size_t(n));
            for (qsizetype i = 0; i < n; ++i)
                index[size_t(i)] = records[size_t(i)].index;
        };
        if (order.key == SortKey::Name) {
            struct NameRecord
            {
                const QCollatorSortKey *key;
                quint32 index; // no folder holds four billion entries
                bool isFolder;
            };
            sortRecords(
                [&](qsizetype i) {
                    return NameRecord{&nameAt(i), quint32(i), itemAt(i).isFolder};
                },
                [](const NameRecord &, const NameRecord &) { return 0; });
        } else {
            struct KindRecord
            {
                const QCollatorSortKey *key;
                const QCollatorSortKey *name;
                quint32 index;
                bool isFolder;
            };
            sortRecords(
                [&](qsizetype i) {
                    return KindRecord{kinds[size_t(i)], &nameAt(i), quint32(i), itemAt(i).isFolder};
                },
                [](const KindRecord &a, const KindRecord &b) { return a.name->compare(*b.name); });
        }
    } else {
        parallelStableSort(index, [&](qsizetype i, qsizetype j) {
            return sortsBeforeWith(
                itemAt(i), itemAt(j), order, folderSizes, [] { return 0; },
                [&] { return nameAt(i).compare(nameAt(j)); });
        });
    }
    return index;
}

namespace {

// Puts `index[begin, end)`, records that tie before their names, in the order of
// their display names, then of their path bytes.
void sortRunByName(const QList<FileItem> &items,
                   std::vector<qsizetype> &index,
                   qsizetype begin,
                   qsizetype end)
{
    const qsizetype n = end - begin;
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(n));
    parallelFor(n, 4096, [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            keys[size_t(i)].emplace(
                collator().sortKey(items[index[size_t(begin + i)]].displayName()));
    });
    struct Record
    {
        const QCollatorSortKey *name;
        qsizetype index;
    };
    std::vector<Record> records(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        records[size_t(i)] = Record{&*keys[size_t(i)], index[size_t(begin + i)]};
    parallelStableSort(records, [&](const Record &a, const Record &b) {
        const int r = a.name->compare(*b.name);
        return r != 0 ? r < 0 : pathBytesBefore(items[a.index], items[b.index]);
    });
    for (qsizetype i = 0; i < n; ++i)
        index[size_t(begin + i)] = records[size_t(i)].index;
}

// The order of `items`, read through a const reference only: a non-const
// operator[] on a list shared with another copy would detach it, from several
// threads at once.
std::vector<qsizetype> sortedOrderOf(const QList<FileItem> &items,
                                     const FileSortOrder &order,
                                     const FolderSizes &folderSizes)
{
    const qsizetype n = items.size();
    if (order.key != SortKey::Name && order.key != SortKey::Kind) {
        // Sizes and dates first. Names only order the records that tie, and
        // their collation keys are made one run of ties at a time: a folder's
        // keys all at once weigh as much as its records.
        std::vector<qsizetype> index(static_cast<size_t>(n));
        std::iota(index.begin(), index.end(), 0);
        parallelStableSort(index, [&](qsizetype i, qsizetype j) {
            return compareBeforeNames(items[i], items[j], order, folderSizes) < 0;
        });
        for (qsizetype begin = 0; begin < n;) {
            qsizetype end = begin + 1;
            while (end < n
                   && compareBeforeNames(items[index[size_t(begin)]], items[index[size_t(end)]],
                                         order, folderSizes)
                          == 0)
                ++end;
            if (end - begin > 1)
                sortRunByName(items, index, begin, end);
            begin = end;
        }
        return index;
    }
    // By name, plain keys where names have them: a fraction of the memory.
    if (auto byPlainNames = sortedByPlainNames(items, order))
        return std::move(*byPlainNames);
    // Collation keys are the costly part; they are made in parallel, one
    // collator per thread, and freed as soon as the order is known.
    std::vector<std::optional<QCollatorSortKey>> nameKeys(static_cast<size_t>(n));
    parallelFor(n, 4096, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            nameKeys[size_t(i)].emplace(collator().sortKey(items[i].displayName()));
    });
    std::vector<SortInput> inputs(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        inputs[size_t(i)] = SortInput{&items[i], &*nameKeys[size_t(i)]};
    return sortedPermutation(inputs, order, folderSizes);
}

} // namespace

std::vector<qsizetype> sortedOrder(const QList<FileItem> &items,
                                   const FileSortOrder &order,
                                   const FolderSizes &folderSizes)
{
    if (items.size() < 2) {
        std::vector<qsizetype> index(static_cast<size_t>(items.size()));
        std::iota(index.begin(), index.end(), 0);
        return index;
    }
    std::vector<qsizetype> index = sortedOrderOf(items, order, folderSizes);
    returnFreedMemory(); // the keys: the records are moved next, not copied
    return index;
}

QList<FileItem> sortedItems(const QList<FileItem> &items,
                            const FileSortOrder &order,
                            const FolderSizes &folderSizes)
{
    if (items.size() < 2)
        return items;
    const std::vector<qsizetype> index = sortedOrderOf(items, order, folderSizes);
    returnFreedMemory(); // the keys, before the copy's pages are touched
    return reorderedItems(items, index);
}

std::vector<int> placesOf(const std::vector<qsizetype> &sorted)
{
    std::vector<int> places(sorted.size());
    for (size_t place = 0; place < sorted.size(); ++place)
        places[size_t(sorted[place])] = int(place);
    return places;
}

QList<std::pair<int, int>> movedRuns(const QList<std::pair<int, int>> &runs,
                                     const std::vector<int> &placeOf)
{
    const int count = int(placeOf.size());
    if (runs.size() == 1 && runs.first().first == 0 && runs.first().second == count - 1)
        return runs;
    std::vector<int> rows;
    for (const auto &[first, last] : runs) {
        for (int row = std::max(first, 0); row <= last && row < count; ++row)
            rows.push_back(placeOf[size_t(row)]);
    }
    std::sort(rows.begin(), rows.end());
    QList<std::pair<int, int>> moved;
    for (const int row : rows) {
        if (!moved.isEmpty() && row <= moved.last().second + 1)
            moved.last().second = std::max(moved.last().second, row);
        else
            moved.append({row, row});
    }
    return moved;
}

QList<FileItem> reorderedItems(const QList<FileItem> &items, const std::vector<qsizetype> &order)
{
    QList<FileItem> reordered;
    reordered.reserve(items.size());
    for (qsizetype from : order)
        reordered.append(items[from]);
    return reordered;
}

void sortItems(QList<FileItem> &items, const FileSortOrder &order, const FolderSizes &folderSizes)
{
    const qsizetype n = items.size();
    if (n < 2)
        return;
    items.detach();
    const std::vector<qsizetype> index = sortedOrderOf(items, order, folderSizes);
    reorderItems(items, index);
}

void reorderItems(QList<FileItem> &items, const std::vector<qsizetype> &order)
{
    const qsizetype n = items.size();
    Q_ASSERT(qsizetype(order.size()) == n);
    Q_ASSERT(n <= qsizetype(std::numeric_limits<quint32>::max()));
    if (n < 2)
        return;
    // In place: a second list of 100,000 records would cost as much in fresh
    // pages as the sort itself. Records are moved as bytes (they are relocatable).
    // Following each record straight to its place went to memory for every record,
    // each fetch waiting on the one before. Instead the records are first dealt
    // into blocks of places, each block filled from its front, so the few places
    // written next stay in cache and are fetched well ahead; a block, once it holds
    // its own records, is still in cache and is put in order there.
    constexpr int BlockBits = 12;
    constexpr qsizetype Block = qsizetype(1) << BlockBits;
    constexpr qsizetype Ahead = 2;
    FileItem *const data = items.data();
    const auto copy = [](void *to, const void *from) { std::memcpy(to, from, sizeof(FileItem)); };
    // The place each record goes, moved along with it.
    HugePageVector<quint32> dest(static_cast<size_t>(n));
    for (qsizetype place = 0; place < n; ++place)
        dest[size_t(order[size_t(place)])] = quint32(place);
    const qsizetype blocks = (n + Block - 1) / Block;
    // The first place of each block that may not hold its own record yet.
    std::vector<qsizetype> next(static_cast<size_t>(blocks));
    for (qsizetype b = 0; b < blocks; ++b)
        next[size_t(b)] = b * Block;
    std::vector<quint32> from(static_cast<size_t>(std::min(n, Block)));
    alignas(FileItem) unsigned char first[sizeof(FileItem)];
    alignas(FileItem) unsigned char second[sizeof(FileItem)];
    for (qsizetype b = 0; b < blocks; ++b) {
        const qsizetype begin = b * Block;
        const qsizetype end = std::min(n, begin + Block);
        for (qsizetype &at = next[size_t(b)]; at < end; ++at) {
            quint32 heldDest = dest[size_t(at)];
            if (qsizetype(heldDest >> BlockBits) == b)
                continue;
            // The record taken out goes to the front of its block, whose record
            // is taken out in turn, until one belongs here.
            unsigned char *held = first;
            unsigned char *taken = second;
            copy(held, data + at);
            do {
                const qsizetype target = qsizetype(heldDest >> BlockBits);
                qsizetype &slot = next[size_t(target)];
                while (qsizetype(dest[size_t(slot)] >> BlockBits) == target)
                    ++slot;
                copy(taken, data + slot);
                copy(data + slot, held);
                std::swap(dest[size_t(slot)], heldDest);
                std::swap(held, taken);
                ++slot;
                // That block's next place is wanted when a record for it comes
                // again, long after this fetch is done.
                const qsizetype ahead = std::min(slot + Ahead, n - 1);
                __builtin_prefetch(data + ahead);
                __builtin_prefetch(reinterpret_cast<const char *>(data + ahead) + 64);
                __builtin_prefetch(dest.data() + std::min(slot + 16, n - 1));
            } while (qsizetype(heldDest >> BlockBits) != b);
            copy(data + at, held);
            dest[size_t(at)] = heldDest;
        }
        // The block in order, each place taking the record meant for it.
        const qsizetype size = end - begin;
        FileItem *const block = data + begin;
        for (qsizetype p = 0; p < size; ++p)
            from[size_t(dest[size_t(begin + p)] - quint32(begin))] = quint32(p);
        for (qsizetype start = 0; start < size; ++start) {
            if (from[size_t(start)] == quint32(start))
                continue;
            copy(first, block + start);
            qsizetype slot = start;
            for (;;) {
                const auto source = qsizetype(from[size_t(slot)]);
                from[size_t(slot)] = quint32(slot);
                if (source == start)
                    break;
                copy(block + slot, block + source);
                slot = source;
            }
            copy(block + slot, first);
        }
    }
}

} // namespace Vorel
