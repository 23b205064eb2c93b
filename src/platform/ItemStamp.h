#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

struct stat;

namespace Vorel {

// What an item looked like when it was last seen: its own size and modification time
// in ns since the epoch (lstat, or fstat of what was opened), and the device, inode
// and birth that say which item it was. Two stamps of the same item compare equal in
// isSameItem, whatever happened to its content since.
struct ItemStamp
{
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    // When the item came to be: its birth time where the file system keeps one, else
    // its last status change; 0 when not read (a stamp made from a plain stat). A
    // file deleted and made again under its name soon gets the freed inode number back,
    // and only this tells the newcomer from the item that was stamped.
    qint64 bornNs = 0;

    // The same item, content unknown. Where either stamp lacks a birth, device and
    // inode decide alone.
    bool isSameItem(const ItemStamp &other) const
    {
        return device == other.device && inode == other.inode
               && (bornNs == 0 || other.bornNs == 0 || bornNs == other.bornNs);
    }
    // The same size and time: the content is taken as unchanged.
    bool hasSameContentStamp(const ItemStamp &other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs;
    }

    friend bool operator==(const ItemStamp &, const ItemStamp &) = default;
};

// Without a birth: a plain stat has none.
ItemStamp itemStampFrom(const struct stat &info);

// The item at `path` itself (a final link is not followed), with its birth; none when
// it cannot be examined. Blocking.
std::optional<ItemStamp> itemStampAt(const QByteArray &path);
// The item open as `fd`, with its birth. Blocking.
std::optional<ItemStamp> itemStampOfOpened(int fd);

} // namespace Vorel
