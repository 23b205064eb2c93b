/*
 * Lists a folder through an open descriptor and asks statx about an entry only where the listing
 * itself is not enough. Folders opened by path or by name go through one check of their device,
 * while those opened below a base take over its device. The read then hands entries to a visitor
 * one at a time, and readBulkEntries builds on it for callers that want copies in a list.
 */
#include "model/DirectoryReader.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace Vorel::DirectoryReader {

namespace {

constexpr unsigned SizeMask = STATX_SIZE | STATX_BLOCKS | STATX_NLINK | STATX_INO | STATX_MTIME;

} // namespace

DeviceSet sameVolumeDevices(quint64 device) { return DeviceSet{device}; }

Result<Folder> Folder::open(const QByteArray &path, const DeviceSet &devices)
{
    return checked(DirectoryStream::open(path, false), devices, path.constData());
}

Result<Folder> Folder::openAt(const Folder &parent, const char *name, const DeviceSet &devices)
{
    return checked(DirectoryStream::openAt(parent.fd(), name), devices, name);
}

Result<Folder> Folder::openWithin(const Folder &base, const char *relativePath)
{
    auto stream = DirectoryStream::openWithin(base.fd(), relativePath);
    if (!stream)
        return Unexpected(stream.error());
    Folder folder(std::move(*stream));
    folder.m_device = base.m_device;
    return folder;
}

// `path` serves only the error text; for openAt it is the bare name. The stream is already open
// here.
Result<Folder>
Folder::checked(Result<DirectoryStream> stream, const DeviceSet &devices, const char *path)
{
    if (!stream)
        return Unexpected(stream.error());
    // The descriptor's own device, not the path's: a folder swapped for a mount
    // point between listing and opening is still caught here.
    struct stat st;
    if (::fstat(stream->fd(), &st) != 0)
        return Unexpected(errorFromErrno(errno, QFile::decodeName(path), QStringLiteral("read")));
    const auto device = quint64(st.st_dev);
    // With devices {5}, a folder on device 7 is refused with EXDEV.
    if (!devices.isEmpty() && !devices.contains(device))
        return Unexpected(errorFromErrno(EXDEV, QFile::decodeName(path), QStringLiteral("read")));
    Folder folder(std::move(*stream));
    folder.m_device = device;
    folder.m_logicalSize = qint64(st.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    folder.m_allocatedSize = qint64(st.st_blocks) * 512;
    return folder;
}

Result<void> Folder::read(Sizes sizes, const std::function<void(const RawEntry &)> &visit) const
{
    const int folderFd = fd();
    return m_stream.forEach([&](const DirectoryStream::Entry &entry) {
        RawEntry raw;
        raw.name = entry.name;
        raw.inode = entry.inode;
        const bool typeKnown = entry.type != DT_UNKNOWN;
        raw.isDirectory = entry.type == DT_DIR;
        // The listing already answers for a folder, whose sizes stay 0, and for any entry of known
        // type when sizes are skipped.
        if (typeKnown && (raw.isDirectory || sizes == Sizes::Skip)) {
            visit(raw);
            return true;
        }
        // An unknown type with sizes skipped asks for the type alone, a known file asks for the
        // sizes alone, and an unknown type with sizes read asks for both.
        unsigned mask = typeKnown ? 0u : unsigned(STATX_TYPE);
        if (sizes == Sizes::Read)
            mask |= SizeMask;
        struct statx st;
        // DONT_SYNC: a network file system may answer from its cache rather than
        // asking the server once per file.
        if (::statx(folderFd, entry.name.data(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, mask,
                    &st)
            != 0)
            return true; // gone since the listing
        // An entry whose type statx does not give either counts as no folder.
        if (!typeKnown)
            raw.isDirectory = (st.stx_mask & STATX_TYPE) && S_ISDIR(st.stx_mode);
        if (sizes == Sizes::Read && !raw.isDirectory) {
            // stx_mask tells which fields the file system really filled in; the others keep their
            // defaults.
            if (st.stx_mask & STATX_SIZE)
                raw.logicalSize = qint64(st.stx_size);
            if (st.stx_mask & STATX_BLOCKS)
                raw.allocatedSize = qint64(st.stx_blocks) * 512;
            if (st.stx_mask & STATX_NLINK)
                raw.linkCount = st.stx_nlink;
            // The listing's inode can differ from the file's own, as where another file is mounted
            // over it, so statx's number replaces it.
            if (st.stx_mask & STATX_INO)
                raw.inode = st.stx_ino;
            if (st.stx_mask & STATX_MTIME) {
                // 2 s and 500000000 ns give 2500000000; a time before 1970 has negative seconds
                // and comes out negative.
                raw.modifiedNs = qint64(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec;
                raw.hasModified = true;
            }
        }
        visit(raw);
        return true;
    });
}

QList<Entry> readBulkEntries(const QByteArray &path, const DeviceSet &devices, Sizes sizes)
{
    QList<Entry> entries;
    // An empty list can thus mean an empty folder or one that could not be opened.
    auto folder = Folder::open(path, devices);
    if (!folder)
        return entries;
    // A read error part way keeps the entries read until then.
    (void)folder->read(sizes, [&](const RawEntry &raw) {
        Entry entry;
        entry.nameBytes = QByteArray(raw.name.data(), qsizetype(raw.name.size()));
        // Decoding may not be reversible for bytes that are invalid in the file name encoding, so
        // the raw bytes are kept beside the text.
        entry.name = QFile::decodeName(entry.nameBytes);
        entry.isDirectory = raw.isDirectory;
        entry.logicalSize = raw.logicalSize;
        entry.allocatedSize = raw.allocatedSize;
        entries.append(std::move(entry));
    });
    return entries;
}

} // namespace Vorel::DirectoryReader
