#include "model/Settings.h"

#include "platform/IoExecutor.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString homePath() { return QDir::homePath(); }

// Qt saves a changed QSettings on the thread that owns it, a moment after the change: a
// lock file, the file written anew and two flushes to the disk, on the window's thread,
// up to a fifth of a second on a slow disk. This one leaves the saving to its owner,
// which saves from a worker; what is left unsaved at the end is saved when it goes.
class WorkerSavedSettings final : public QSettings
{
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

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

Settings::Settings(QObject *parent)
    : Settings(applicationDomain, parent)
{
}

Settings::Settings(const QString &domain, QObject *parent)
    : QObject(parent)
    , m_domain(domain)
    , m_store(std::make_unique<WorkerSavedSettings>(domainFilePath(domain), QSettings::IniFormat))
{
}

Settings::~Settings() = default;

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

    m_defaults = {
        {SettingsKey::showHiddenFiles, false},
        {SettingsKey::foldersFirst, true},
        {SettingsKey::calculateFolderSizes, true},
        {SettingsKey::defaultViewMode, viewModeRawValue(ViewMode::List)},
        {SettingsKey::iconSize, 96.0},
        {SettingsKey::listIconSize, 16.0},
        {SettingsKey::galleryIconSize, 64.0},
        {SettingsKey::newWindowFolder, homePath()},
        {SettingsKey::terminalApp,
         firstInstalledApp(terminalCandidates()).value_or(QString(fallbackTerminal))},
        {SettingsKey::editorApp, firstInstalledApp(editorCandidates()).value_or(QString())},
        {SettingsKey::showPathBar, true},
        {SettingsKey::useBuiltInViewer, true},
        {SettingsKey::showStatusBar, true},
    };
}

bool Settings::migrateLegacyDefaults()
{
    if (m_domain.isEmpty() || m_domain == formerDomain)
        return false;
    if (!m_store->allKeys().isEmpty())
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
        m_store->setValue(key, former.value(key));
    m_store->sync();
    return true;
}

QVariant Settings::value(const QString &key) const
{
    const QVariant fallback = m_defaults.value(key);
    if (!m_store->contains(key))
        return fallback;
    QVariant stored = m_store->value(key);
    if (!fallback.isValid() || stored.metaType() == fallback.metaType())
        return stored;
    // A stored text that does not read as the key's type (an icon size of "big")
    // gives the registered value rather than a zero.
    if (!stored.convert(fallback.metaType()))
        return fallback;
    return stored;
}

bool Settings::isStored(const QString &key) const { return m_store->contains(key); }

QStringList Settings::storedKeys() const { return m_store->allKeys(); }

void Settings::setValue(const QString &key, const QVariant &value)
{
    m_store->setValue(key, value);
    saveSoon();
    Q_EMIT changed(key);
}

void Settings::remove(const QString &key)
{
    m_store->remove(key);
    saveSoon();
    Q_EMIT changed(key);
}

void Settings::saveSoon()
{
    // One save at a time; changes made meanwhile are saved by the next.
    if (m_isSaving) {
        m_savesAgain = true;
        return;
    }
    m_isSaving = true;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path = m_store->fileName()](const IoExecutor::Token &) {
            // The settings objects of one file in a process share its unsaved changes:
            // this one writes those made through the store.
            QSettings(path, QSettings::IniFormat).sync();
            return true;
        },
        [this](bool) {
            m_isSaving = false;
            if (std::exchange(m_savesAgain, false))
                saveSoon();
        });
}

void Settings::sync() { m_store->sync(); }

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

bool Settings::showHiddenFiles() const { return boolValue(SettingsKey::showHiddenFiles); }

void Settings::setShowHiddenFiles(bool on) { setValue(SettingsKey::showHiddenFiles, on); }

bool Settings::foldersFirst() const { return boolValue(SettingsKey::foldersFirst); }

void Settings::setFoldersFirst(bool on) { setValue(SettingsKey::foldersFirst, on); }

bool Settings::calculateFolderSizes() const { return boolValue(SettingsKey::calculateFolderSizes); }

void Settings::setCalculateFolderSizes(bool on) { setValue(SettingsKey::calculateFolderSizes, on); }

ViewMode Settings::readDefaultViewMode() const
{
    return viewModeFromRawValue(stringValue(SettingsKey::defaultViewMode)).value_or(ViewMode::List);
}

void Settings::setDefaultViewMode(ViewMode mode)
{
    setValue(SettingsKey::defaultViewMode, viewModeRawValue(mode));
}

double Settings::iconSize() const { return doubleValue(SettingsKey::iconSize); }

void Settings::setIconSize(double size) { setValue(SettingsKey::iconSize, size); }

double Settings::listIconSize() const { return doubleValue(SettingsKey::listIconSize); }

void Settings::setListIconSize(double size) { setValue(SettingsKey::listIconSize, size); }

double Settings::galleryIconSize() const { return doubleValue(SettingsKey::galleryIconSize); }

QString Settings::newWindowFolder() const { return stringValue(SettingsKey::newWindowFolder); }

void Settings::setNewWindowFolder(const QString &path)
{
    setValue(SettingsKey::newWindowFolder, path);
}

QString Settings::terminalApp() const { return stringValue(SettingsKey::terminalApp); }

void Settings::setTerminalApp(const QString &path) { setValue(SettingsKey::terminalApp, path); }

QString Settings::editorApp() const { return stringValue(SettingsKey::editorApp); }

void Settings::setEditorApp(const QString &path) { setValue(SettingsKey::editorApp, path); }

bool Settings::showPathBar() const { return boolValue(SettingsKey::showPathBar); }

void Settings::setShowPathBar(bool on) { setValue(SettingsKey::showPathBar, on); }

bool Settings::useBuiltInViewer() const { return boolValue(SettingsKey::useBuiltInViewer); }

void Settings::setUseBuiltInViewer(bool on) { setValue(SettingsKey::useBuiltInViewer, on); }

bool Settings::showStatusBar() const { return boolValue(SettingsKey::showStatusBar); }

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
