#pragma once

#include "platform/Error.h"
#include "platform/ItemStamp.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace Vorel {

// What an editor read from a file, kept so that its save can tell whether the path
// still leads to that file with that content.
struct LoadedFile
{
    bool existed = false;     // a file was read
    ItemStamp stamp;          // of the file reached when it was read
    bool throughLink = false; // the path's last component was a symbolic link
    QByteArray bytes;         // what was read, for the content comparison and a restore
    // Instead of the bytes, for an editor that holds the text itself: their BLAKE2b-256
    // digest (a cryptographic hash, at twice the speed of SHA-256 here).
    // A comparison then reads the disk and hashes it; a restore reads the file back
    // once it has been found unchanged.
    QByteArray digest;
    // Where the digest was carried on for bytes appended to the file since it was read:
    // the digest of what had been read followed by what was appended, and so on, so that
    // following a growing file hashes only what it appends. Empty: one digest of all.
    QList<qint64> digestJoins;
    // The folder the path named when it was read (its device and inode; links on the
    // way followed). A save goes only into that folder: when a folder on the path was
    // swapped for another (or for a link to one), the same name there is another file.
    std::optional<ItemStamp> folder;
};

// Whether `bytes` is the content that was read: byte for byte while the bytes are
// kept, by digest once they were let go.
bool isLoadedContent(const LoadedFile &loaded, const QByteArray &bytes);
// Lets the bytes go, keeping their digest; a worker's job for a large file.
void keepDigestOnly(LoadedFile &loaded);
// Takes `appended`, read from the end of the file as it was, as read too: the digest is
// carried on over it (`loaded` holds a digest) and the stamp becomes `now`.
void takeAppended(LoadedFile &loaded, const QByteArray &appended, const ItemStamp &now);

// Reads the file at `path` (exact bytes) for an editor, at most `cap` bytes, with the
// non-blocking, regular-files-only open: the bytes, the stamp of the file reached and
// whether the path went through a link. `isComplete` is false when the file is
// larger than the cap (and `bytes` holds its start).
struct ReadForEditing
{
    LoadedFile loaded;
    bool isComplete = true;
};
Result<ReadForEditing> readFileForEditing(const QByteArray &path, qint64 cap);

// How a save ended that did not fail.
struct SaveOutcome
{
    // Nothing was written: the path no longer leads to the file that was read, or its
    // content changed (a link where there was none, a file replaced, changed or
    // deleted). Ask before saving with `overwriteChanged`.
    bool changedOnDisk = false;
    // The written file, so that the next save and the watch know it as the one read,
    // and whether the path still reaches it through a link.
    ItemStamp stamp;
    bool throughLink = false;
    // Tags (user.*) and access lists that the new file could not be given.
    QStringList unkeptAttributes;
    // The folder the path named at the save (device and inode), and, when it is not
    // the one the file was read from (`changedOnDisk` then holds), the path the kernel
    // has for the file of that name there: another file, which only the user's word
    // may write, given by setting `loaded.folder` to `folder`.
    ItemStamp folder;
    QByteArray otherLocation;
};

// Writes `data` (already encoded) to the file at `path` (exact bytes) that an editor
// read as `loaded`. Links are followed only by opening them, never by reading and
// joining their text, and a link in a world-writable sticky folder is followed only
// when its owner is the user or the folder's owner, whatever the kernel's setting.
// Unless `overwriteChanged`, a file that is not the one read is left alone and the
// outcome says so. With it, a link that was not there at load or leads elsewhere is
// itself replaced by a regular file, never written through.
//
// The file reached is replaced through a new file in its folder renamed over it, so
// a reader sees the old or the new content; mode, owner where permitted, extended
// attributes and access lists come along. Everything is done relative to a
// descriptor of the path's folder, checked against `loaded.folder`, even with
// `overwriteChanged`. Two cases are written in place instead: a
// file with several hard links (a rename would split its names; a finished copy
// beside it comes first, and a part-way failure names it), and a writable file in a
// folder the user cannot write (the old content is put back if the write fails part
// way, and the error says whether it is).
Result<SaveOutcome> saveOverLoadedFile(const QByteArray &path,
                                       const QByteArray &data,
                                       const LoadedFile &loaded,
                                       bool overwriteChanged);

// Replaces the contents of the file at `path` (exact bytes) with `data`, as above, for
// a caller with no earlier read to compare with: a link is followed (subject to the
// sticky-folder rule) and the file it leads to is written.
Result<void> replaceFileContents(const QByteArray &path, const QByteArray &data);

} // namespace Vorel
