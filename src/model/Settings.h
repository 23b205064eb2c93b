#pragma once

#include "model/SettingsFile.h"
#include "model/ViewMode.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

namespace Vorel {

// "~" and "~/…" become the home folder, "~name/…" that user's home folder; a user
// that does not exist leaves the text as it is, like the shell does.
QString expandTilde(const QString &path);

// The typed settings, each declared here once: the type its getter gives, its key in
// the file, its getter and its setter, and the default registered at launch. The
// terminal and the editor register none here: theirs are the first installed, looked
// for on a worker.
#define VOREL_TYPED_SETTINGS(KEY)                                                                  \
    KEY(bool, showHiddenFiles, showHiddenFiles, setShowHiddenFiles, false)                         \
    KEY(bool, foldersFirst, foldersFirst, setFoldersFirst, true)                                   \
    KEY(bool, calculateFolderSizes, calculateFolderSizes, setCalculateFolderSizes, true)           \
    /* Stored as the mode's text; `list` when the text is none of the four. */                     \
    KEY(ViewMode, defaultViewMode, readDefaultViewMode, setDefaultViewMode, ViewMode::List)        \
    KEY(double, iconSize, iconSize, setIconSize, 96.0)                                             \
    KEY(double, listIconSize, listIconSize, setListIconSize, 16.0)                                 \
    KEY(double, galleryIconSize, galleryIconSize, setGalleryIconSize, 64.0)                        \
    /* As stored, tilde and all. */                                                                \
    KEY(QString, newWindowFolder, newWindowFolder, setNewWindowFolder, QDir::homePath())           \
    /* A desktop entry or an executable's path. */                                                 \
    KEY(QString, terminalApp, terminalApp, setTerminalApp, std::nullopt)                           \
    /* Empty: none chosen. */                                                                      \
    KEY(QString, editorApp, editorApp, setEditorApp, std::nullopt)                                 \
    KEY(bool, showPathBar, showPathBar, setShowPathBar, true)                                      \
    KEY(bool, useBuiltInViewer, useBuiltInViewer, setUseBuiltInViewer, true)                       \
    KEY(bool, showStatusBar, showStatusBar, setShowStatusBar, true)

// The keys of the settings file: the typed settings', then the others'.
namespace SettingsKey {
#define VOREL_SETTING_KEY(Type, key, getter, setter, fallback)                                     \
    inline constexpr QLatin1StringView key{#key};
VOREL_TYPED_SETTINGS(VOREL_SETTING_KEY)
#undef VOREL_SETTING_KEY

inline constexpr QLatin1StringView savedWindowState{"savedWindowState"};
} // namespace SettingsKey

// How a typed setting is kept in the file: `stored` gives what is written, `read` the
// typed value of what is read (the registered default when nothing is stored).
template <typename T> struct SettingType;
template <> struct SettingType<bool>
{
    static QVariant stored(bool on) { return on; }
    static bool read(const QVariant &value) { return value.toBool(); }
};
template <> struct SettingType<double>
{
    static QVariant stored(double number) { return number; }
    static double read(const QVariant &value) { return value.toDouble(); }
};
template <> struct SettingType<QString>
{
    static QVariant stored(const QString &text) { return text; }
    static QString read(const QVariant &value) { return value.toString(); }
};
template <> struct SettingType<ViewMode>
{
    static QVariant stored(ViewMode mode) { return viewModeRawValue(mode); }
    static ViewMode read(const QVariant &value)
    {
        return viewModeFromRawValue(value.toString()).value_or(ViewMode::List);
    }
};

// An application that may be installed: found by its desktop entry in the XDG data
// folders' "applications", else by its executable on PATH. Either may be empty.
struct AppCandidate
{
    QString desktopId;  // "kitty.desktop"
    QString executable; // "kitty"
};

// Terminals and code editors, in the order they are preferred.
QList<AppCandidate> terminalCandidates();
QList<AppCandidate> editorCandidates();

// Used when no terminal candidate is installed; it may not exist either, in which
// case `appURLFromDefaults` gives none and Open in Terminal beeps.
inline constexpr QLatin1StringView fallbackTerminal{"/usr/bin/xterm"};

// The full path of the first candidate installed: its desktop entry file when it has
// one, else its executable. An opener runs the entry's Exec line or the executable.
std::optional<QString> firstInstalledApp(const QList<AppCandidate> &candidates);

// The terminal and editor the defaults name: the first of each installed, else the
// fallback terminal and no editor. Blocking (file-system lookups).
struct InstalledApps
{
    QString terminal;
    QString editor;
};
InstalledApps installedApps();

// The user's settings: one INI file per settings domain, $XDG_CONFIG_HOME/<domain>.conf,
// over defaults registered in memory that are never written. Lives on the main thread;
// the app object owns the one instance, tests build their own.
class Settings final : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView applicationDomain{"app.vorel.Vorel"};
    static constexpr QLatin1StringView formerDomain{"com.hollowmere.files"};

    // Opens the file of `domain` as $XDG_CONFIG_HOME is at this moment.
    explicit Settings(QObject *parent = nullptr);
    explicit Settings(const QString &domain, QObject *parent = nullptr);
    ~Settings() override; // writes pending changes

    static QString domainFilePath(const QString &domain);
    QString domain() const { return m_domain; }
    QString filePath() const;

    // Once at launch, before any window: migration, then the thirteen defaults.
    void registerDefaultSettings();
    // Copies every key of the former domain, unchanged, when this domain holds none.
    // True when something was copied.
    bool migrateLegacyDefaults();

    // The stored value, else the registered default, else an invalid QVariant. INI
    // keeps only text, so a stored value is converted to the type of its default.
    QVariant value(const QString &key) const;
    bool isStored(const QString &key) const;
    QStringList storedKeys() const;
    // What `setValue` does with a value the settings hold already.
    enum class Unchanged
    {
        Ignored,   // nothing: no save, no `changed`
        Announced, // `changed` only, for a command the user sees answered either way
    };
    // Both emit `changed(key)` and save, unless the settings hold that already: the same
    // value (one the file holds when writing it would read back the same), or no key at or
    // under `key` for a removal. After `remove` the registered default shows again.
    void
    setValue(const QString &key, const QVariant &value, Unchanged unchanged = Unchanged::Ignored);
    void remove(const QString &key);
    // Saves what is not saved yet, here and now (a save under way that has not
    // written yet gives way to this one). The destructor does the same.
    void sync();

    bool boolValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    QString stringValue(const QString &key) const;
    QStringList stringListValue(const QString &key) const;
    // None unless the stored value is a byte array (a "data value").
    std::optional<QByteArray> dataValue(const QString &key) const;

    // A getter and a setter for each typed setting: `showHiddenFiles()` and
    // `setShowHiddenFiles(bool)`, and so on down the table.
#define VOREL_SETTING_ACCESSORS(Type, key, getter, setter, fallback)                               \
    Type getter() const { return SettingType<Type>::read(value(SettingsKey::key)); }               \
    void setter(const Type &typed) { setValue(SettingsKey::key, SettingType<Type>::stored(typed)); }
    VOREL_TYPED_SETTINGS(VOREL_SETTING_ACCESSORS)
#undef VOREL_SETTING_ACCESSORS

    // "newWindowFolder" with a leading tilde expanded, when it is an absolute path
    // naming a folder; otherwise the home folder.
    QUrl folderForNewWindow() const;
    // The same without looking at the disk (the folder may sit on a dead mount): the
    // stored absolute path, tilde expanded, or none.
    QUrl storedFolderForNewWindow() const;
    // The application stored under `key` when the text is not empty and names
    // something that exists.
    std::optional<QUrl> appURLFromDefaults(const QString &key) const;

Q_SIGNALS:
    // A key was written or removed through this object, or a value it held already
    // was set again as `Unchanged::Announced`.
    void changed(const QString &key);

private:
    // The value written or read for `key`, none when it holds none.
    std::optional<QVariant> storedValue(const QString &key) const;
    // Whether `value` is what `key` holds now, saved or not.
    bool holds(const QString &key, const QVariant &value) const;
    // Whether `key`, or a key under it, holds a value.
    bool holdsAnythingAt(const QString &key) const;
    void record(const QString &key, const std::optional<QVariant> &value);
    // Writes the unsaved changes to the file from a worker.
    void saveSoon();
    // The registered default of `key`.
    QVariant defaultValue(const QString &key) const;
    void addAppDefaults(const InstalledApps &apps) const;

    QString m_domain;
    // The file as it was read when this object was made. It is never written: its
    // QSettings objects in this process share one lock, which a save through any of them
    // holds for the whole write and flush, so the window's reads would wait for the disk.
    std::unique_ptr<QSettings> m_store;
    // What the objects of one file in this process share, as the QSettings objects of
    // one file share their unsaved changes: the changes, and their saving.
    struct SharedFile;
    std::shared_ptr<SharedFile> m_file;
    // Mutable: the installed terminal and editor, looked for on a worker once the
    // defaults are registered, join them when found; a read of either before then looks
    // for them itself (see `defaultValue`).
    mutable QHash<QString, QVariant> m_defaults;
    mutable bool m_awaitsAppDefaults = false;
};

} // namespace Vorel
