/*
 * Reads, sets and copies extended attributes through Linux system calls. readAttributeAt tries
 * getxattrat first and records in s_hasGetxattrat when the kernel lacks it, so later calls go
 * straight to lgetxattr. copyAllAttributes works on open descriptors and carries on past an
 * attribute that fails, returning just the names worth reporting.
 */
#include "platform/ExtendedAttributes.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

#ifndef SYS_getxattrat
constexpr long GetxattratSyscall = 464; // the same number on every architecture
#else
constexpr long GetxattratSyscall = SYS_getxattrat;
#endif

struct XattrArgs
{
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

// Relaxed order is enough: a thread that still sees true makes one more call, gets ENOSYS and
// falls back too.
std::atomic<bool> s_hasGetxattrat{true};

} // namespace

ssize_t readAttributeAt(int folderFd,
                        const char *name,
                        const char *fullPath,
                        const char *attribute,
                        void *buffer,
                        size_t size)
{
    if (s_hasGetxattrat.load(std::memory_order_relaxed)) {
        XattrArgs args{std::uint64_t(reinterpret_cast<std::uintptr_t>(buffer)), std::uint32_t(size),
                       0};
        const long n = ::syscall(GetxattratSyscall, folderFd, name, AT_SYMLINK_NOFOLLOW, attribute,
                                 &args, sizeof args);
        // ENODATA, ERANGE and the like are real answers and go back with errno as the call left
        // it; ENOSYS alone leads to the fallback.
        if (n >= 0 || errno != ENOSYS)
            return ssize_t(n);
        s_hasGetxattrat.store(false, std::memory_order_relaxed);
    }
    return ::lgetxattr(fullPath, attribute, buffer, size);
}

Result<void> writeAttribute(const QByteArray &path, const char *attribute, const QByteArray &value)
{
    const QByteArray &p = path;
    if (value.isEmpty()) {
        if (::lremovexattr(p.constData(), attribute) != 0 && errno != ENODATA)
            return Unexpected(errorFromErrno(errno, path, QStringLiteral("change")));
        return {};
    }
    if (::lsetxattr(p.constData(), attribute, value.constData(), size_t(value.size()), 0) != 0)
        return Unexpected(errorFromErrno(errno, path, QStringLiteral("change")));
    return {};
}

QStringList copyAllAttributes(int in, int out)
{
    QStringList unkept;
    ssize_t length = ::flistxattr(in, nullptr, 0);
    if (length <= 0)
        return unkept;
    std::vector<char> names(size_t(length) + 1);
    length = ::flistxattr(in, names.data(), names.size());
    if (length <= 0)
        return unkept;
    const auto userWouldMiss = [](const char *name) {
        return std::strncmp(name, "user.", 5) == 0
               || std::strcmp(name, "system.posix_acl_access") == 0
               || std::strcmp(name, "system.posix_acl_default") == 0;
    };
    std::vector<char> value;
    // The list holds names back to back, each ending in NUL: "user.a" and "user.bc" take 7 + 8 =
    // 15 bytes, and each step skips one name and its NUL.
    for (const char *name = names.data(); name < names.data() + length;
         name += std::strlen(name) + 1) {
        const ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        value.resize(size_t(std::max<ssize_t>(size, 0)) + 1);
        const ssize_t read = size < 0 ? -1 : ::fgetxattr(in, name, value.data(), value.size());
        // A failed read settles the || first, so `size_t(read)` is never made from -1.
        if ((read < 0 || ::fsetxattr(out, name, value.data(), size_t(read), 0) != 0)
            && userWouldMiss(name))
            unkept.append(QString::fromUtf8(name));
    }
    return unkept;
}

} // namespace Vorel
