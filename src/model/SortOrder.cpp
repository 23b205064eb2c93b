#include "model/SortOrder.h"

#include "model/Parallel.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QMutex>
#include <algorithm>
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
        const auto it = folderSizes.constFind(item.url);
        if (it != folderSizes.cend())
            return *it;
    }
    return std::nullopt;
}

const std::optional<QDateTime> &dateFor(const FileItem &item, SortKey key)
{
    switch (key) {
    case SortKey::Created:
        return item.created;
    case SortKey::Added:
        return item.added;
    default:
        return item.modified;
    }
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
    if (order.foldersFirst && a.isFolder != b.isFolder)
        return a.isFolder;
    switch (order.key) {
    case SortKey::Name:
    case SortKey::Kind: {
        const int r = byKey();
        if (r != 0)
            return order.ascending ? r < 0 : r > 0;
        break;
    }
    case SortKey::Modified:
    case SortKey::Created:
    case SortKey::Added: {
        const int r = compareOptionalDates(dateFor(a, order.key), dateFor(b, order.key), order);
        if (r != 0)
            return order.ascending ? r == -1 : r == 1;
        break;
    }
    case SortKey::Size: {
        const auto sa = sizeForSorting(a, folderSizes);
        const auto sb = sizeForSorting(b, folderSizes);
        if (sa && !sb)
            return true;
        if (!sa && sb)
            return false;
        if (sa && sb && *sa != *sb)
            return *sa < *sb ? order.ascending : !order.ascending;
        break;
    }
    }
    return byName() < 0;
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

int compareNames(const QString &a, const QString &b) { return collator().compare(a, b); }

int compareOptionalDates(const std::optional<QDateTime> &a,
                         const std::optional<QDateTime> &b,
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

bool sortsBefore(const FileItem &a,
                 const FileItem &b,
                 const FileSortOrder &order,
                 const FolderSizes &folderSizes)
{
    const QString &keyA = order.key == SortKey::Kind ? a.kind : a.displayName;
    const QString &keyB = order.key == SortKey::Kind ? b.kind : b.displayName;
    return sortsBeforeWith(
        a, b, order, folderSizes, [&] { return compareNames(keyA, keyB); },
        [&] { return compareNames(a.displayName, b.displayName); });
}

void sortItems(QList<FileItem> &items, const FileSortOrder &order, const FolderSizes &folderSizes)
{
    const qsizetype n = items.size();
    if (n < 2)
        return;
    // Collation keys are the costly part; they are made in parallel, one
    // collator per thread.
    std::vector<std::optional<QCollatorSortKey>> nameKeys(static_cast<size_t>(n));
    parallelFor(n, 4096, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            nameKeys[size_t(i)].emplace(collator().sortKey(items[i].displayName));
    });
    std::vector<QCollatorSortKey> names;
    names.reserve(size_t(n));
    for (auto &key : nameKeys)
        names.push_back(std::move(*key));
    const QCollator &c = collator();
    std::vector<QCollatorSortKey> kinds;
    if (order.key == SortKey::Kind) {
        // Kinds repeat: one key per distinct kind text.
        QHash<QString, size_t> seen;
        std::vector<QCollatorSortKey> distinct;
        kinds.reserve(size_t(n));
        for (const FileItem &item : items) {
            auto it = seen.find(item.kind);
            if (it == seen.end()) {
                it = seen.insert(item.kind, distinct.size());
                distinct.push_back(c.sortKey(item.kind));
            }
            kinds.push_back(distinct[*it]);
        }
    }
    const auto &keys = order.key == SortKey::Kind ? kinds : names;
    const auto before = [&](qsizetype i, qsizetype j) {
        return sortsBeforeWith(
            items[i], items[j], order, folderSizes,
            [&] { return keys[size_t(i)].compare(keys[size_t(j)]); },
            [&] { return names[size_t(i)].compare(names[size_t(j)]); });
    };
    std::vector<qsizetype> index(static_cast<size_t>(n));
    std::iota(index.begin(), index.end(), 0);
    // Sorted runs made in parallel, then merged pairwise; merging keeps the
    // earlier run first among equals, so the whole stays a stable sort.
    QMutex mutex;
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    parallelFor(n, 8192, [&](qsizetype begin, qsizetype end) {
        std::stable_sort(index.begin() + begin, index.begin() + end, before);
        const QMutexLocker lock(&mutex);
        runs.emplace_back(begin, end);
    });
    std::sort(runs.begin(), runs.end());
    while (runs.size() > 1) {
        std::vector<std::pair<qsizetype, qsizetype>> merged;
        for (size_t r = 0; r + 1 < runs.size(); r += 2) {
            std::inplace_merge(index.begin() + runs[r].first, index.begin() + runs[r].second,
                               index.begin() + runs[r + 1].second, before);
            merged.emplace_back(runs[r].first, runs[r + 1].second);
        }
        if (runs.size() % 2)
            merged.push_back(runs.back());
        runs = std::move(merged);
    }
    QList<FileItem> sorted;
    sorted.reserve(n);
    for (qsizetype i : index)
        sorted.append(std::move(items[i]));
    items = std::move(sorted);
}

} // namespace Vorel
