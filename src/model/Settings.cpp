#include "model/Settings.h"

#include "platform/Error.h"
#include "platform/IoExecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

Q_LOGGING_CATEGORY(settingsLog, "vorel.settings")

QString homePath() { return QDir::homePath(); }

bool isSameValue(const QVariant &a, const QVariant &b)
{
    return a.metaType() == b.metaType() && a == b;
}

void reportUnsaved(const Error &error)
{
    qCWarning(settingsLog).noquote() << error.message << error.detail;
}

} // namespace

QList<AppCandidate> terminalCandidates()
{
    return {
        {u"com.mitchellh.ghostty.desktop"_s, u"ghostty"_s},
        {u"kitty.desktop"_s, u"kitty"_s},
        {u"Alacritty.desktop"_s, u"alacritty"_s},
        {u"org.wezfurlong.wezterm.desktop"_s, u"wezterm"_s},
        {u"org.gnome.Terminal.desktop"_s, u"gnome-terminal"_s},
        {u"org.kde.konsole.desktop"_s, u"konsole"_s},
        {u"xfce4-terminal.desktop"_s, u"xfce4-terminal"_s},
        {QString(), u"xterm"_s},
    };
}

QList<AppCandidate> editorCandidates()
{
    return {
        {u"cursor.desktop"_s, u"cursor"_s},
        {u"code.desktop"_s, u"code"_s},
        {u"dev.zed.Zed.desktop"_s, u"zed"_s},
        {u"sublime_text.desktop"_s, u"subl"_s},
        {u"org.kde.kate.desktop"_s, u"kate"_s},
        {u"org.gnome.TextEditor.desktop"_s, u"gnome-text-editor"_s},
    };
}

std::optional<QString> firstInstalledApp(const QList<AppCandidate> &candidates)
{
    for (const AppCandidate &candidate : candidates) {
        if (!candidate.desktopId.isEmpty()) {
            const QString entry =
                QStandardPaths::locate(QStandardPaths::ApplicationsLocation, candidate.desktopId);
            if (!entry.isEmpty())
                return entry;
        }
        if (!candidate.executable.isEmpty()) {
            const QString executable = QStandardPaths::findExecutable(candidate.executable);
            if (!executable.isEmpty())
                return executable;
        }
    }
    return std::nullopt;
}

InstalledApps installedApps()
{
    return {firstInstalledApp(terminalCandidates()).value_or(QString(fallbackTerminal)),
            firstInstalledApp(editorCandidates()).value_or(QString())};
}

Settings::Settings(QObject *parent)
    : Settings(applicationDomain, parent)
{
}

struct Settings::SharedFile
{
    SettingsChanges changes; // made in this process, over what was read
    SettingsChanges unsaved; // not yet handed to a save
    SettingsChanges saving;  // what the save under way writes
    // Set when the save under way must not write: a later one has written its changes.
    std::shared_ptr<std::atomic<bool>> savingIsSuperseded;
    bool isSaving = false;
    bool savesAgain = false;
    // Whether the last save found the file behind a symbolic link; unknown before it.
    std::optional<bool> fileIsLink;
};

Settings::Settings(const QString &domain, QObject *parent)
    : QObject(parent)
    , m_domain(domain)
    , m_store(std::make_unique<QSettings>(domainFilePath(domain), QSettings::IniFormat))
{
    // Settings objects live on the main thread, so this needs no lock.
    static QHash<QString, std::weak_ptr<SharedFile>> files;
    files.removeIf([](const auto &entry) { return entry.value().expired(); });
    std::weak_ptr<SharedFile> &shared = files[m_store->fileName()];
    m_file = shared.lock();
    if (!m_file) {
        m_file = std::make_shared<SharedFile>();
        shared = m_file;
    }
}

Settings::~Settings() { sync(); }

QString Settings::domainFilePath(const QString &domain)
{
    // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config, read afresh on each call.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + domain
           + u".conf"_s;
}

QString Settings::filePath() const { return m_store->fileName(); }

void Settings::registerDefaultSettings()
{
    migrateLegacyDefaults();

    m_defaults.clear();
#define VOREL_REGISTER_DEFAULT(Type, key, getter, setter, fallback)                                \
    if (const std::optional<Type> typed = fallback)                                                \
        m_defaults.insert(SettingsKey::key, SettingType<Type>::stored(*typed));
    VOREL_TYPED_SETTINGS(VOREL_REGISTER_DEFAULT)
#undef VOREL_REGISTER_DEFAULT
    // Finding the terminal and editor looks through the application folders and the
    // command path: some fourteen file-system lookups, a worker's work. Nothing a start
    // shows needs them.
    m_awaitsAppDefaults = true;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this, [](const IoExecutor::Token &) { return installedApps(); },
        [this](const InstalledApps &apps) {
            if (std::exchange(m_awaitsAppDefaults, false))
                addAppDefaults(apps);
        });
}

QVariant Settings::defaultValue(const QString &key) const
{
    // Asked before the worker has answered (a test, or a command given at once): looked
    // for here, once.
    if (m_awaitsAppDefaults && (key == SettingsKey::terminalApp || key == SettingsKey::editorApp)) {
        m_awaitsAppDefaults = false;
        addAppDefaults(installedApps());
    }
    return m_defaults.value(key);
}

void Settings::addAppDefaults(const InstalledApps &apps) const
{
    m_defaults.insert(SettingsKey::terminalApp, apps.terminal);
    m_defaults.insert(SettingsKey::editorApp, apps.editor);
}

bool Settings::migrateLegacyDefaults()
{
    if (m_domain.isEmpty() || m_domain == formerDomain)
        return false;
    if (!storedKeys().isEmpty())
        return false;

    const QString formerPath = domainFilePath(formerDomain);
    if (!QFileInfo::exists(formerPath))
        return false;
    const QSettings former(formerPath, QSettings::IniFormat);
    const QStringList keys = former.allKeys();
    if (keys.isEmpty())
        return false;
    // Every key moves, also those this version does not know; the former file stays.
    for (const QString &key : keys)
        record(key, former.value(key));
    sync();
    return true;
}

std::optional<QVariant> Settings::storedValue(const QString &key) const
{
    if (const auto changed = m_file->changes.set.constFind(key);
        changed != m_file->changes.set.cend())
        return *changed;
    if (m_file->changes.removes(key) || !m_store->contains(key))
        return std::nullopt;
    return m_store->value(key);
}

QVariant Settings::value(const QString &key) const
{
    const QVariant fallback = defaultValue(key);
    std::optional<QVariant> stored = storedValue(key);
    if (!stored)
        return fallback;
    if (!fallback.isValid() || stored->metaType() == fallback.metaType())
        return *stored;
    // A stored text that does not read as the key's type (an icon size of "big")
    // gives the registered value rather than a zero.
    if (!stored->convert(fallback.metaType()))
        return fallback;
    return *stored;
}

bool Settings::isStored(const QString &key) const { return storedValue(key).has_value(); }

QStringList Settings::storedKeys() const
{
    QStringList keys = m_file->changes.set.keys();
    for (const QString &key : m_store->allKeys()) {
        if (!m_file->changes.set.contains(key) && !m_file->changes.removes(key))
            keys.append(key);
    }
    keys.sort();
    return keys;
}

void Settings::record(const QString &key, const std::optional<QVariant> &value)
{
    for (SettingsChanges *changes : {&m_file->changes, &m_file->unsaved}) {
        if (value)
            changes->setValue(key, *value);
        else
            changes->remove(key);
    }
}

bool Settings::holds(const QString &key, const QVariant &value) const
{
    // A change made here is held as it was given.
    if (const auto changed = m_file->changes.set.constFind(key);
        changed != m_file->changes.set.cend())
        return isSameValue(*changed, value);
    if (m_file->changes.removes(key) || !m_store->contains(key))
        return false;
    // What the file holds is what it reads back as: the value is held when writing it
    // would read back the same.
    return isSameValue(m_store->value(key), SettingsFile::readBack(value));
}

bool Settings::holdsAnythingAt(const QString &key) const
{
    const QString prefix = key + u'/';
    const QStringList keys = storedKeys();
    return std::any_of(keys.cbegin(), keys.cend(), [&](const QString &stored) {
        return stored == key || stored.startsWith(prefix);
    });
}

void Settings::setValue(const QString &key, const QVariant &value, Unchanged unchanged)
{
    if (holds(key, value)) {
        if (unchanged == Unchanged::Announced)
            Q_EMIT changed(key);
        return;
    }
    record(key, value);
    saveSoon();
    Q_EMIT changed(key);
}

void Settings::remove(const QString &key)
{
    if (!key.isEmpty() && !holdsAnythingAt(key))
        return;
    record(key, std::nullopt);
    saveSoon();
    Q_EMIT changed(key);
}

void Settings::saveSoon()
{
    SharedFile &file = *m_file;
    // One save at a time; changes made meanwhile are saved by the next.
    if (file.isSaving) {
        file.savesAgain = true;
        return;
    }
    if (file.unsaved.isEmpty())
        return;
    file.isSaving = true;
    file.saving = std::exchange(file.unsaved, SettingsChanges());
    auto isSuperseded = std::make_shared<std::atomic<bool>>(false);
    file.savingIsSuperseded = isSuperseded;
    // The worker writes the changes it is given, never through a settings object of
    // the file (the window reads through one): it shares nothing with the main thread.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path = filePath(), changes = file.saving, wasLink = file.fileIsLink,
         isSuperseded](const IoExecutor::Token &) {
            return SettingsFile::save(path, changes, wasLink, *isSuperseded);
        },
        [this, isSuperseded](const Result<bool> &written) {
            // A superseded save's changes were written by the one that superseded it,
            // which also let the next start.
            if (isSuperseded->load())
                return;
            SharedFile &file = *m_file;
            file.isSaving = false;
            if (written) {
                file.fileIsLink = *written;
                file.saving = SettingsChanges();
            } else {
                // Kept for the next save, and the last one when the object goes.
                reportUnsaved(written.error());
                file.saving.append(file.unsaved);
                file.unsaved = std::exchange(file.saving, SettingsChanges());
            }
            if (std::exchange(file.savesAgain, false))
                saveSoon();
        });
}

void Settings::sync()
{
    SharedFile &file = *m_file;
    SettingsChanges changes = file.saving;
    changes.append(file.unsaved);
    if (changes.isEmpty())
        return;
    // A save under way that has not written by the time this one holds the lock file
    // never writes: it would put older values back.
    if (file.savingIsSuperseded)
        file.savingIsSuperseded->store(true);
    file.isSaving = false;
    file.savesAgain = false;
    file.saving = SettingsChanges();
    file.unsaved = SettingsChanges();
    const std::atomic<bool> writes{false};
    const Result<bool> written = SettingsFile::save(filePath(), changes, file.fileIsLink, writes);
    if (!written) {
        reportUnsaved(written.error());
        file.unsaved = changes;
        return;
    }
    file.fileIsLink = *written;
}

bool Settings::boolValue(const QString &key) const { return value(key).toBool(); }

double Settings::doubleValue(const QString &key) const { return value(key).toDouble(); }

QString Settings::stringValue(const QString &key) const { return value(key).toString(); }

QStringList Settings::stringListValue(const QString &key) const
{
    return value(key).toStringList();
}

std::optional<QByteArray> Settings::dataValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.metaType() != QMetaType::fromType<QByteArray>())
        return std::nullopt;
    return stored.toByteArray();
}

// "~" and "~/…" become the home folder, "~name/…" that user's home folder; a user
// that does not exist leaves the text as it is, like the shell does.
QString expandTilde(const QString &path)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return homePath() + rest;

    const QByteArray name = QFile::encodeName(user);
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? size_t(bufferSize) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return path;
    return QFile::decodeName(found->pw_dir) + rest;
}

QUrl Settings::folderForNewWindow() const
{
    // Only a folder will do: a window opened on a file would show nothing sensible.
    const QUrl stored = storedFolderForNewWindow();
    if (!stored.isEmpty() && QFileInfo(stored.toLocalFile()).isDir())
        return stored;
    return QUrl::fromLocalFile(homePath());
}

QUrl Settings::storedFolderForNewWindow() const
{
    // A path relative to wherever the program happened to start names no folder.
    const QString path = expandTilde(newWindowFolder());
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QUrl();
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> Settings::appURLFromDefaults(const QString &key) const
{
    const QString path = stringValue(key);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

} // namespace Vorel
