/*
 * Lists folders through the kernel's getdents64 call directly. The open functions differ in which
 * links and mounts they let a path pass, and each hands back a stream that owns its descriptor.
 * forEach then decodes the raw records and shows the visitor each name as a view into a per-thread
 * buffer, so a name must be copied to outlive the visit, as readEntryNames does.
 */
#include "platform/DirectoryStream.h"

#include <QFile>
#include <QString>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace Vorel {

namespace {

// The kernel's linux_dirent64 layout: d_ino, d_off, d_reclen, d_type, then the
// NUL-terminated name.
struct LinuxDirent64Head
{
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
};
// Not sizeof, which includes tail padding: the name starts right after d_type, at 8 + 8 + 2 + 1 =
// 19.
constexpr std::size_t NameOffset = offsetof(LinuxDirent64Head, d_type) + 1;

constexpr std::size_t BufferSize = 128 * 1024;

} // namespace

Result<DirectoryStream> DirectoryStream::open(const QByteArray &path, bool followLink)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followLink)
        flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.constData(), flags));
    if (!fd)
        return Unexpected(errorFromErrno(errno, QString::fromUtf8(path), QStringLiteral("open")));
    return DirectoryStream(std::move(fd));
}

Result<DirectoryStream> DirectoryStream::openAt(int parentFd, const char *name)
{
    UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return Unexpected(errorFromErrno(errno, QString::fromUtf8(name), QStringLiteral("open")));
    return DirectoryStream(std::move(fd));
}

Result<DirectoryStream> DirectoryStream::openWithin(int baseFd, const char *relativePath)
{
    // Once the kernel has said it has no openat2, every later call says so at once.
    static std::atomic<bool> s_isUnsupported{false};
    if (s_isUnsupported.load(std::memory_order_relaxed))
        return Unexpected(
            errorFromErrno(ENOSYS, QString::fromUtf8(relativePath), QStringLiteral("open")));
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW covers the last component only; these flags also refuse a link, a mount crossing
    // or an escape above baseFd anywhere along the path.
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, baseFd, relativePath, &how, sizeof how);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOSYS)
            s_isUnsupported.store(true, std::memory_order_relaxed);
        return Unexpected(
            errorFromErrno(err, QString::fromUtf8(relativePath), QStringLiteral("open")));
    }
    return DirectoryStream(UniqueFd(int(fd)));
}

// Reading moves the descriptor's own position, so a second call doesn't start over. The visitor
// must not call forEach on the same thread: that would refill the buffer this loop is still
// decoding.
Result<void> DirectoryStream::forEach(const std::function<bool(const Entry &)> &visit) const
{
    // One buffer per thread: listings run on many workers at once.
    thread_local std::unique_ptr<char[]> buffer(new char[BufferSize]);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, m_fd.get(), buffer.get(), BufferSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Unexpected(errorFromErrno(errno, QString(), QStringLiteral("read")));
        }
        if (n == 0)
            return {};
        for (long offset = 0; offset < n;) {
            const char *record = buffer.get() + offset;
            const auto *d = reinterpret_cast<const LinuxDirent64Head *>(record);
            // Stepped before the skip below, so that "." and ".." can't stall the loop; d_reclen
            // includes the record's padding.
            offset += d->d_reclen;
            const std::string_view name(record + NameOffset);
            if (name == "." || name == "..")
                continue;
            // A visitor that returns false ends the listing early, which still counts as success.
            if (!visit(Entry{name, d->d_type, d->d_ino}))
                return {};
        }
    }
}

Result<QList<QByteArray>> readEntryNames(const QByteArray &folder, bool followLink)
{
    auto stream = DirectoryStream::open(folder, followLink);
    if (!stream)
        return Unexpected(
            errorFromErrno(stream.error().errnoValue, folder, QStringLiteral("read")));
    QList<QByteArray> names;
    auto listed = stream->forEach([&](const DirectoryStream::Entry &entry) {
        names.append(QByteArray(entry.name.data(), qsizetype(entry.name.size())));
        return true;
    });
    // forEach has no path to report, so the error is rebuilt from its errno with the folder named.
    if (!listed)
        return Unexpected(
            errorFromErrno(listed.error().errnoValue, folder, QStringLiteral("read")));
    return names;
}

QSet<QByteArray> takenNames(const QByteArray &folder)
{
    // A folder that can't be read gives an empty set, just like one with no entries.
    const QList<QByteArray> names = readEntryNames(folder).value_or(QList<QByteArray>());
    return QSet<QByteArray>(names.cbegin(), names.cend());
}

} // namespace Vorel
