#include "operations/ArchiveExtraction.h"

#include "platform/ArchiveFunctions.h"
#include "platform/FileReading.h"

#include <QSet>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Vorel {

namespace {

using ArchiveHandle = std::unique_ptr<struct archive, int (*)(struct archive *)>;

QString libraryMessage(const ArchiveFunctions &library, struct archive *handle)
{
    const char *text = library.archive_error_string(handle);
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// An absolute member name or one with a ".." piece.
bool leavesDestination(const QByteArray &path)
{
    if (path.startsWith('/'))
        return true;
    for (const QByteArray &part : path.split('/')) {
        if (part == "..")
            return true;
    }
    return false;
}

QString memberName(const ArchiveFunctions &library, struct archive_entry *item)
{
    if (const char *utf8 = library.archive_entry_pathname_utf8(item))
        return QString::fromUtf8(utf8);
    const char *raw = library.archive_entry_pathname(item);
    return raw != nullptr ? QString::fromLocal8Bit(raw) : QString();
}

// Whether a member path is one of the requested ones or lies below one.
bool isRequested(const QString &path, const QStringList &members)
{
    if (members.isEmpty())
        return true;
    for (const QString &member : members) {
        QString clean = member;
        while (clean.endsWith(u'/'))
            clean.chop(1);
        if (path == clean || path.startsWith(clean + u'/'))
            return true;
    }
    return false;
}

bool isSpecialFile(mode_t type)
{
    return type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK;
}

// Runs with the destination as the working folder, so member names stay relative and
// the library's own checks (no "..", no absolute name, no writing through a link) see
// only the archive's part of each path.
void extractHere(const ArchiveFunctions &library,
                 int archiveFd,
                 const QStringList &members,
                 const std::optional<QString> &password,
                 UnsafeMembers unsafe,
                 const std::function<bool()> &isCancelled,
                 ArchiveExtractionReport &report)
{
    ArchiveHandle reader(library.archive_read_new(), library.archive_read_free);
    library.archive_read_support_filter_all(reader.get());
    library.archive_read_support_format_all(reader.get());
    if (password)
        library.archive_read_add_passphrase(reader.get(), password->toUtf8().constData());
    if (library.archive_read_open_fd(reader.get(), archiveFd, 64 * 1024) != ARCHIVE_OK) {
        report.failure = libraryMessage(library, reader.get());
        return;
    }
    ArchiveHandle writer(library.archive_write_disk_new(), library.archive_write_free);
    // Without PERM, OWNER, XATTR, ACL and FFLAGS: no owner from the archive (the files
    // would be someone else's when extracting as root), no file capabilities, and
    // setuid, setgid and sticky bits are dropped. Without NO_OVERWRITE a later member of
    // a name replaces an earlier one, as every archiver does.
    library.archive_write_disk_set_options(writer.get(),
                                           ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                               | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                               | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    // Members left out, so that a hard link to one is left out too instead of failing.
    QSet<QByteArray> leftOut;
    const auto refuse = [&](const QString &name, const QString &reason) {
        if (unsafe == UnsafeMembers::skip) {
            report.skipped.append(name + QStringLiteral(": ") + reason);
            return true;
        }
        report.failure = name + QStringLiteral(": ") + reason;
        report.isUnsafeMember = true;
        return false;
    };
    struct archive_entry *item = nullptr;
    for (;;) {
        int status = library.archive_read_next_header(reader.get(), &item);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            report.failure = libraryMessage(library, reader.get());
            return;
        }
        if (isCancelled && isCancelled()) {
            report.failure = QString();
            return;
        }
        const QString name = memberName(library, item);
        const char *raw = library.archive_entry_pathname(item);
        const QByteArray path = raw != nullptr ? QByteArray(raw) : QByteArray();
        QString listed = name;
        while (listed.startsWith(QLatin1String("./")))
            listed.remove(0, 2);
        while (listed.endsWith(u'/'))
            listed.chop(1);
        if (path.isEmpty() || !isRequested(listed, members))
            continue;
        // Devices, FIFOs and sockets from an archive are never wanted (a world-writable
        // device made as root, a FIFO that blocks whoever opens it): left out.
        if (isSpecialFile(library.archive_entry_filetype(item))) {
            report.skipped.append(name + QStringLiteral(": Not a file, folder or link"));
            leftOut.insert(path);
            continue;
        }
        // Longer than the system lets a program name a file: nothing could open it, and
        // checking each of tens of thousands of nested folders for links takes time
        // quadratic in their number.
        if (path.size() >= PATH_MAX) {
            if (!refuse(name.left(64) + QStringLiteral("…"), QStringLiteral("Path is too long")))
                return;
            leftOut.insert(path);
            continue;
        }
        if (leavesDestination(path)) {
            if (!refuse(name, QStringLiteral("Path would leave the destination")))
                return;
            leftOut.insert(path);
            continue;
        }
        if (const char *link = library.archive_entry_hardlink(item)) {
            if (leavesDestination(QByteArray(link))) {
                if (!refuse(name, QStringLiteral("Link would leave the destination")))
                    return;
                leftOut.insert(path);
                continue;
            }
            if (leftOut.contains(QByteArray(link))) {
                report.skipped.append(name + QStringLiteral(": Links to a member left out"));
                leftOut.insert(path);
                continue;
            }
        }
        library.archive_entry_set_perm(item, library.archive_entry_perm(item) & 0777);
        status = library.archive_write_header(writer.get(), item);
        if (status == ARCHIVE_FATAL) {
            report.failure = name + QStringLiteral(": ") + libraryMessage(library, writer.get());
            report.isUnsafeMember = true;
            return;
        }
        if (status < ARCHIVE_WARN) {
            // The library refused this member (through a link, an unsafe name it found).
            if (!refuse(name, libraryMessage(library, writer.get())))
                return;
            leftOut.insert(path);
            continue;
        }
        if (library.archive_entry_size(item) > 0) {
            const void *block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            while (
                (status = library.archive_read_data_block(reader.get(), &block, &length, &offset))
                == ARCHIVE_OK) {
                if (library.archive_write_data_block(writer.get(), block, length, offset)
                    < ARCHIVE_WARN) {
                    report.failure =
                        name + QStringLiteral(": ") + libraryMessage(library, writer.get());
                    return;
                }
            }
            if (status < ARCHIVE_WARN) {
                report.failure = libraryMessage(library, reader.get());
                return;
            }
        }
        if (library.archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            report.failure = name + QStringLiteral(": ") + libraryMessage(library, writer.get());
            return;
        }
    }
    // Folder times are set last, once nothing more is written into them.
    if (library.archive_write_close(writer.get()) < ARCHIVE_WARN)
        report.failure = libraryMessage(library, writer.get());
}

} // namespace

ArchiveExtractionReport extractArchiveInProcess(const QByteArray &archivePath,
                                                const QByteArray &destination,
                                                const QStringList &members,
                                                const std::optional<QString> &password,
                                                UnsafeMembers unsafe,
                                                const std::function<bool()> &isCancelled)
{
    ArchiveExtractionReport report;
    const ArchiveFunctions *library = archiveFunctions();
    if (!library) {
        report.failure = missingArchiveLibraryMessage();
        return report;
    }
    const UniqueFd archive = openForReading(archivePath);
    if (!archive) {
        report.failure = QString::fromLocal8Bit(strerror(errno));
        return report;
    }
    const UniqueFd folder(
        ::open(destination.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        report.failure = QString::fromLocal8Bit(strerror(errno));
        return report;
    }
    // The working folder is the process's: a thread made for this one extraction takes a
    // private copy (unshare CLONE_FS) and moves it into the destination, so no other
    // thread's relative paths change and the thread's copy ends with it.
    // layers: own thread — a thread whose private working folder is its own
    std::thread worker([&] {
        if (::unshare(CLONE_FS) != 0 || ::fchdir(folder.get()) != 0) {
            report.failure = QString::fromLocal8Bit(strerror(errno));
            return;
        }
        extractHere(*library, archive.get(), members, password, unsafe, isCancelled, report);
    });
    worker.join();
    return report;
}

} // namespace Vorel
