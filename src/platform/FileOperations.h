#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

namespace Vorel {

// Paths are the exact bytes the kernel takes (see platform/LocalPath.h).

// How a test of a path takes a symbolic link at its end.
enum class Links
{
    Followed,    // as the item it points to
    NotFollowed, // as the link itself, which is no folder
};

// Whether the item at `path` is a folder. An item that is not there (ENOENT, or a
// part of the path that is no folder) is no folder; any other failure to look, such
// as a folder on the way that may not be read or a disk that stopped answering, is
// the error. Blocks on the file system, so never on the main thread.
Result<bool> isFolder(const QByteArray &path, Links links = Links::NotFollowed);

// Gives `from` the name `to` without ever replacing an item at `to`; plain rename
// overwrites on Linux. Fails with Error::Code::FileExists when `to` is taken.
// Where the file system refuses RENAME_NOREPLACE, a file is moved by link and
// unlink, and anything else by claiming `to` with an empty placeholder of our own
// first and renaming over it.
Result<void> renameExclusive(const QByteArray &from, const QByteArray &to);
// The same with `to` named relative to the folder open as `toFolder`, so the item lands
// in that very folder even if its path has been swapped for another meanwhile. `toPath`
// is the whole path, for the error.
Result<void> renameExclusiveInto(const QByteArray &from,
                                 int toFolder,
                                 const QByteArray &to,
                                 const QByteArray &toPath);

// Removes an item permanently, with everything beneath it; never follows links. An item
// that is not there is an error. Stays on the item's device: when the item is a mount
// point or holds one (a bind mount of the same file system too), nothing is removed and
// the error names that folder.
Result<void> removeTree(const QByteArray &path);

// Removes the source of a move that was carried out by copying it to `copy`, and of
// it only what the copy holds: an item goes when the copy has one of the same kind
// and name (files and links also of the same size and modification time). An item
// that appeared in the source or changed after the copy read it stays, with the
// folders above it. True when the whole source is gone; never follows links.
Result<bool> removeCopiedTree(const QByteArray &source, const QByteArray &copy);

// Flushes the file system holding `path` (syncfs), so what was written there is on
// the disk before a source is removed for good.
Result<void> syncFileSystem(const QByteArray &path);

// `name` cut at a character boundary so that it takes at most `maxBytes` bytes: for names of our
// own (staging, Trash) built from a long one, which would otherwise pass the 255-byte limit of a
// name.
QByteArray nameWithinBytes(const QByteArray &name, qsizetype maxBytes);

// Whether names in the folder `path` are compared without regard to case: the file
// systems that always do (vfat, exfat, ntfs, cifs) and folders with the casefold flag.
bool folderIgnoresCase(const QByteArray &path);

} // namespace Vorel
