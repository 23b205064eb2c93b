#pragma once

#include "platform/Error.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string_view>

namespace Vorel {

// One folder read with getdents64 on its own descriptor: no path lookups per
// entry, no allocation per entry. Entries come in the kernel's order.
class DirectoryStream final
{
public:
    struct Entry
    {
        std::string_view name;
        unsigned char type; // DT_* from d_type; DT_UNKNOWN when the file system does not say
        std::uint64_t inode;
    };

    // Opens `path` (O_DIRECTORY|O_NOFOLLOW unless `followLink`) for reading.
    static Result<DirectoryStream> open(const QByteArray &path, bool followLink = true);
    // Opens `name` relative to the folder descriptor `parentFd`, never following a link,
    // so deep trees are walked without ever building a path longer than PATH_MAX.
    static Result<DirectoryStream> openAt(int parentFd, const char *name);
    // Opens the folder `relativePath` below the folder descriptor `baseFd` only when the
    // way there crosses no mount point, symbolic link or "..": the folder is then on
    // the same mount as `baseFd`, with no fstat to prove it. Fails otherwise (EXDEV,
    // ELOOP), and with ENOSYS on kernels without openat2; callers then open the usual
    // way and look at the device themselves.
    static Result<DirectoryStream> openWithin(int baseFd, const char *relativePath);

    int fd() const { return m_fd.get(); }

    // Calls `visit` for every entry but "." and ".."; `visit` returns false to stop early.
    // Fails only when the kernel refuses to read the folder.
    Result<void> forEach(const std::function<bool(const Entry &)> &visit) const;

private:
    explicit DirectoryStream(UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }

    UniqueFd m_fd;
};

// The names of every entry of `folder` but "." and "..", in listing order, as text.
// Fails when the folder cannot be opened or read; the error names the folder.
Result<QList<QByteArray>> readEntryNames(const QByteArray &folder, bool followLink = true);

// Every name in `folder`, hidden ones included, for choosing a free name beside them.
// A folder that cannot be read counts as empty: the exclusive create that follows
// still refuses a name that turns out to be taken.
QSet<QByteArray> takenNames(const QByteArray &folder);

} // namespace Vorel
