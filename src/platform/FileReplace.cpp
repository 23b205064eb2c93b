#include "platform/FileReplace.h"

#include "platform/ExtendedAttributes.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::FileReplace", text); }

// Content larger than this is not held in memory to be put back after a failed
// in-place write; such a file is not written in place.
constexpr qint64 maximumRestoreBytes = 256LL * 1024 * 1024;

QString shownName(const QByteArray &path) { return displayName(localFileName(path)); }

Error failure(int err, const QByteArray &path) { return errorFromErrno(err, path, tr("save")); }

// A hidden name beside `name` that no other item has, recognisable as ours.
QByteArray temporaryName(const QByteArray &name, const char *kind)
{
    return "." + name.left(200) + kind
           + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

Result<void> writeAllAt(int fd, const QByteArray &data, const QByteArray &path)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd, data.constData() + done,
                     size_t(std::min<qsizetype>(data.size() - done, 1 << 30)), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Unexpected(failure(n < 0 ? errno : EIO, path));
        done += n;
    }
    return {};
}

// The whole content of an open file, up to `limit` bytes; none when it cannot be
// read or is larger.
std::optional<QByteArray> readWhole(int pathFd, qint64 limit)
{
    UniqueFd in = openForReading(descriptorPath(pathFd));
    struct stat info;
    if (!in || ::fstat(in.get(), &info) != 0 || info.st_size > limit)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    const qint64 count = readAt(in.get(), 0, bytes.data(), bytes.size());
    if (count != bytes.size())
        return std::nullopt;
    return bytes;
}

// The kernel's protected_symlinks rule, applied whatever the setting: in a folder
// everyone may write that has the sticky bit, a link is followed only when it belongs
// to the user or to the folder's owner. Anyone could have put it there otherwise.
bool mayFollowLink(const struct stat &folder, const struct stat &link)
{
    if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & S_IWOTH) == 0)
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The kernel's name for an open item; empty when it has none (deleted, or not
// reachable from this process's root).
QByteArray kernelPath(int fd)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length =
        ::readlink(descriptorPath(fd).constData(), target.data(), size_t(target.size()));
    if (length <= 0)
        return {};
    target.truncate(length);
    if (target.endsWith(" (deleted)") || !target.startsWith('/'))
        return {};
    return target;
}

// The same size, and either the same item and time or the same bytes: a touch or a
// rewrite with the same content is no change.
bool hasLoadedContent(int pathFd, const struct stat &now, const LoadedFile &loaded)
{
    const ItemStamp stamp = itemStampFrom(now);
    if (stamp.size != loaded.stamp.size)
        return false;
    if (stamp.isSameItem(loaded.stamp) && stamp.modifiedNs == loaded.stamp.modifiedNs)
        return true;
    // Only a file read whole can have the content read.
    if (loaded.digest.isEmpty() && loaded.bytes.size() != stamp.size)
        return false;
    const std::optional<QByteArray> bytes = readWhole(pathFd, stamp.size);
    return bytes && isLoadedContent(loaded, *bytes);
}

bool isRefusal(int err) { return err == EACCES || err == EPERM; }

// Overwrites an open file with `data` from offset 0 and cuts it to length, after
// reserving the space where the file system can (so that a full disk fails first).
// On a failure part way `old` is written back; the error says whether that worked.
Result<void> writeInPlaceRestoring(int pathFd,
                                   const QByteArray &data,
                                   const QByteArray &old,
                                   const QByteArray &path)
{
    UniqueFd out(::open(descriptorPath(pathFd).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!out)
        return Unexpected(failure(errno, path));
    // KEEP_SIZE: the old content stays as it is until it is overwritten. Never
    // posix_fallocate, which the C library emulates by writing.
    if (data.size() > 0 && ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(data.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        return Unexpected(failure(errno, path));
    Result<void> written = writeAllAt(out.get(), data, path);
    if (written && ::ftruncate(out.get(), off_t(data.size())) != 0)
        written = Unexpected(failure(errno, path));
    if (written && ::fsync(out.get()) != 0)
        written = Unexpected(failure(errno, path));
    if (written)
        return {};
    Error error = written.error();
    const bool restored = writeAllAt(out.get(), old, path).has_value()
                          && ::ftruncate(out.get(), off_t(old.size())) == 0
                          && ::fsync(out.get()) == 0;
    error.message =
        restored ? tr("“%1” couldn’t be saved; its old content is back.").arg(shownName(path))
                 : tr("“%1” couldn’t be saved, and its old content couldn’t be put back.")
                       .arg(shownName(path));
    return Unexpected(error);
}

// A finished copy beside the file first, then the file overwritten where it lies.
Result<void> rewriteKeepingLinks(int folderFd,
                                 const QByteArray &name,
                                 int pathFd,
                                 const QByteArray &data,
                                 const QByteArray &path)
{
    QByteArray copyName;
    UniqueFd copy;
    for (int attempt = 0; attempt < 16 && !copy; ++attempt) {
        copyName = temporaryName(name, ".saving-");
        copy.reset(::openat(folderFd, copyName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy && errno != EEXIST)
            return Unexpected(failure(errno, path));
    }
    if (!copy)
        return Unexpected(failure(EEXIST, path));
    Result<void> copied = writeAllAt(copy.get(), data, path);
    if (copied && ::fsync(copy.get()) != 0)
        copied = Unexpected(failure(errno, path));
    if (!copied) {
        ::unlinkat(folderFd, copyName.constData(), 0);
        return copied;
    }
    UniqueFd out(::open(descriptorPath(pathFd).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!out) {
        const int err = errno;
        ::unlinkat(folderFd, copyName.constData(), 0);
        return Unexpected(failure(err, path));
    }
    Result<void> written = writeAllAt(out.get(), data, path);
    if (written && (::ftruncate(out.get(), off_t(data.size())) != 0 || ::fsync(out.get()) != 0))
        written = Unexpected(failure(errno, path));
    if (!written) {
        Error error = written.error();
        const QByteArray copyPath = joinLocalPath(parentLocalPath(path), copyName);
        error.message = tr("“%1” was only partly rewritten; the new content is in “%2”.")
                            .arg(shownName(path), shownName(copyPath));
        return Unexpected(error);
    }
    ::unlinkat(folderFd, copyName.constData(), 0);
    return {};
}

enum class Check
{
    againstLoaded,
    none, // no earlier read: follow the path as it is now
};

Result<SaveOutcome> save(const QByteArray &path,
                         const QByteArray &data,
                         const LoadedFile &loaded,
                         Check check,
                         bool overwriteChanged)
{
    SaveOutcome outcome;
    const auto changed = [&] {
        outcome.changedOnDisk = true;
        return outcome;
    };

    // The path's folder, opened once: every step below is relative to it, so that a
    // folder on the path swapped for another (or a link to one) while the file was
    // open cannot send the save into a file of the same name there.
    const QByteArray fileName = localFileName(path);
    if (fileName.isEmpty())
        return Unexpected(failure(EISDIR, path));
    UniqueFd pathFolder(
        ::open(parentLocalPath(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo
    {
    };
    if (!pathFolder || ::fstat(pathFolder.get(), &folderInfo) != 0) {
        const int err = errno;
        // A folder gone from the path is a change to ask about; a folder that cannot be
        // reached (a mount that fails) is the save's failure, said as such.
        if (check == Check::againstLoaded && !overwriteChanged && loaded.existed
            && (err == ENOENT || err == ENOTDIR))
            return changed();
        return Unexpected(failure(err, path));
    }
    outcome.folder = itemStampFrom(folderInfo);
    if (check == Check::againstLoaded && loaded.folder
        && !outcome.folder.isSameItem(*loaded.folder)) {
        // Another folder: the name there is another file, even if its bytes are the
        // same. Only a save told about that very folder may go on.
        const QByteArray folderPath = kernelPath(pathFolder.get());
        outcome.otherLocation = folderPath.isEmpty() ? path : joinLocalPath(folderPath, fileName);
        return changed();
    }

    // What the path is now. Opening with O_PATH follows links the way the kernel
    // allows (fs.protected_symlinks applies here) and reads nothing.
    struct stat linkInfo;
    const bool isLink =
        ::fstatat(pathFolder.get(), fileName.constData(), &linkInfo, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(linkInfo.st_mode);
    const bool refusedLink = isLink && !mayFollowLink(folderInfo, linkInfo);
    UniqueFd reached;
    if (!refusedLink) {
        reached.reset(::openat(pathFolder.get(), fileName.constData(), O_PATH | O_CLOEXEC));
        if (!reached && errno != ENOENT && !(isLink && isRefusal(errno)))
            return Unexpected(failure(errno, path));
    }
    struct stat now
    {
    };
    bool exists = reached && ::fstat(reached.get(), &now) == 0;
    if (exists && !S_ISREG(now.st_mode))
        return Unexpected(failure(S_ISDIR(now.st_mode) ? EISDIR : EINVAL, path));
    // Through a link, the name the kernel has for the file reached: its folder is
    // where a new file goes. A file deleted while open has none.
    QByteArray reachedPath;
    if (exists && isLink) {
        reachedPath = kernelPath(reached.get());
        if (reachedPath.isEmpty())
            exists = false;
    }
    if (refusedLink && check == Check::none)
        return Unexpected(failure(EACCES, path));

    // A link that was not there at load, or one that now leads to another file, is
    // never written through: with the user's word it is itself replaced.
    bool leadsElsewhere =
        refusedLink
        || (isLink && check == Check::againstLoaded && (!loaded.throughLink || !exists));
    if (check == Check::againstLoaded && exists && loaded.existed && isLink
        && !itemStampFrom(now).isSameItem(loaded.stamp))
        leadsElsewhere = true;
    if (check == Check::againstLoaded && !overwriteChanged) {
        if (leadsElsewhere || exists != loaded.existed
            || (exists && !hasLoadedContent(reached.get(), now, loaded)))
            return changed();
    }

    // Where to write: beside the file reached, or in place of the path's own entry
    // when that is a link not to be followed or nothing is there.
    const bool writesReached = exists && !leadsElsewhere;
    outcome.throughLink = writesReached && isLink;
    // Through a followed link the file reached turns in its own folder; otherwise the
    // entry is the path's own, in the folder checked above (reopened through its
    // descriptor, never by name).
    const bool writesTarget = writesReached && isLink;
    const QByteArray name = writesTarget ? localFileName(reachedPath) : fileName;
    UniqueFd folder(::open(writesTarget ? parentLocalPath(reachedPath).constData()
                                        : descriptorPath(pathFolder.get()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return Unexpected(failure(errno, path));
    // The entry as it must still be when the new file takes its name.
    struct stat expected
    {
    };
    const bool expectEntry = writesReached || isLink;
    if (writesReached)
        expected = now;
    else if (isLink)
        expected = linkInfo;
    const auto entryIsAsExpected = [&] {
        struct stat entry;
        if (::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return !expectEntry && errno == ENOENT;
        return expectEntry && entry.st_dev == expected.st_dev && entry.st_ino == expected.st_ino;
    };
    if (!entryIsAsExpected())
        return changed();

    const auto restoreContent = [&]() -> std::optional<QByteArray> {
        // Without the bytes, the file (found unchanged) holds them.
        if (check == Check::againstLoaded && !overwriteChanged && loaded.digest.isEmpty())
            return loaded.bytes;
        return readWhole(reached.get(), maximumRestoreBytes);
    };
    const auto inPlace = [&]() -> Result<SaveOutcome> {
        const std::optional<QByteArray> old = restoreContent();
        if (!old)
            return Unexpected(failure(EACCES, path));
        if (auto written = writeInPlaceRestoring(reached.get(), data, *old, path); !written)
            return Unexpected(written.error());
        struct stat after;
        if (::fstat(reached.get(), &after) == 0)
            outcome.stamp = itemStampFrom(after);
        return outcome;
    };

    if (writesReached && now.st_nlink > 1) {
        Result<void> rewritten = rewriteKeepingLinks(folder.get(), name, reached.get(), data, path);
        if (!rewritten && isRefusal(rewritten.error().errnoValue))
            return inPlace(); // no room for the copy in a folder we may not write
        if (!rewritten)
            return Unexpected(rewritten.error());
        struct stat after;
        if (::fstat(reached.get(), &after) == 0)
            outcome.stamp = itemStampFrom(after);
        return outcome;
    }

    // An unnamed file first: if the program dies while writing, nothing is left behind.
    UniqueFd fd(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = fd.isValid();
    QByteArray temporary;
    if (!unnamed) {
        if (isRefusal(errno) && writesReached)
            return inPlace();
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Unexpected(failure(errno, path));
        for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
            temporary = temporaryName(name, ".saving-");
            fd.reset(::openat(folder.get(), temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd && isRefusal(errno) && writesReached)
                return inPlace();
            if (!fd && errno != EEXIST)
                return Unexpected(failure(errno, path));
        }
        if (!fd)
            return Unexpected(failure(EEXIST, path));
    }
    const auto discard = [&] {
        if (!temporary.isEmpty())
            ::unlinkat(folder.get(), temporary.constData(), 0);
    };

    Result<void> written = writeAllAt(fd.get(), data, path);
    // The rename must not make a name point at data still only in the page cache.
    if (written && ::fsync(fd.get()) != 0)
        written = Unexpected(failure(errno, path));
    if (!written) {
        discard();
        return Unexpected(written.error());
    }
    if (writesReached) {
        // Only the superuser may give a file away; otherwise keep the group when we can.
        if (::fchown(fd.get(), now.st_uid, now.st_gid) != 0
            && ::fchown(fd.get(), uid_t(-1), now.st_gid) != 0) {
            // Neither: the file keeps our own group.
        }
        if (UniqueFd old = openForReading(descriptorPath(reached.get())))
            outcome.unkeptAttributes = copyAllAttributes(old.get(), fd.get());
    }
    // After the owner: chown clears the set-id bits. A new file follows the umask.
    mode_t mode = now.st_mode & 07777;
    if (!writesReached) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) {
        const int err = errno;
        discard();
        return Unexpected(failure(err, path));
    }

    if (unnamed) {
        // linkat by descriptor needs a capability; the /proc name does not.
        const QByteArray procName = descriptorPath(fd.get());
        for (int attempt = 0; attempt < 16; ++attempt) {
            temporary = temporaryName(name, ".saving-");
            if (::linkat(AT_FDCWD, procName.constData(), folder.get(), temporary.constData(),
                         AT_SYMLINK_FOLLOW)
                == 0)
                break;
            const int err = errno;
            temporary.clear();
            if (isRefusal(err) && writesReached)
                return inPlace();
            if (err != EEXIST)
                return Unexpected(failure(err, path));
        }
        if (temporary.isEmpty())
            return Unexpected(failure(EEXIST, path));
    }
    // Checked again just before the rename: the entry may have been swapped while the
    // data were written.
    if (!entryIsAsExpected()) {
        discard();
        return changed();
    }
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        const int err = errno;
        discard();
        // A sticky folder refuses the rename over a file someone else owns, which the
        // user may still write.
        if (isRefusal(err) && writesReached)
            return inPlace();
        return Unexpected(failure(err, path));
    }
    // The rename itself is on disk only once the folder is.
    if (::fsync(folder.get()) != 0 && errno != EINVAL)
        return Unexpected(failure(errno, path));
    struct stat after;
    if (::fstat(fd.get(), &after) == 0)
        outcome.stamp = itemStampFrom(after);
    return outcome;
}

} // namespace

Result<ReadForEditing> readFileForEditing(const QByteArray &path, qint64 cap)
{
    const QString action = tr("read");
    // The folder first: the file is read from it by name, and a save later goes only
    // into this same folder.
    const QByteArray name = localFileName(path);
    UniqueFd folder(::open(parentLocalPath(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo;
    if (name.isEmpty() || !folder || ::fstat(folder.get(), &folderInfo) != 0)
        return Unexpected(errorFromErrno(name.isEmpty() ? EISDIR : errno, path, action));
    struct stat link;
    const bool throughLink =
        ::fstatat(folder.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(link.st_mode);
    UniqueFd fd = openForReadingAt(folder.get(), name);
    if (!fd) {
        // openForReading says EINVAL for what is no regular file (a socket fails to open
        // at all): a folder says so, and a pipe, a socket or a device (which may keep a
        // reader waiting for ever or never end) is named as what it is not.
        struct stat what;
        const int err = errno;
        const bool isKnown = ::fstatat(folder.get(), name.constData(), &what, 0) == 0;
        if (isKnown && S_ISDIR(what.st_mode))
            return Unexpected(errorFromErrno(EISDIR, path, action));
        if (isKnown && !S_ISREG(what.st_mode)) {
            Error error = errorFromErrno(err ? err : EINVAL, path, action);
            error.code = Error::Code::Unsupported;
            error.message = tr("Couldn’t read “%1”: it isn’t a regular file.").arg(shownName(path));
            return Unexpected(error);
        }
        return Unexpected(errorFromErrno(err ? err : EINVAL, path, action));
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return Unexpected(errorFromErrno(errno, path, action));
    ReadForEditing read;
    read.loaded.existed = true;
    read.loaded.throughLink = throughLink;
    read.loaded.stamp = itemStampFrom(info);
    read.loaded.folder = itemStampFrom(folderInfo);
    // Read straight into the buffer, sized from the file. The size may grow while
    // reading: the buffer grows with it, up to the cap and one byte past it.
    QByteArray data(qsizetype(std::min<qint64>(info.st_size, cap) + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size())
            data.resize(qsizetype(std::min<qint64>(qint64(data.size()) * 2, cap + 1)));
        const ssize_t n = ::read(fd.get(), data.data() + filled, size_t(data.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unexpected(errorFromErrno(errno, path, action));
        if (n == 0)
            break;
        filled += qsizetype(n);
        if (filled > cap) {
            filled = qsizetype(cap);
            read.isComplete = false;
            break;
        }
    }
    data.truncate(filled);
    // The stamp after the read: a writer racing the read shows as a change later.
    if (::fstat(fd.get(), &info) == 0)
        read.loaded.stamp = itemStampFrom(info);
    if (read.isComplete && data.size() != read.loaded.stamp.size)
        read.loaded.stamp.modifiedNs = -1; // written during the read: taken as changed
    read.loaded.bytes = std::move(data);
    return read;
}

Result<SaveOutcome> saveOverLoadedFile(const QByteArray &path,
                                       const QByteArray &data,
                                       const LoadedFile &loaded,
                                       bool overwriteChanged)
{
    return save(path, data, loaded, Check::againstLoaded, overwriteChanged);
}

Result<void> replaceFileContents(const QByteArray &path, const QByteArray &data)
{
    const Result<SaveOutcome> saved = save(path, data, LoadedFile(), Check::none, true);
    if (!saved)
        return Unexpected(saved.error());
    if (saved->changedOnDisk)
        return Unexpected(failure(EAGAIN, path));
    return {};
}

bool isLoadedContent(const LoadedFile &loaded, const QByteArray &bytes)
{
    if (loaded.digest.isEmpty())
        return bytes == loaded.bytes;
    if (bytes.size() != loaded.stamp.size)
        return false;
    const QByteArrayView all(bytes);
    qint64 from = loaded.digestJoins.isEmpty() ? bytes.size() : loaded.digestJoins.front();
    QByteArray digest = QCryptographicHash::hash(all.first(from), QCryptographicHash::Blake2b_256);
    for (qsizetype i = 0; i < loaded.digestJoins.size(); ++i) {
        const qint64 to =
            i + 1 < loaded.digestJoins.size() ? loaded.digestJoins[i + 1] : qint64(bytes.size());
        if (to < from || to > bytes.size())
            return false;
        QCryptographicHash hash(QCryptographicHash::Blake2b_256);
        hash.addData(digest);
        hash.addData(all.sliced(from, to - from));
        digest = hash.result();
        from = to;
    }
    return digest == loaded.digest;
}

void takeAppended(LoadedFile &loaded, const QByteArray &appended, const ItemStamp &now)
{
    if (!loaded.digest.isEmpty()) {
        QCryptographicHash hash(QCryptographicHash::Blake2b_256);
        hash.addData(loaded.digest);
        hash.addData(appended);
        loaded.digest = hash.result();
        loaded.digestJoins.append(loaded.stamp.size);
    } else {
        loaded.bytes += appended;
    }
    loaded.stamp = now;
}

void keepDigestOnly(LoadedFile &loaded)
{
    loaded.digest = QCryptographicHash::hash(loaded.bytes, QCryptographicHash::Blake2b_256);
    loaded.digestJoins.clear();
    loaded.bytes = QByteArray();
}

} // namespace Vorel
