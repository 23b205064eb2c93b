#include "platform/Trash.h"

#include "platform/FileOperations.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

QByteArray trashRecordPath(const QByteArray &record)
{
    QByteArray original;
    bool inGroup = false;
    for (const QByteArray &line : record.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            inGroup = trimmed == "[Trash Info]";
        else if (inGroup && trimmed.startsWith("Path="))
            original = QByteArray::fromPercentEncoding(trimmed.mid(5));
    }
    return original;
}

std::optional<TrashedFolder> trashRecordFolder(const QByteArray &record)
{
    std::optional<TrashedFolder> folder;
    bool inGroup = false;
    for (const QByteArray &line : record.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inGroup = trimmed == "[Trash Info]";
            continue;
        }
        if (!inGroup || !trimmed.startsWith("X-Vorel-Folder="))
            continue;
        const QList<QByteArray> fields = trimmed.mid(15).split(':');
        bool isDevice = false;
        bool isInode = false;
        bool isOwner = false;
        TrashedFolder read;
        if (fields.size() == 3) {
            read.device = fields[0].toULongLong(&isDevice);
            read.inode = fields[1].toULongLong(&isInode);
            read.owner = fields[2].toUInt(&isOwner);
        }
        // A damaged identity is none: the folder is then judged as without one.
        folder = isDevice && isInode && isOwner ? std::optional(read) : std::nullopt;
    }
    return folder;
}

namespace {

// The record's line for the folder an item leaves.
QByteArray folderIdentityLine(const struct stat &st)
{
    return "X-Vorel-Folder=" + QByteArray::number(quint64(st.st_dev)) + ':'
           + QByteArray::number(quint64(st.st_ino)) + ':' + QByteArray::number(quint32(st.st_uid))
           + '\n';
}

// A user's name for the messages; the number when the system knows none.
QString userName(uid_t uid)
{
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString tr(const char *text) { return QCoreApplication::translate("Vorel::Trash", text); }

Error trashError(const QByteArray &path, const QString &detail)
{
    return makeError(
        Error::Code::WriteUnknown,
        tr("“%1” couldn’t be moved to the Trash.").arg(QFile::decodeName(localFileName(path))),
        detail, QFile::decodeName(path));
}

// A trash's folders for items and records, opened once they are checked: the item and
// its record are placed relative to these descriptors, so a folder swapped in under the
// trash's path after the check (by whoever may rename inside the folder holding it) never
// receives them.
struct OpenTrash
{
    QByteArray path;
    UniqueFd files;
    UniqueFd info;
};

// Opens `name` inside the folder open as `parent`, making it (mode 0700) when missing:
// a real folder, never a link, owned by this user, with mode 0700 when `mustBePrivate`.
UniqueFd openOwnFolder(int parent, const QByteArray &name, bool mustBePrivate)
{
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    UniqueFd fd(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (mustBePrivate && (st.st_mode & 07777) != 0700))
        return {};
    return fd;
}

// The items and records folders inside the trash folder open as `trash`.
std::optional<OpenTrash> openTrashFolders(UniqueFd trash, const QByteArray &path)
{
    if (!trash)
        return std::nullopt;
    OpenTrash open{path, openOwnFolder(trash.get(), "files", false),
                   openOwnFolder(trash.get(), "info", false)};
    if (!open.files || !open.info)
        return std::nullopt;
    return open;
}

// The shared trash of a volume's top is the administrator's: only root may rename the
// users' folders inside it, and the sticky bit keeps the users from renaming each other's.
// One that anybody else owns lets its owner swap a user's folder for one of theirs.
bool isTrustedSharedTrash(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0;
}

// The top folder of the mount holding `folder`: walk up while the device stays.
QByteArray mountTop(const QByteArray &folder, dev_t device)
{
    QByteArray top = folder;
    while (top != "/") {
        const QByteArray up = parentLocalPath(top);
        struct stat st;
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The home trash, made when missing.
std::optional<OpenTrash> openHomeTrash()
{
    const QByteArray trash = Trash::homeTrashPath();
    QDir().mkpath(QFile::decodeName(parentLocalPath(trash)));
    UniqueFd parent(::open(parentLocalPath(trash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return std::nullopt;
    return openTrashFolders(openOwnFolder(parent.get(), localFileName(trash), false), trash);
}

// A volume's trash: our own $uid folder in the administrator's shared .Trash (owned by
// root, sticky, not a link), else our .Trash-$uid (mode 0700); made when missing.
std::optional<OpenTrash> openVolumeTrash(const QByteArray &top)
{
    UniqueFd topFd(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd)
        return std::nullopt;
    const QByteArray uid = QByteArray::number(::getuid());
    UniqueFd shared(
        ::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (shared && ::fstat(shared.get(), &st) == 0 && isTrustedSharedTrash(st)) {
        if (auto open = openTrashFolders(openOwnFolder(shared.get(), uid, false),
                                         joinLocalPath(top, ".Trash/" + uid)))
            return open;
    }
    return openTrashFolders(openOwnFolder(topFd.get(), ".Trash-" + uid, true),
                            joinLocalPath(top, ".Trash-" + uid));
}

// `path` relative to `top`, which holds it (both clean and absolute).
QByteArray relativeTo(const QByteArray &top, const QByteArray &path)
{
    return top == "/" ? path.mid(1) : path.mid(top.size() + 1);
}

// Opens the folder at `folder` (absolute) walking from the root one name at a time, so
// that a folder on the way that another user swapped for a link cannot send an item
// into a folder of theirs. A link is followed only when it is the user's own or the
// system's (root's: /bin → usr/bin); one another user made ends the walk, with its path
// in `foreignLink`.
Result<UniqueFd> openFolderOwnLinksOnly(const QByteArray &folder, QByteArray *foreignLink)
{
    constexpr int maxLinks = 40; // the kernel's own bound
    QList<QByteArray> pending = folder.split('/');
    std::reverse(pending.begin(), pending.end());
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return Unexpected(errorFromErrno(errno, QByteArray("/")));
    QByteArray walked; // the path as written, for the messages
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeLast();
        if (name.isEmpty() || name == ".")
            continue;
        const QByteArray here = walked + '/' + name;
        struct stat info;
        if (::fstatat(current.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return Unexpected(errorFromErrno(errno, here));
        if (S_ISLNK(info.st_mode)) {
            if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
                *foreignLink = here;
                return Unexpected(errorFromErrno(EPERM, here));
            }
            if (++links > maxLinks)
                return Unexpected(errorFromErrno(ELOOP, here));
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t length =
                ::readlinkat(current.get(), name.constData(), target.data(), size_t(target.size()));
            if (length <= 0 || length >= target.size())
                return Unexpected(errorFromErrno(length < 0 ? errno : ENAMETOOLONG, here));
            target.truncate(length);
            QList<QByteArray> parts = target.split('/');
            std::reverse(parts.begin(), parts.end());
            pending += parts;
            if (target.startsWith('/')) {
                current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!current)
                    return Unexpected(errorFromErrno(errno, QByteArray("/")));
            }
            walked = here;
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return Unexpected(errorFromErrno(ENOTDIR, here));
        // No link now, or the open fails: a name swapped since the look is no folder to
        // O_DIRECTORY|O_NOFOLLOW.
        UniqueFd next(::openat(current.get(), name.constData(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return Unexpected(errorFromErrno(errno, here));
        current = std::move(next);
        walked = here;
    }
    return current;
}

} // namespace

QByteArray topForTrash(const QByteArray &trash)
{
    if (localFileName(trash).startsWith(".Trash-"))
        return parentLocalPath(trash);
    const QByteArray parent = parentLocalPath(trash);
    if (localFileName(parent) == ".Trash")
        return parentLocalPath(parent);
    return {};
}

QList<QByteArray> Trash::volumeTrashes(const QByteArray &top)
{
    const uid_t uid = ::getuid();
    const QByteArray uidText = QByteArray::number(uid);
    // lstat throughout: a link is never a trash, nor a way into one.
    const auto isOwnFolder = [uid](const QByteArray &path, struct stat &st) {
        return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
    };
    QList<QByteArray> trashes;
    struct stat st;
    const QByteArray shared = joinLocalPath(top, ".Trash");
    if (::lstat(shared.constData(), &st) == 0 && isTrustedSharedTrash(st)) {
        const QByteArray own = joinLocalPath(shared, uidText);
        if (isOwnFolder(own, st))
            trashes.append(own);
    }
    const QByteArray own = joinLocalPath(top, ".Trash-" + uidText);
    if (isOwnFolder(own, st) && (st.st_mode & 07777) == 0700)
        trashes.append(own);
    return trashes;
}

QByteArray Trash::homeTrashPath()
{
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (!dataHome.startsWith('/'))
        dataHome = QFile::encodeName(QDir::homePath()) + "/.local/share";
    return cleanLocalPath(dataHome + "/Trash");
}

Result<QByteArray> Trash::moveToTrash(const QByteArray &path)
{
    const QByteArray absolute = cleanLocalPath(
        path.startsWith('/') ? path : QFile::encodeName(QDir::currentPath()) + '/' + path);
    struct stat st;
    if (::lstat(absolute.constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, absolute, QStringLiteral("move to the Trash")));
    const QByteArray name = localFileName(absolute);
    // Resolve the folder (not the item): the record must name where the item really is.
    const QByteArray folder = canonicalLocalPath(parentLocalPath(absolute));
    if (name.isEmpty() || folder.isEmpty())
        return Unexpected(trashError(absolute, QString()));
    const QByteArray original = joinLocalPath(folder, name);
    // The folder's identity goes into the record: Put Back takes the item only to it.
    struct stat folderStat;
    if (::stat(folder.constData(), &folderStat) != 0)
        return Unexpected(trashError(absolute, QString()));

    std::optional<OpenTrash> trash = openHomeTrash();
    struct stat trashStat;
    QByteArray recordedPath = original;
    if (!trash || ::fstat(trash->files.get(), &trashStat) != 0 || trashStat.st_dev != st.st_dev) {
        const QByteArray top = mountTop(folder, folderStat.st_dev);
        trash = openVolumeTrash(top);
        if (!trash)
            return Unexpected(
                trashError(absolute, tr("The volume has no trash folder that can be used.")));
        // Relative to the volume's top, so the record stays right wherever it is mounted.
        recordedPath = relativeTo(top, original);
    }

    // Path= holds the bytes percent-encoded, so any name survives the text file.
    const QByteArray record =
        "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + "\n" + folderIdentityLine(folderStat);

    // The record is created exclusively first: it reserves the name against other
    // programs trashing at the same moment.
    const QByteArray files = trash->path + "/files/";
    const QByteArray info = trash->path + "/info/";
    const QByteArray infoSuffix = ".trashinfo";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QByteArray number = attempt == 1 ? QByteArray() : '.' + QByteArray::number(attempt);
        // The record's name must fit the 255-byte limit as well: a long name is cut
        // down in the Trash (the record keeps the whole original path).
        const QByteArray candidate =
            nameWithinBytes(name, NAME_MAX - infoSuffix.size() - number.size()) + number;
        const QByteArray infoName = candidate + infoSuffix;
        const QByteArray infoPath = info + infoName;
        UniqueFd fd(::openat(trash->info.get(), infoName.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return Unexpected(trashError(absolute, errorFromErrno(errno, infoPath).detail));
        }
        const QByteArray trashed = files + candidate;
        struct stat taken;
        if (::fstatat(trash->files.get(), candidate.constData(), &taken, AT_SYMLINK_NOFOLLOW)
            == 0) {
            fd.reset();
            ::unlinkat(trash->info.get(), infoName.constData(), 0);
            continue;
        }
        if (::write(fd.get(), record.constData(), size_t(record.size())) != record.size()) {
            const int err = errno;
            fd.reset();
            ::unlinkat(trash->info.get(), infoName.constData(), 0);
            return Unexpected(trashError(absolute, errorFromErrno(err, infoPath).detail));
        }
        fd.reset();
        auto moved = renameExclusiveInto(absolute, trash->files.get(), candidate, trashed);
        if (!moved) {
            ::unlinkat(trash->info.get(), infoName.constData(), 0);
            if (moved.error().code == Error::Code::FileExists)
                continue;
            return Unexpected(trashError(absolute, moved.error().detail));
        }
        return trashed;
    }
    return Unexpected(trashError(absolute, QString()));
}

Result<QByteArray> Trash::copyToTrash(const QByteArray &path, const QByteArray &bytes)
{
    const QByteArray original = cleanLocalPath(path);
    const QByteArray name = localFileName(original);
    std::optional<OpenTrash> trash = openHomeTrash();
    if (name.isEmpty() || !original.startsWith('/') || !trash)
        return Unexpected(trashError(original, tr("The Trash could not be opened.")));
    QByteArray record =
        "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + "\n";
    if (struct stat folderStat; ::stat(parentLocalPath(original).constData(), &folderStat) == 0)
        record += folderIdentityLine(folderStat);
    const QByteArray infoSuffix = ".trashinfo";
    const auto writeAll = [](int fd, const QByteArray &data) {
        qsizetype written = 0;
        while (written < data.size()) {
            const ssize_t n =
                ::write(fd, data.constData() + written, size_t(data.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            written += n;
        }
        return true;
    };
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QByteArray number = attempt == 1 ? QByteArray() : '.' + QByteArray::number(attempt);
        const QByteArray candidate =
            nameWithinBytes(name, NAME_MAX - infoSuffix.size() - number.size()) + number;
        const QByteArray infoName = candidate + infoSuffix;
        // The record first, exclusively, as for a move: it reserves the name.
        UniqueFd info(::openat(trash->info.get(), infoName.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info) {
            if (errno == EEXIST)
                continue;
            return Unexpected(trashError(original, errorFromErrno(errno, trash->path).detail));
        }
        UniqueFd copy(::openat(trash->files.get(), candidate.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy) {
            const int err = errno;
            info.reset();
            ::unlinkat(trash->info.get(), infoName.constData(), 0);
            if (err == EEXIST)
                continue;
            return Unexpected(trashError(original, errorFromErrno(err, trash->path).detail));
        }
        const bool copied = writeAll(copy.get(), bytes) && ::fsync(copy.get()) == 0;
        const bool recorded = writeAll(info.get(), record);
        const int err = errno;
        copy.reset();
        info.reset();
        if (!copied || !recorded) {
            ::unlinkat(trash->files.get(), candidate.constData(), 0);
            ::unlinkat(trash->info.get(), infoName.constData(), 0);
            return Unexpected(trashError(original, errorFromErrno(err, trash->path).detail));
        }
        return trash->path + "/files/" + candidate;
    }
    return Unexpected(trashError(original, QString()));
}

Result<QByteArray> Trash::restore(const QByteArray &trashedPath)
{
    return restore(trashedPath, QByteArray());
}

Result<QByteArray> Trash::restore(const QByteArray &trashedPath, const QByteArray &name)
{
    return restoreTo(trashedPath, QByteArray(), name);
}

Result<QByteArray> Trash::restoreInto(const QByteArray &trashedPath, const QByteArray &folder)
{
    if (!folder.startsWith('/'))
        return Unexpected(makeError(Error::Code::InvalidArgument,
                                    tr("“%1” isn’t a folder.").arg(displayName(folder))));
    return restoreTo(trashedPath, cleanLocalPath(folder), QByteArray());
}

Result<QByteArray>
Trash::restoreTo(const QByteArray &trashedPath, const QByteArray &folderChosen, const QByteArray &name)
{
    // A name reaching out of the folder would put the item elsewhere.
    if (!name.isEmpty() && (name.contains('/') || name == "." || name == ".."))
        return Unexpected(
            makeError(Error::Code::InvalidArgument,
                      tr("“%1” isn’t a name an item can have.").arg(displayName(name))));
    const QByteArray trashedName = localFileName(trashedPath);
    // Emptying the Trash erases the item and its record: nothing is left to put back,
    // and "still in the Trash" would send the user looking for it there.
    if (struct stat trashed; ::lstat(trashedPath.constData(), &trashed) != 0 && errno == ENOENT)
        return Unexpected(
            makeError(Error::Code::NoSuchFile,
                      tr("“%1” couldn’t be put back: it was erased when the Trash was emptied.")
                          .arg(displayName(trashedName)),
                      QString(), displayPath(urlFromLocalPath(trashedPath))));
    const QString trashedShown = QFile::decodeName(trashedName);
    // Every failure says where the item is now: in the Trash, under its name there,
    // which may differ from the one it had.
    const auto stillInTrash = [&](const QString &shownName, Error error) {
        if (!error.detail.isEmpty())
            error.detail = u'\n' + error.detail;
        error.detail = tr("It is still in the Trash as “%1” (in “%2”).")
                           .arg(trashedShown, QFile::decodeName(parentLocalPath(trashedPath)))
                       + (error.message.isEmpty() ? QString() : u'\n' + error.message)
                       + error.detail;
        error.message = tr("“%1” couldn’t be put back from the Trash.").arg(shownName);
        return Unexpected(error);
    };
    const QByteArray trash = parentLocalPath(parentLocalPath(trashedPath));
    const QByteArray infoPath = trash + "/info/" + trashedName + ".trashinfo";
    QFile infoFile;
    // A volume's trash comes with the volume: its record may be a FIFO or a link put
    // there by whoever made the disk, and is read as a regular file without waiting.
    UniqueFd infoFd = openForReading(infoPath, LinkPolicy::refuse);
    if (!infoFd || !infoFile.open(infoFd.get(), QIODevice::ReadOnly))
        return stillInTrash(trashedShown,
                            makeError(Error::Code::NoSuchFile,
                                      tr("Its Trash record “%1” couldn’t be read.")
                                          .arg(QFile::decodeName(localFileName(infoPath))),
                                      QString(), QFile::decodeName(infoPath)));
    // A record is a few lines; more than this is no record.
    const QByteArray record = infoFile.read(64 * 1024);
    QByteArray original = trashRecordPath(record);
    const std::optional<TrashedFolder> left = trashRecordFolder(record);
    infoFile.close();
    infoFd.reset();
    const auto damaged = [&] {
        return stillInTrash(trashedShown,
                            makeError(Error::Code::ReadUnknown,
                                      tr("The Trash record of “%1” is damaged.").arg(trashedShown),
                                      QString(), QFile::decodeName(infoPath)));
    };
    if (original.isEmpty())
        return damaged();
    const QByteArray top = topForTrash(trash);
    if (!top.isEmpty()) {
        // A volume trash may have been made by anyone who can write the volume's top,
        // and its records name places relative to that top: a record reaching
        // elsewhere would put the item where its author chose.
        const auto refused = [&](const QString &why) {
            return stillInTrash(trashedShown, makeError(Error::Code::PermissionDenied, why,
                                                        QString(), QFile::decodeName(infoPath)));
        };
        if (!volumeTrashes(top).contains(trash))
            return refused(tr("The Trash folder holding it doesn’t belong to you."));
        if (original.startsWith('/'))
            return refused(
                tr("Its Trash record names a place outside the volume it was trashed on."));
        original = cleanLocalPath(joinLocalPath(top, original));
        if (!(top == "/" || original.startsWith(top + '/')))
            return refused(
                tr("Its Trash record names a place outside the volume it was trashed on."));
    } else if (!original.startsWith('/')) {
        return damaged();
    }
    original = cleanLocalPath(original);
    if (!name.isEmpty())
        original = joinLocalPath(parentLocalPath(original), name);
    if (!folderChosen.isEmpty())
        original = joinLocalPath(folderChosen, localFileName(original));
    // Walked to without another user's links: a folder on the way swapped for a link to
    // theirs would otherwise receive the item.
    const QByteArray folder = parentLocalPath(original);
    QByteArray foreignLink;
    auto folderFd = openFolderOwnLinksOnly(folder, &foreignLink);
    if (!folderFd) {
        const QString folderShown = displayPath(urlFromLocalPath(folder));
        Error error = folderFd.error();
        if (!foreignLink.isEmpty())
            error = makeError(Error::Code::PermissionDenied,
                              tr("The folder “%1” it came from now leads elsewhere: “%2” is a "
                                 "link another user made.")
                                  .arg(folderShown, QFile::decodeName(foreignLink)),
                              QString(), folderShown);
        else if (error.code == Error::Code::NoSuchFile)
            error = makeError(Error::Code::NoSuchFile,
                              tr("The folder “%1” it came from no longer exists.").arg(folderShown),
                              QString(), folderShown);
        return stillInTrash(QFile::decodeName(localFileName(original)), error);
    }
    // The folder it left, or one the user made anew there, is the place: another user's
    // folder standing under the same name is not, whoever can see into it.
    struct stat folderStat;
    if (::fstat(folderFd->get(), &folderStat) != 0)
        return stillInTrash(QFile::decodeName(localFileName(original)),
                            errorFromErrno(errno, folder));
    const TrashedFolder now{quint64(folderStat.st_dev), quint64(folderStat.st_ino),
                            quint32(folderStat.st_uid)};
    if (folderChosen.isEmpty() && left && *left != now && folderStat.st_uid != ::geteuid()) {
        const QString folderShown = displayPath(urlFromLocalPath(folder));
        return stillInTrash(
            QFile::decodeName(localFileName(original)),
            makeError(Error::Code::FolderReplaced,
                      tr("The folder “%1” it came from is no longer the one it left: the folder "
                         "there now is another one, owned by %2.")
                          .arg(folderShown, userName(folderStat.st_uid)),
                      QString(), folderShown));
    }
    if (auto moved =
            renameExclusiveInto(trashedPath, folderFd->get(), localFileName(original), original);
        !moved)
        return stillInTrash(QFile::decodeName(localFileName(original)), moved.error());
    ::unlink(infoPath.constData());
    return original;
}

} // namespace Vorel
