#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace Vorel {

// The freedesktop.org Trash: the home trash under $XDG_DATA_HOME for items on its
// volume, the volume's own .Trash/$uid or .Trash-$uid for items elsewhere, with a
// .trashinfo record naming where each item came from and when it was trashed.
class Trash final
{
public:
    // Paths are exact bytes. Moves `path` (never following a final link) into the trash of its
    // volume and returns the path it now has there, so the caller can put it back.
    static Result<QByteArray> moveToTrash(const QByteArray &path);

    // Puts a copy of a file, `bytes`, into the home trash with a record naming `path` (where
    // the file stays) as where it came from, so that the copy can be put back there once
    // the file is out of the way. Returns the copy's path in the Trash.
    static Result<QByteArray> copyToTrash(const QByteArray &path, const QByteArray &bytes);

    // Puts a trashed item back where its record says it came from; never replaces an
    // item that took its place meanwhile. Returns the restored path. A failure keeps
    // the cause's code and says where the item still is in the Trash. The record holds
    // the identity of the folder the item left (`trashRecordFolder`): when the folder
    // there now is another one that another user owns (the first was removed and a
    // folder of the same name made, which anyone who may write beside it can do), the
    // item is not put there, and the failure's code is FolderReplaced.
    static Result<QByteArray> restore(const QByteArray &trashedPath);
    // The same, under `name` (one path component) in the folder it came from: Keep Both
    // beside an item that took its place.
    static Result<QByteArray> restore(const QByteArray &trashedPath, const QByteArray &name);
    // Puts a trashed item back under its own name into `folder`, one the user chose
    // instead of the one it came from. Never replaces.
    static Result<QByteArray> restoreInto(const QByteArray &trashedPath, const QByteArray &folder);

    // The home trash folder ($XDG_DATA_HOME/Trash), whether or not it exists yet.
    static QByteArray homeTrashPath();

    // The trash folders of the volume whose top folder is `top` that belong to this
    // user and may be trusted: $top/.Trash/$uid inside a real shared .Trash of root's with
    // the sticky bit, and $top/.Trash-$uid with mode 0700, each a real folder owned by the
    // user and reached through no link. Anyone who can write the volume's top (or own its
    // .Trash) could plant others or swap the user's, so the rest are ignored. Blocking.
    static QList<QByteArray> volumeTrashes(const QByteArray &top);

private:
    // Into `folder` when given (the user chose it), else where the record says.
    static Result<QByteArray> restoreTo(const QByteArray &trashedPath,
                                        const QByteArray &folder,
                                        const QByteArray &name);
};

// The original path a .trashinfo record names (its "Path=" in the "[Trash Info]" group,
// percent-decoded); empty when it names none. The record may come with a volume.
QByteArray trashRecordPath(const QByteArray &record);

// The folder an item left, as a record of ours remembers it: its device, inode and
// owner. Other programs ignore the key ("X-Vorel-Folder=device:inode:owner" in the
// "[Trash Info]" group), as the trash's format asks them to ignore every key but Path
// and DeletionDate.
struct TrashedFolder
{
    quint64 device = 0;
    quint64 inode = 0;
    quint32 owner = 0;
    friend bool operator==(const TrashedFolder &, const TrashedFolder &) = default;
};
std::optional<TrashedFolder> trashRecordFolder(const QByteArray &record);

// The folder a volume trash's "Path=" entries are relative to (the volume's top);
// empty for the home trash, whose entries are absolute.
QByteArray topForTrash(const QByteArray &trash);

} // namespace Vorel
