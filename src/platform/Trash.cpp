#include "platform/Trash.h"

#include "platform/FileOperations.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::Trash", text); }

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

Error trashError(const QString &path, const QString &detail)
{
    return makeError(Error::Code::WriteUnknown,
                     tr("“%1” couldn’t be moved to the Trash.").arg(QFileInfo(path).fileName()),
                     detail, path);
}

// Creates `path` as a private folder when missing; refuses a link or a non-folder.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray p = encoded(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ensureTrashFolders(const QString &trash)
{
    return ensurePrivateFolder(trash) && ensurePrivateFolder(trash + QStringLiteral("/files"))
           && ensurePrivateFolder(trash + QStringLiteral("/info"));
}

// The top folder of the mount holding `folder`: walk up while the device stays.
QString mountTop(const QString &folder, dev_t device)
{
    QString top = folder;
    while (top != QLatin1String("/")) {
        const QString up = QFileInfo(top).path();
        struct stat st;
        if (::stat(encoded(up).constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// A volume's trash: the administrator's shared .Trash (a real folder with the sticky
// bit) with our own $uid folder in it, else our .Trash-$uid.
QString volumeTrash(const QString &top)
{
    const QString uid = QString::number(::getuid());
    const QString shared = QDir(top).filePath(QStringLiteral(".Trash"));
    struct stat st;
    if (::lstat(encoded(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && (st.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (ensureTrashFolders(own))
            return own;
    }
    const QString own = QDir(top).filePath(QStringLiteral(".Trash-") + uid);
    if (!ensureTrashFolders(own))
        return QString();
    if (::lstat(encoded(own).constData(), &st) != 0 || st.st_uid != ::getuid())
        return QString();
    return own;
}

// The folder whose Path entries are relative, for a volume trash; empty for the home one.
QString topForTrash(const QString &trash)
{
    const QFileInfo info(trash);
    if (info.fileName().startsWith(QLatin1String(".Trash-")))
        return info.path();
    const QFileInfo parent(info.path());
    if (parent.fileName() == QLatin1String(".Trash"))
        return parent.path();
    return QString();
}

} // namespace

QString Trash::homeTrashPath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
}

Result<QString> Trash::moveToTrash(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st;
    if (::lstat(encoded(absolute).constData(), &st) != 0)
        return Unexpected(errorFromErrno(errno, absolute, QStringLiteral("move to the Trash")));
    const QString name = QFileInfo(absolute).fileName();
    // Resolve the folder (not the item): the record must name where the item really is.
    const QString folder = QFileInfo(QFileInfo(absolute).path()).canonicalFilePath();
    if (name.isEmpty() || folder.isEmpty())
        return Unexpected(trashError(absolute, QString()));
    const QString original = QDir(folder).filePath(name);

    QString trash = homeTrashPath();
    QDir().mkpath(QFileInfo(trash).path());
    struct stat trashStat;
    const bool homeReady =
        ensureTrashFolders(trash) && ::stat(encoded(trash).constData(), &trashStat) == 0;
    QString recordedPath = original;
    if (!homeReady || trashStat.st_dev != st.st_dev) {
        struct stat folderStat;
        if (::stat(encoded(folder).constData(), &folderStat) != 0)
            return Unexpected(trashError(absolute, QString()));
        const QString top = mountTop(folder, folderStat.st_dev);
        trash = volumeTrash(top);
        if (trash.isEmpty())
            return Unexpected(
                trashError(absolute, tr("The volume has no trash folder that can be used.")));
        // Relative to the volume's top, so the record stays right wherever it is mounted.
        recordedPath = QDir(top).relativeFilePath(original);
    }

    const QByteArray record =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recordedPath, "/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + "\n";

    // The record is created exclusively first: it reserves the name against other
    // programs trashing at the same moment.
    const QString files = trash + QStringLiteral("/files/");
    const QString info = trash + QStringLiteral("/info/");
    const QString infoSuffix = QStringLiteral(".trashinfo");
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString number =
            attempt == 1 ? QString() : QLatin1Char('.') + QString::number(attempt);
        // The record's name must fit the 255-byte limit as well: a long name is cut
        // down in the Trash (the record keeps the whole original path).
        const QString candidate =
            nameWithinBytes(name, NAME_MAX - infoSuffix.size() - number.size()) + number;
        const QString infoPath = info + candidate + infoSuffix;
        UniqueFd fd(
            ::open(encoded(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return Unexpected(trashError(absolute, errorFromErrno(errno, infoPath).detail));
        }
        const QString trashed = files + candidate;
        struct stat taken;
        if (::lstat(encoded(trashed).constData(), &taken) == 0) {
            fd.reset();
            ::unlink(encoded(infoPath).constData());
            continue;
        }
        if (::write(fd.get(), record.constData(), size_t(record.size())) != record.size()) {
            const int err = errno;
            fd.reset();
            ::unlink(encoded(infoPath).constData());
            return Unexpected(trashError(absolute, errorFromErrno(err, infoPath).detail));
        }
        fd.reset();
        auto moved = renameExclusive(absolute, trashed);
        if (!moved) {
            ::unlink(encoded(infoPath).constData());
            if (moved.error().code == Error::Code::FileExists)
                continue;
            return Unexpected(trashError(absolute, moved.error().detail));
        }
        return trashed;
    }
    return Unexpected(trashError(absolute, QString()));
}

Result<QString> Trash::restore(const QString &trashedPath)
{
    const QFileInfo trashed(trashedPath);
    // Every failure says where the item is now: in the Trash, under its name there,
    // which may differ from the one it had.
    const auto stillInTrash = [&trashed](const QString &shownName, Error error) {
        if (!error.detail.isEmpty())
            error.detail = u'\n' + error.detail;
        error.detail = tr("It is still in the Trash as “%1” (in “%2”).")
                           .arg(trashed.fileName(), trashed.path())
                       + (error.message.isEmpty() ? QString() : u'\n' + error.message)
                       + error.detail;
        error.message = tr("“%1” couldn’t be put back from the Trash.").arg(shownName);
        return Unexpected(error);
    };
    const QString trash = QFileInfo(trashed.path()).path();
    const QString infoPath =
        trash + QStringLiteral("/info/") + trashed.fileName() + QStringLiteral(".trashinfo");
    QFile infoFile(infoPath);
    if (!infoFile.open(QIODevice::ReadOnly))
        return stillInTrash(
            trashed.fileName(),
            makeError(
                Error::Code::NoSuchFile,
                tr("Its Trash record “%1” couldn’t be read.").arg(QFileInfo(infoPath).fileName()),
                QString(), infoPath));
    QString original;
    bool inGroup = false;
    const QList<QByteArray> lines = infoFile.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            inGroup = trimmed == "[Trash Info]";
        else if (inGroup && trimmed.startsWith("Path="))
            original = QFile::decodeName(QByteArray::fromPercentEncoding(trimmed.mid(5)));
    }
    infoFile.close();
    const auto damaged = [&] {
        return stillInTrash(
            trashed.fileName(),
            makeError(Error::Code::ReadUnknown,
                      tr("The Trash record of “%1” is damaged.").arg(trashed.fileName()), QString(),
                      infoPath));
    };
    if (original.isEmpty())
        return damaged();
    if (!QDir::isAbsolutePath(original)) {
        const QString top = topForTrash(trash);
        if (top.isEmpty())
            return damaged();
        original = QDir(top).filePath(original);
    }
    original = QDir::cleanPath(original);
    if (auto moved = renameExclusive(trashedPath, original); !moved)
        return stillInTrash(QFileInfo(original).fileName(), moved.error());
    ::unlink(encoded(infoPath).constData());
    return original;
}

} // namespace Vorel
