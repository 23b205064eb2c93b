#include "model/SettingsFile.h"

#include "platform/FileReplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::Settings", text); }

// The folders a save's scratch copy may go to, in the order they are tried. QSettings
// flushes what it writes (its lock file, then its new file), which no setting of its
// turns off: in a folder kept in memory those flushes cost nothing. So the session's
// runtime folder when it is the user's own, then the shared memory folder, and the
// temporary folder should neither take the copy. The copy's own folder is private.
QStringList scratchFolders()
{
    QStringList folders;
    struct stat info;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0)
        folders.append(QFile::decodeName(runtime));
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)
        folders.append(u"/dev/shm"_s);
    folders.append(QDir::tempPath());
    return folders;
}

// `withChanges` in a file of its own (QSettings writes only to files) in a private
// folder under `parent`, whose lock no other settings object shares.
Result<QByteArray>
withChangesIn(const QString &parent, const QByteArray &content, const SettingsChanges &changes)
{
    const auto failed = [](const QString &detail) {
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    tr("Couldn’t prepare the settings for saving."), detail));
    };
    const QTemporaryDir scratch(parent + u"/vorel-settings-XXXXXX"_s);
    if (!scratch.isValid())
        return failed(scratch.errorString());
    QFile file(scratch.filePath(u"settings.conf"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return failed(file.errorString());
    file.close();
    {
        QSettings store(file.fileName(), QSettings::IniFormat);
        for (const QString &key : changes.removed)
            store.remove(key);
        for (auto it = changes.set.cbegin(); it != changes.set.cend(); ++it)
            store.setValue(it.key(), it.value());
        store.sync();
        // A format error is QSettings reading past lines it does not understand; it
        // writes what it understood, as it would over the settings file itself.
        if (store.status() == QSettings::AccessError)
            return failed(tr("The settings could not be written."));
    }
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    return file.readAll();
}

bool isSymbolicLink(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

void SettingsChanges::setValue(const QString &key, const QVariant &value)
{
    set.insert(key, value);
}

void SettingsChanges::remove(const QString &key)
{
    const QString prefix = key + u'/';
    const auto isUnder = [&](const QString &other) {
        return other == key || other.startsWith(prefix);
    };
    set.removeIf([&](const auto &entry) { return isUnder(entry.key()); });
    removed.removeIf(isUnder);
    removed.append(key);
}

void SettingsChanges::append(const SettingsChanges &later)
{
    for (const QString &key : later.removed)
        remove(key);
    set.insert(later.set);
}

bool SettingsChanges::removes(const QString &key) const
{
    if (set.contains(key))
        return false;
    return std::any_of(removed.cbegin(), removed.cend(), [&](const QString &gone) {
        return key == gone || (key.startsWith(gone) && key.at(gone.size()) == u'/');
    });
}

namespace SettingsFile {

QVariant readBack(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QStringList:
        if (const QStringList list = value.toStringList(); list.size() == 1)
            return list.first();
        return value;
    default:
        return value;
    }
}

// In the first scratch folder that takes the copy (a small memory folder may be full).
Result<QByteArray> withChanges(const QByteArray &content, const SettingsChanges &changes)
{
    const QStringList folders = scratchFolders();
    for (qsizetype i = 0;; ++i) {
        Result<QByteArray> written = withChangesIn(folders.at(i), content, changes);
        if (written || i + 1 == folders.size())
            return written;
    }
}

Result<bool> save(const QString &path,
                  const SettingsChanges &changes,
                  std::optional<bool> wasLink,
                  const std::atomic<bool> &isSuperseded)
{
    // Superseded before it began (its settings object saved everything as it went): it
    // writes nothing, and makes no folder, where the one it would have written to may
    // have been removed since.
    if (isSuperseded.load())
        return wasLink.value_or(false);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    tr("Couldn’t create the folder “%1”.").arg(folder)));
    // QSettings' own lock file: its saves of this file (other copies of the program,
    // older versions, the shell's tools) wait for this one, and this one for theirs.
    QLockFile lock(path + u".lock"_s);
    if (!lock.lock())
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    tr("Couldn’t lock the settings file “%1”.").arg(path)));
    if (isSuperseded.load())
        return wasLink.value_or(false);

    const QByteArray file = QFile::encodeName(path);
    // A program that writes the file without the lock may do so between the read and
    // the rename: the save then starts again from what it wrote.
    for (int attempt = 0; attempt < 3; ++attempt) {
        LoadedFile loaded;
        Result<ReadForEditing> read = readFileForEditing(file, maximumBytes);
        if (read && !read->isComplete)
            return Unexpected(makeError(
                Error::Code::Unsupported,
                tr("“%1” is too large to be a settings file; it was left as it is.").arg(path)));
        if (read)
            loaded = std::move(read->loaded);
        else if (read.error().errnoValue != ENOENT)
            return Unexpected(read.error());
        // A link to nothing, or a link put where the last save left the file itself:
        // what it leads to is no file the user chose for the settings.
        if ((!read && isSymbolicLink(file)) || (wasLink == false && loaded.throughLink))
            return Unexpected(makeError(
                Error::Code::PermissionDenied,
                tr("The settings were not saved: “%1” is a link that was not there before, "
                   "or leads to nothing.")
                    .arg(path)));
        // QSettings leaves alone a file it may not write (a way to keep settings as they
        // are); a rename over it would not ask.
        if (loaded.existed && ::access(file.constData(), W_OK) != 0)
            return Unexpected(errorFromErrno(errno, file, tr("save")));
        const Result<QByteArray> content = withChanges(loaded.bytes, changes);
        if (!content)
            return Unexpected(content.error());
        const Result<SaveOutcome> saved = saveOverLoadedFile(file, *content, loaded, false);
        if (!saved)
            return Unexpected(saved.error());
        if (!saved->changedOnDisk)
            return saved->throughLink;
    }
    return Unexpected(errorFromErrno(EAGAIN, file, tr("save")));
}

} // namespace SettingsFile

} // namespace Vorel
