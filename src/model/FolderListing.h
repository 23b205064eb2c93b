#pragma once

#include "model/FileItem.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"

#include <QFuture>
#include <QList>
#include <QUrl>
#include <optional>

namespace Vorel {

// One folder level as records, in the order the kernel returns the entries;
// callers sort. Entries that vanish between listing and reading are left out. Once
// `token` is cancelled the reading stops between batches of names and fails with
// `Error::Code::UserCancelled`.
Result<QList<FileItem>>
readFolderItems(const QUrl &folder, bool showHidden, const IoExecutor::Token *token = nullptr);

// The same records in the order `sortItems` gives them, sorted as they are
// read: each name's collation key is made by the worker that reads its record.
Result<QList<FileItem>> readSortedFolderItems(const QUrl &folder,
                                              bool showHidden,
                                              const FileSortOrder &order,
                                              const FolderSizes &folderSizes = {},
                                              const IoExecutor::Token *token = nullptr);

// The listing of `folder`, read off the calling thread; cancelling the future stops it.
QFuture<Result<QList<FileItem>>> loadFolderItems(const QUrl &folder, bool showHidden);

// The items whose names match `pattern`: a wildcard (* and ?) against the name,
// case-insensitively, or else a substring of the display name ignoring case and
// diacritics. An empty pattern matches nothing.
QList<FileItem> matchItemsByPattern(const QList<FileItem> &items, const QString &pattern);

} // namespace Vorel
