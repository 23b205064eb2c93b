#pragma once

#include "model/FileItem.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <array>
#include <optional>
#include <vector>

namespace Vorel {

enum class SortKey
{
    Name,
    Modified,
    Created,
    Added,
    Size,
    Kind
};

inline constexpr std::array<SortKey, 6> allSortKeys{SortKey::Name,    SortKey::Modified,
                                                    SortKey::Created, SortKey::Added,
                                                    SortKey::Size,    SortKey::Kind};

// "name", "modified", "created", "added", "size", "kind".
QString sortKeyRawValue(SortKey key);
// Exactly those six texts, case-sensitive; anything else gives none.
std::optional<SortKey> sortKeyFromRawValue(const QString &raw);

inline size_t qHash(SortKey key, size_t seed = 0) { return qHash(sortKeyRawValue(key), seed); }

struct FileSortOrder
{
    SortKey key = SortKey::Name;
    bool ascending = true;
    bool foldersFirst = true;

    friend bool operator==(const FileSortOrder &, const FileSortOrder &) = default;
};

// Folder sizes computed so far, by folder URL.
using FolderSizes = QHash<QUrl, qint64>;

// The one comparison behind every ordering of records in a pane.
bool sortsBefore(const FileItem &a,
                 const FileItem &b,
                 const FileSortOrder &order,
                 const FolderSizes &folderSizes = {});

// -1, 0 or 1; a missing date goes after a present one in both directions.
int compareOptionalDates(const std::optional<QDateTime> &a,
                         const std::optional<QDateTime> &b,
                         const FileSortOrder &order);

// Compares two names as people expect: case-insensitive, numbers by value, locale-aware.
// Two plain names (`plainNameSortKey`) compare by their plain keys where those apply,
// without opening a collator.
int compareNames(const QString &a, const QString &b);

// The key of `text` under the same collation as `compareNames`, for sorting many
// texts with one key each. Safe on any thread.
QCollatorSortKey nameSortKey(const QString &text);

// Sorts stably by `sortsBefore`, with collation keys computed once per item, so a
// 100,000-item folder sorts without 1.7 million locale comparisons.
void sortItems(QList<FileItem> &items,
               const FileSortOrder &order,
               const FolderSizes &folderSizes = {});

// Puts the record at `order[i]` in place `i`, for each `i`, without a second list.
void reorderItems(QList<FileItem> &items, const std::vector<qsizetype> &order);

// The order `sortItems` would give `items`, as the input indices in their sorted
// places, read from a list that may be shared and stays as it is: a list that is
// shown goes on being shown while its order is worked out, and only the order,
// not a second list of records, is handed back (`reorderItems` applies it).
std::vector<qsizetype> sortedOrder(const QList<FileItem> &items,
                                   const FileSortOrder &order,
                                   const FolderSizes &folderSizes = {});

// The new place of each old one, for `sorted` as `sortedOrder` gives it.
std::vector<int> placesOf(const std::vector<qsizetype> &sorted);

// Runs of rows [first, last], sorted and apart, as they stand after a reorder of
// `placeOf.size()` rows: sorted and merged again. Every row stays every row without
// a step per row.
QList<std::pair<int, int>> movedRuns(const QList<std::pair<int, int>> &runs,
                                     const std::vector<int> &placeOf);

// The records of `items` in the order `order` gives, as a new list; `items` stays
// as it is.
QList<FileItem> reorderedItems(const QList<FileItem> &items, const std::vector<qsizetype> &order);

// The same order as a new list, made from a list that may be shared and stays as
// it is: a list that is shown goes on being shown while its sorted copy is made,
// and the copy is made only once the sort keys are freed.
QList<FileItem> sortedItems(const QList<FileItem> &items,
                            const FileSortOrder &order,
                            const FolderSizes &folderSizes = {});

// One record to order and the collation key of its display name (`nameSortKey`).
struct SortInput
{
    const FileItem *item = nullptr;
    const QCollatorSortKey *nameKey = nullptr;
};

// The order `sortItems` gives, as the input indices in their sorted places. For
// records whose name keys were made elsewhere, such as in a listing's own
// parallel read, so that they are made once; the records are only read.
std::vector<qsizetype> sortedPermutation(const std::vector<SortInput> &inputs,
                                         const FileSortOrder &order,
                                         const FolderSizes &folderSizes = {});

} // namespace Vorel
