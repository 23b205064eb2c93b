#pragma once

#include "model/FileItem.h"
#include "model/ListingEdits.h"
#include "model/SortOrder.h"

#include <QFuture>
#include <QList>
#include <QUrl>
#include <optional>

namespace Vorel {

// One folder level as records, in the order the kernel returns the entries;
// callers sort. Entries that vanish between listing and reading are left out.
Result<QList<FileItem>> readFolderItems(const QUrl &folder, bool showHidden);

// The same records in the order `sortItems` gives them, sorted as they are
// read: each name's collation key is made by the worker that reads its record.
// With `Detail::Rows`, tags and types by content are left for `readMissingDetails`.
Result<QList<FileItem>>
readSortedFolderItems(const QUrl &folder,
                      bool showHidden,
                      const FileSortOrder &order,
                      const FolderSizes &folderSizes = {},
                      FileItemReader::Detail detail = FileItemReader::Detail::Complete);

// What a listing of `folder` read as rows left out of `items`, read on all threads:
// tags, and types by content (`FileItemReader::complete`). Gives the records that
// change, completed, in the order of `items`. Copies what it needs of `items` first
// and lets go of the list, so that the views holding it may change it meanwhile.
QList<FileItem> readMissingDetails(const QUrl &folder, QList<FileItem> items);

// Records from `readMissingDetails` put in place of their entries' records in
// `listing` (in `order`, or none): the entries as read again, and the steps. A
// completed record moves only when the order is by kind and its kind changed; an
// entry whose record changed since it was read (another size or date) is left as it is.
struct CompletedRows
{
    ReadEntries entries;
    ListingEdits edits;
};
CompletedRows completedRows(const QList<FileItem> &listing,
                            const QList<FileItem> &completed,
                            const std::optional<FileSortOrder> &order,
                            const FolderSizes &folderSizes = {});

// The listing of `folder`, read off the calling thread.
QFuture<Result<QList<FileItem>>> loadFolderItems(const QUrl &folder, bool showHidden);

// The items whose names match `pattern`: a wildcard (* and ?) against the name,
// case-insensitively, or else a substring of the display name ignoring case and
// diacritics. An empty pattern matches nothing.
QList<FileItem> matchItemsByPattern(const QList<FileItem> &items, const QString &pattern);

} // namespace Vorel
