#pragma once

#include "platform/DirectoryStream.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

// Reads one folder level fast for the walks over whole trees (folder sizes, name
// search): names and types from getdents64, sizes only when asked for, and never
// a folder that lies on another file system than the one the walk started on.
namespace Vorel::DirectoryReader {

struct Entry
{
    QByteArray nameBytes; // the name exactly as the kernel gives it
    QString name;         // the same as text, for matching and showing
    bool isDirectory = false;
    qint64 logicalSize = 0;   // 0 for folders and when sizes were not asked for
    qint64 allocatedSize = 0; // st_blocks * 512; 0 for folders and when not asked for
};

// Device numbers (st_dev) that count as one volume for a walk.
using DeviceSet = QSet<quint64>;

// The devices a walk started on `device` stays on. Linux has no volumes joined
// into one, so this is `device` alone; bind mounts of the same file system share it.
DeviceSet sameVolumeDevices(quint64 device);

enum class Sizes
{
    Skip, // names and types only: no stat at all unless the file system gives no type
    Read, // one statx per entry that is not a folder
};

// One entry as a walk sees it, without allocation. `name` points into the read
// buffer and is NUL-terminated; it is valid only during the visit.
struct RawEntry
{
    std::string_view name;
    bool isDirectory = false;
    qint64 logicalSize = 0;
    qint64 allocatedSize = 0;
    quint64 inode = 0;
    quint32 linkCount = 0;    // 0 when sizes were skipped
    qint64 modifiedNs = 0;    // content modification time, ns since the epoch; 0 for folders
    bool hasModified = false; // and when sizes were skipped or the file system gives none
};

// A folder held open for a walk. Subfolders are opened relative to it, so a
// tree deeper than PATH_MAX is walked like any other.
class Folder final
{
public:
    // Opens `path` without following a final symbolic link and refuses it when it
    // is not a folder or lies on none of `devices` (an empty set accepts any).
    static Result<Folder> open(const QByteArray &path, const DeviceSet &devices);
    static Result<Folder> openAt(const Folder &parent, const char *name, const DeviceSet &devices);
    // Opens `relativePath` below `base` when no mount point, link or ".." lies on the
    // way (see `DirectoryStream::openWithin`): on `base`'s device without asking, so
    // one system call instead of two. Its own sizes are left 0. Fails where that does
    // not hold; the caller then opens the folder with `open` or `openAt`.
    static Result<Folder> openWithin(const Folder &base, const char *relativePath);

    int fd() const { return m_stream.fd(); }
    quint64 device() const { return m_device; }
    // The folder's own sizes, as its fstat gives them.
    qint64 logicalSize() const { return m_logicalSize; }
    qint64 allocatedSize() const { return m_allocatedSize; }

    // Visits every entry but "." and "..", in the file system's order. Entries
    // that vanish before their statx are left out. Fails only when the kernel
    // refuses to go on reading; the entries visited until then stand.
    Result<void> read(Sizes sizes, const std::function<void(const RawEntry &)> &visit) const;

private:
    explicit Folder(DirectoryStream stream)
        : m_stream(std::move(stream))
    {
    }
    static Result<Folder>
    checked(Result<DirectoryStream> stream, const DeviceSet &devices, const char *path);

    DirectoryStream m_stream;
    quint64 m_device = 0;
    qint64 m_logicalSize = 0;
    qint64 m_allocatedSize = 0;
};

// The entries of the folder at `path`, or none at all when it is a symbolic link,
// not a folder, on another device or unreadable. Never fails.
QList<Entry>
readBulkEntries(const QByteArray &path, const DeviceSet &devices, Sizes sizes = Sizes::Read);

} // namespace Vorel::DirectoryReader
