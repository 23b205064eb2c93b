#pragma once

#include <QtGlobal>

struct stat;

namespace Vorel {

// What an item looked like when it was last seen: its own size and modification time
// in ns since the epoch (lstat, or fstat of what was opened), and the device and inode
// that say which item it was. Two stamps with the same device and inode name the same
// item, whatever happened to its content since.
struct ItemStamp
{
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    // The same item, content unknown.
    bool isSameItem(const ItemStamp &other) const
    {
        return device == other.device && inode == other.inode;
    }
    // The same size and time: the content is taken as unchanged.
    bool hasSameContentStamp(const ItemStamp &other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs;
    }

    friend bool operator==(const ItemStamp &, const ItemStamp &) = default;
};

ItemStamp itemStampFrom(const struct stat &info);

} // namespace Vorel
