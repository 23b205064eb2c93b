#pragma once

#include "platform/Error.h"
#include "platform/IoExecutor.h"
#include "platform/ItemStamp.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace Vorel {

// The file changes behind the item commands, each run on the file-change lane: they
// show nothing and ask nothing, and return what they did or why they failed.

// One item's URL before and after a rename.
struct RenamePair
{
    QUrl from;
    QUrl to;
    friend bool operator==(const RenamePair &, const RenamePair &) = default;
};

// One item that reached the Trash: where it was, and where it is now.
struct TrashedItem
{
    QUrl former;
    QUrl trashed;
    friend bool operator==(const TrashedItem &, const TrashedItem &) = default;
};

// What Move to Trash did: the items trashed, in order, and the error that stopped it.
struct TrashOutcome
{
    QList<TrashedItem> trashed;
    std::optional<Error> error;
};

// What Delete Immediately did: the items removed, in order, and the error that stopped it.
struct DeleteOutcome
{
    QList<QUrl> removed;
    std::optional<Error> error;
};

// What Compress did: the archive made, or the reason there is none.
struct CompressOutcome
{
    std::optional<QUrl> archive;
    std::optional<Error> error;
    std::optional<ItemStamp> stamp; // the archive, right after it was put in place
};

// The local path's exact bytes without a trailing slash: "link/" would make the
// kernel follow the link, and trash or delete its target's contents instead of the link.
QByteArray itemPath(const QUrl &url);
// The item at `path` as it is now; none when it is gone.
std::optional<ItemStamp> stampAt(const QByteArray &path);

// Refuses a name no item can have: "", ".", "..", a "/" or a NUL inside. The error
// names the item by `name`.
Result<void> checkItemName(const QString &name);

// Moves `from` to `to` without replacing anything there. When `to` differs from
// `from` only in letter case and names the same file (a case-insensitive disk), the
// item goes through a temporary name in its folder, since the kernel treats such a
// rename as a no-op or a clash there.
Result<void> moveItemExclusive(const QUrl &from, const QUrl &to);

// What renaming one item to a typed name came to.
struct RenameOutcome
{
    std::optional<QUrl> renamed;    // the item's new URL; absent when nothing was renamed
    std::optional<Error> error;     // the name was refused, or the move failed
    bool isNameTaken = false;       // another item has that name already
    std::optional<ItemStamp> stamp; // the renamed item, as it was right after the move
};

// Renames `item` to `newName` trimmed of blanks and line breaks, never replacing
// another item. Nothing happens when the name is unchanged (as shown).
RenameOutcome renameToTypedName(const QUrl &item, const QString &newName);

// Adds `tag` to every item's user.xdg.tags, or removes it from all of them when every
// item has it already. Every item is written; the first failure (a link, a disk without
// user attributes) is returned, naming its item.
Result<void> toggleTag(const QString &tag, const QList<QUrl> &items);

// What one two-phase batch rename did.
struct BatchResult
{
    std::optional<Error> error; // the failure that stopped the batch
    QStringList notPutBack;     // items left at a new or temporary name by the rollback, as shown
    QList<RenamePair> done;     // on success, the renames carried out
    // On success, each renamed item by its new URL, as it was right after.
    QHash<QUrl, ItemStamp> stamps;
    QList<QUrl> leftAlone; // an undo's or redo's items that were not the ones renamed
};

// All renames or none: every item is first parked under ".rename-<UUID>" in its
// folder, then given its new name, so swaps and chains work; on a failure every
// item goes back.
BatchResult runRenameBatch(const QList<RenamePair> &pairs);

// Puts trashed items back, last first, stopping at the first one whose place was taken
// meanwhile (it and those before it stay in the Trash).
Result<void> restoreFromTrash(const QList<TrashedItem> &pairs);

// Moves the items to the Trash in order, stopping at the first failure or, between
// items, once `token` is cancelled; the outcome names every item moved.
TrashOutcome trashInOrder(const QList<QUrl> &items, const IoExecutor::Token &token);
// Removes the items for good in order, never following a link, stopping at the
// first failure or, between items, once `token` is cancelled.
DeleteOutcome deleteInOrder(const QList<QUrl> &items, const IoExecutor::Token &token);

struct CompressTask
{
    QByteArray workingFolder;
    QByteArray archiveName; // made free in the working folder when the archive is placed
    // Items grouped by their folder, folders in the order they first appear; exact bytes.
    QList<std::pair<QByteArray, QList<QByteArray>>> groups;
};

struct CompressResult
{
    CompressOutcome outcome;
    bool toolFailed = false; // the tool ran and failed: a beep, nothing more
};

// Zips the task's items under a temporary name in its working folder, then renames
// the archive into place under the first free name. Once `token` is cancelled the tool
// is stopped and its partial archive removed.
CompressResult compress(const CompressTask &task, const IoExecutor::Token &token);

struct NewItem
{
    QUrl url;
    std::optional<ItemStamp> stamp;
};

// Makes the item under the first free name. Both creations are exclusive: a name
// taken meanwhile moves on to the next free one, and nothing is ever replaced.
Result<NewItem>
makeNewItem(const QByteArray &folderPath, const QByteArray &baseName, bool isFolder);

} // namespace Vorel
