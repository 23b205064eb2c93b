#include "model/Settings.h"

#include "platform/IoExecutor.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::readFile;
using Vorel::Test::IsolatedHome;
using Vorel::Test::makeExecutable;
using Vorel::Test::writeFile;

namespace {

// Holds the saves of a settings file at its lock file, after a save has begun and before
// it has written anything: the lock file is a pipe, which a save finding it taken opens
// to read who holds it, and waits there until the pipe goes.
class LockFileGate final
{
public:
    explicit LockFileGate(const QString &settingsPath)
        : m_path(QFile::encodeName(settingsPath + u".lock"_s))
        , m_isMade(::mkfifo(m_path.constData(), 0600) == 0)
    {
    }
    ~LockFileGate() { release(); }
    LockFileGate(const LockFileGate &) = delete;
    LockFileGate &operator=(const LockFileGate &) = delete;

    bool isMade() const { return m_isMade; }
    // Whether a save waits at the gate: it has the pipe open for reading.
    bool hasWaiter()
    {
        if (m_writer.load() < 0)
            m_writer.store(::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        return m_writer.load() >= 0;
    }
    // Lets the saves through; from any thread.
    void release()
    {
        if (m_isMade)
            ::unlink(m_path.constData());
        if (const int writer = m_writer.exchange(-1); writer >= 0)
            ::close(writer);
    }

private:
    QByteArray m_path;
    bool m_isMade;
    std::atomic<int> m_writer{-1};
};

// `operations` applied to `settings`: pairs of a key and a value, an invalid value for
// a removal.
template <typename Store> void apply(Store &settings, const QVariantList &operations)
{
    for (const QVariant &operation : operations) {
        const QVariantList pair = operation.toList();
        if (pair.at(1).isValid())
            settings.setValue(pair.at(0).toString(), pair.at(1));
        else
            settings.remove(pair.at(0).toString());
    }
}

// What QSettings itself makes of `initial` (null: no file) with `operations` applied.
QByteArray
writtenByQSettings(const QString &path, const QByteArray &initial, const QVariantList &operations)
{
    if (!initial.isNull() && !writeFile(path, initial))
        return {};
    {
        QSettings reference(path, QSettings::IniFormat);
        apply(reference, operations);
    }
    return readFile(path);
}

void waitForSaves()
{
    // The saves' ends, with their reports, are queued on the main thread.
    QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Metadata, 20000));
    QCoreApplication::processEvents();
}

} // namespace

class SettingsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileFollowsConfigHome();
    void changesReachTheFileUnasked();
    void readsDoNotWaitForASave();
    void savedAsQSettingsWrites_data();
    void savedAsQSettingsWrites();
    void lastChangesSavedWhenSettingsGo();
    void symbolicLink_data();
    void symbolicLink();
    void registeredDefaults();
    void storedValuesWinAndKeepTheirTypes();
    void changedSignal();
    void migration_data();
    void migration();
    void migrationHappensOnce();
    void installedApps_data();
    void installedApps();
    void folderForNewWindow_data();
    void folderForNewWindow();
    void appURLFromDefaults();
    void defaultViewMode_data();
    void defaultViewMode();
};

void SettingsTest::fileFollowsConfigHome()
{
    // The path is looked up when each object is made, never cached from an earlier one.
    for (int round = 0; round < 2; ++round) {
        IsolatedHome home;
        QVERIFY(home.isValid());
        Settings settings;
        QCOMPARE(settings.filePath(), home.configHome() + u"/app.vorel.Vorel.conf"_s);
        settings.setShowPathBar(false);
        settings.sync();
        QVERIFY(QFile::exists(settings.filePath()));
    }
}

// A change reaches the file without a sync, saved from a worker, also changes made while
// a save is under way; a second object on the file reads them back.
void SettingsTest::changesReachTheFileUnasked()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    Settings settings;
    settings.setShowPathBar(false);
    for (int i = 0; i < 20; ++i)
        settings.setIconSize(32.0 + i);
    settings.remove(SettingsKey::showPathBar);
    settings.setUseBuiltInViewer(false);
    QTRY_VERIFY(readFile(settings.filePath()).contains("iconSize=51"));
    QTRY_VERIFY(readFile(settings.filePath()).contains("useBuiltInViewer=false"));
    QVERIFY(!readFile(settings.filePath()).contains("showPathBar"));
    const QSettings other(settings.filePath(), QSettings::IniFormat);
    QCOMPARE(other.value(SettingsKey::iconSize).toDouble(), 51.0);
}

// The window's reads never wait for a save's disk work: a save held at the settings
// file's lock leaves every read and change answered, and changes made meanwhile are
// saved by the next save.
void SettingsTest::readsDoNotWaitForASave()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    Settings settings;
    settings.registerDefaultSettings();
    LockFileGate gate(settings.filePath());
    QVERIFY(gate.isMade());

    settings.setIconSize(48.0);
    QTRY_VERIFY(gate.hasWaiter());
    // A read that does wait for the save would wait for ever (the gate is this
    // thread's): let the save through after a while, for the checks below to fail.
    std::promise<void> readsAnswered;
    std::thread watchdog([&gate, answered = readsAnswered.get_future()] {
        if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            gate.release();
    });
    QCOMPARE(settings.iconSize(), 48.0);
    QCOMPARE(settings.terminalApp(), QString(fallbackTerminal));
    settings.setShowPathBar(false);
    settings.remove(SettingsKey::iconSize);
    QCOMPARE(settings.showPathBar(), false);
    QCOMPARE(settings.iconSize(), 96.0);
    readsAnswered.set_value();
    watchdog.join();
    QVERIFY(!QFile::exists(settings.filePath())); // the save was still held

    gate.release();
    QTRY_VERIFY(readFile(settings.filePath()).contains("showPathBar=false"));
    waitForSaves();
    QVERIFY(!readFile(settings.filePath()).contains("iconSize"));
}

void SettingsTest::savedAsQSettingsWrites_data()
{
    QTest::addColumn<QByteArray>("initial");      // null: no file
    QTest::addColumn<QVariantList>("operations"); // key and value; no value: removed

    const auto set = [](const QString &key, const QVariant &value) {
        return QVariant(QVariantList{key, value});
    };
    const auto removal = [](const QString &key) { return QVariant(QVariantList{key, QVariant()}); };
    const QByteArray existing = "[General]\n"
                                "showHiddenFiles=true\n"
                                "; a comment\n"
                                "unknownKey=\"kept, as it is\"\n"
                                "\n"
                                "[ListColumns]\n"
                                "width=120\n"
                                "name=240\n";

    QTest::newRow("every kind of value, no file yet")
        << QByteArray()
        << QVariantList{set(u"showPathBar"_s, false),
                        set(u"iconSize"_s, 48.5),
                        set(u"count"_s, 7),
                        set(u"newWindowFolder"_s, u"~/naïve, \"quoted\" = folder"_s),
                        set(u"empty"_s, QString()),
                        set(u"favorites"_s, QStringList{u"/a"_s, u"/b, c"_s}),
                        set(u"savedWindowState"_s, QByteArray("\0\x01\n[x]=y\xff", 9)),
                        set(u"frame"_s, QRect(10, 20, 300, 400)),
                        set(u"ListColumns/width"_s, 80),
                        set(u"with space/and=sign"_s, u"x"_s)};
    QTest::newRow("merged into the file there")
        << existing
        << QVariantList{set(u"showHiddenFiles"_s, false), set(u"ListColumns/size"_s, 60)};
    QTest::newRow("a removal takes the keys under it")
        << existing << QVariantList{removal(u"ListColumns"_s), removal(u"showHiddenFiles"_s)};
    QTest::newRow("removed, then set again")
        << existing
        << QVariantList{removal(u"ListColumns"_s), set(u"ListColumns/width"_s, 90),
                        removal(u"unknownKey"_s), set(u"unknownKey"_s, u"new"_s)};
    QTest::newRow("set, then removed with its group")
        << existing << QVariantList{set(u"ListColumns/size"_s, 60), removal(u"ListColumns"_s)};
    QTest::newRow("lines QSettings does not read")
        << QByteArray("[General\n=x\nkey=1\n") << QVariantList{set(u"other"_s, 2)};
}

// The file after the saves, and after the last save when the object goes, is byte for
// byte what QSettings writes for the same changes to the same file.
void SettingsTest::savedAsQSettingsWrites()
{
    QFETCH(QByteArray, initial);
    QFETCH(QVariantList, operations);

    IsolatedHome home;
    QVERIFY(home.isValid());
    const QByteArray expected =
        writtenByQSettings(home.filePath(u"reference.conf"_s), initial, operations);
    QVERIFY(!expected.isEmpty());
    const QString path = Settings::domainFilePath(Settings::applicationDomain);
    if (!initial.isNull())
        QVERIFY(writeFile(path, initial));
    {
        Settings settings;
        apply(settings, operations);
        QTRY_COMPARE(readFile(path), expected);
        // And so it reads back.
        for (const QVariant &operation : operations) {
            const QString key = operation.toList().at(0).toString();
            QCOMPARE(
                settings.isStored(key),
                QSettings(home.filePath(u"reference.conf"_s), QSettings::IniFormat).contains(key));
        }
        waitForSaves();
    }
    QCOMPARE(readFile(path), expected);
    Settings again;
    const QSettings reference(home.filePath(u"reference.conf"_s), QSettings::IniFormat);
    QCOMPARE(again.storedKeys(), reference.allKeys());
    for (const QString &key : reference.allKeys())
        QCOMPARE(again.value(key), reference.value(key));
}

// What is not saved when the object goes is saved then, and a save that had not
// written by then, of older values, never puts them back afterwards.
void SettingsTest::lastChangesSavedWhenSettingsGo()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    auto started = std::make_shared<QSemaphore>();
    auto resume = std::make_shared<QSemaphore>();
    IoExecutor::shared().setInterposer(
        [started, resume](IoExecutor::Lane lane, const IoExecutor::Token &) {
            if (lane != IoExecutor::Lane::Metadata)
                return;
            started->release();
            resume->acquire();
        });
    const auto letGo = qScopeGuard([resume] {
        IoExecutor::shared().setInterposer({});
        resume->release(1000);
    });
    QString path;
    {
        Settings settings;
        path = settings.filePath();
        settings.setIconSize(32.0);
        QVERIFY(started->tryAcquire(1, 20000)); // that save is held before it writes
        settings.setIconSize(40.0);
        settings.setShowPathBar(false);
        settings.setValue(u"ListColumns/width"_s, 80);
        settings.remove(u"ListColumns"_s);
    }
    IoExecutor::shared().setInterposer({});
    const QByteArray expected = writtenByQSettings(
        home.filePath(u"reference.conf"_s), QByteArray(),
        {QVariantList{SettingsKey::iconSize, 40.0}, QVariantList{SettingsKey::showPathBar, false}});
    QCOMPARE(readFile(path), expected);
    resume->release(1000);
    waitForSaves();
    QCOMPARE(readFile(path), expected);
}

void SettingsTest::symbolicLink_data()
{
    QTest::addColumn<QString>("link"); // "start": made before the object, "swapped": after a save
    QTest::addColumn<bool>("leadsToFile"); // false: to nothing
    QTest::addColumn<bool>("followed");

    // As QSettings does, the file a link made by the user leads to is written and the
    // link kept; a link that was not there at the last save is never written through.
    QTest::newRow("link made before the start") << u"start"_s << true << true;
    QTest::newRow("link to nothing") << u"start"_s << false << false;
    QTest::newRow("link swapped in after a save") << u"swapped"_s << true << false;
}

void SettingsTest::symbolicLink()
{
    QFETCH(QString, link);
    QFETCH(bool, leadsToFile);
    QFETCH(bool, followed);

    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString path = Settings::domainFilePath(Settings::applicationDomain);
    const QString target = home.filePath(leadsToFile ? u"dotfiles/vorel.conf"_s : u"gone.conf"_s);
    const QByteArray original = "[General]\nkept=1\n";
    if (leadsToFile)
        QVERIFY(writeFile(target, original));
    if (link == u"start"_s)
        QVERIFY(QFile::link(target, path));

    {
        Settings settings;
        if (link == u"swapped"_s) {
            settings.setShowPathBar(false);
            waitForSaves();
            QVERIFY(readFile(path).contains("showPathBar=false"));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(target, path));
        }
        if (!followed) {
            // The save that is refused and the last one, when the object goes, say so.
            const QRegularExpression refused(u"not saved.*is a link"_s);
            QTest::ignoreMessage(QtWarningMsg, refused);
            QTest::ignoreMessage(QtWarningMsg, refused);
        }
        settings.setIconSize(48.0);
        waitForSaves();
        QCOMPARE(settings.iconSize(), 48.0);
    }

    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).symLinkTarget(), target);
    if (!leadsToFile) {
        QVERIFY(!QFile::exists(target));
    } else if (followed) {
        QVERIFY(readFile(target).contains("kept=1"));
        QVERIFY(readFile(target).contains("iconSize=48"));
    } else {
        QCOMPARE(readFile(target), original);
    }
}

void SettingsTest::registeredDefaults()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    Settings settings;
    settings.registerDefaultSettings();

    QCOMPARE(settings.showHiddenFiles(), false);
    QCOMPARE(settings.foldersFirst(), true);
    QCOMPARE(settings.calculateFolderSizes(), true);
    QCOMPARE(settings.stringValue(SettingsKey::defaultViewMode), u"list"_s);
    QCOMPARE(settings.iconSize(), 96.0);
    QCOMPARE(settings.listIconSize(), 16.0);
    QCOMPARE(settings.galleryIconSize(), 64.0);
    QCOMPARE(settings.newWindowFolder(), home.home());
    QCOMPARE(settings.terminalApp(), QString(fallbackTerminal)); // nothing on PATH
    QCOMPARE(settings.editorApp(), QString());
    QCOMPARE(settings.showPathBar(), true);
    QCOMPARE(settings.useBuiltInViewer(), true);
    QCOMPARE(settings.showStatusBar(), true);

    // Registered values are never written: the file holds nothing.
    settings.sync();
    QVERIFY(settings.storedKeys().isEmpty());
    QVERIFY(!readFile(settings.filePath()).contains("showPathBar"));
}

void SettingsTest::storedValuesWinAndKeepTheirTypes()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    {
        Settings settings;
        settings.registerDefaultSettings();
        settings.setShowHiddenFiles(true);
        settings.setFoldersFirst(false);
        settings.setIconSize(48.5);
        settings.setDefaultViewMode(ViewMode::Columns);
        settings.setValue(u"favorites"_s, QStringList{u"/a"_s, u"/b, c"_s});
    }

    // A fresh object reads the INI text back as the registered types.
    Settings settings;
    settings.registerDefaultSettings();
    QCOMPARE(settings.value(SettingsKey::showHiddenFiles), QVariant(true));
    QCOMPARE(settings.value(SettingsKey::foldersFirst), QVariant(false));
    QCOMPARE(settings.value(SettingsKey::iconSize), QVariant(48.5));
    QCOMPARE(settings.readDefaultViewMode(), ViewMode::Columns);
    QCOMPARE(settings.stringListValue(u"favorites"_s), (QStringList{u"/a"_s, u"/b, c"_s}));

    // A text that is not of the key's type reads as the registered value.
    settings.setValue(SettingsKey::galleryIconSize, u"big"_s);
    QCOMPARE(settings.galleryIconSize(), 64.0);

    settings.remove(SettingsKey::showHiddenFiles);
    QVERIFY(!settings.isStored(SettingsKey::showHiddenFiles));
    QCOMPARE(settings.showHiddenFiles(), false);
}

void SettingsTest::changedSignal()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    Settings settings;
    settings.registerDefaultSettings();
    QSignalSpy spy(&settings, &Settings::changed);

    settings.setShowHiddenFiles(true);
    settings.setValue(u"recentFolders"_s, QStringList{u"/tmp"_s});
    settings.remove(SettingsKey::showHiddenFiles);

    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toString(), u"showHiddenFiles"_s);
    QCOMPARE(spy.at(1).at(0).toString(), u"recentFolders"_s);
    QCOMPARE(spy.at(2).at(0).toString(), u"showHiddenFiles"_s);
}

void SettingsTest::migration_data()
{
    QTest::addColumn<QByteArray>("former"); // null: no former file
    QTest::addColumn<QByteArray>("ours");   // null: no file of our own
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("copied");

    const QByteArray former = "[General]\n"
                              "showHiddenFiles=true\n"
                              "unknownKey=kept\n"
                              "favorites=/a, /b\n"
                              "\n"
                              "[ListColumns]\n"
                              "width=120\n";
    const QString ours = Settings::applicationDomain;
    QTest::newRow("former settings move over") << former << QByteArray() << ours << true;
    QTest::newRow("our file exists but is empty") << former << QByteArray("") << ours << true;
    QTest::newRow("ours already hold a key")
        << former << QByteArray("[General]\nshowPathBar=false\n") << ours << false;
    QTest::newRow("former file is empty") << QByteArray("") << QByteArray() << ours << false;
    QTest::newRow("no former file") << QByteArray() << QByteArray() << ours << false;
    QTest::newRow("running as the former domain")
        << former << QByteArray() << QString(Settings::formerDomain) << false;
}

void SettingsTest::migration()
{
    QFETCH(QByteArray, former);
    QFETCH(QByteArray, ours);
    QFETCH(QString, domain);
    QFETCH(bool, copied);

    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString formerPath = Settings::domainFilePath(Settings::formerDomain);
    if (!former.isNull())
        QVERIFY(writeFile(formerPath, former));
    if (!ours.isNull())
        QVERIFY(writeFile(Settings::domainFilePath(Settings::applicationDomain), ours));

    Settings settings(domain);
    settings.registerDefaultSettings();

    if (domain == Settings::formerDomain) {
        // Its own file is the former one, read as it is.
        QCOMPARE(settings.stringValue(u"unknownKey"_s), u"kept"_s);
        return;
    }
    QCOMPARE(settings.isStored(u"unknownKey"_s), copied);
    if (copied) {
        QCOMPARE(settings.showHiddenFiles(), true);
        QCOMPARE(settings.stringValue(u"unknownKey"_s), u"kept"_s);
        QCOMPARE(settings.stringListValue(u"favorites"_s), (QStringList{u"/a"_s, u"/b"_s}));
        QCOMPARE(settings.value(u"ListColumns/width"_s).toInt(), 120);
        // And it is on disk, not only in memory.
        QVERIFY(readFile(settings.filePath()).contains("unknownKey=kept"));
    } else {
        QCOMPARE(settings.showHiddenFiles(), false);
    }
    if (!former.isNull())
        QCOMPARE(readFile(formerPath), former); // the former file is never touched
}

void SettingsTest::migrationHappensOnce()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString formerPath = Settings::domainFilePath(Settings::formerDomain);
    QVERIFY(writeFile(formerPath, "[General]\nlastServer=alpha\n"));
    {
        Settings settings;
        settings.registerDefaultSettings();
        QCOMPARE(settings.stringValue(u"lastServer"_s), u"alpha"_s);
    }
    QVERIFY(writeFile(formerPath, "[General]\nlastServer=beta\nshowHiddenFiles=true\n"));
    Settings settings;
    QVERIFY(!settings.migrateLegacyDefaults());
    settings.registerDefaultSettings();
    QCOMPARE(settings.stringValue(u"lastServer"_s), u"alpha"_s);
    QCOMPARE(settings.showHiddenFiles(), false);
}

void SettingsTest::installedApps_data()
{
    // Paths relative to the isolated home; "x:" marks an executable file.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("terminal"); // empty: the fallback
    QTest::addColumn<QString>("editor");

    QTest::newRow("nothing installed") << QStringList() << QString() << QString();
    QTest::newRow("desktop entry in the data dirs")
        << QStringList{u"share/applications/kitty.desktop"_s}
        << u"share/applications/kitty.desktop"_s << QString();
    QTest::newRow("desktop entry in the user's data home")
        << QStringList{u"data/applications/code.desktop"_s} << QString()
        << u"data/applications/code.desktop"_s;
    QTest::newRow("executable on PATH") << QStringList{u"x:bin/alacritty"_s, u"x:bin/kate"_s}
                                        << u"bin/alacritty"_s << u"bin/kate"_s;
    QTest::newRow("earlier candidate wins over kind")
        << QStringList{u"share/applications/kitty.desktop"_s, u"x:bin/ghostty"_s, u"x:bin/subl"_s,
                       u"share/applications/cursor.desktop"_s}
        << u"bin/ghostty"_s << u"share/applications/cursor.desktop"_s;
    QTest::newRow("file on PATH that is not executable")
        << QStringList{u"bin/wezterm"_s} << QString() << QString();
}

void SettingsTest::installedApps()
{
    QFETCH(QStringList, files);
    QFETCH(QString, terminal);
    QFETCH(QString, editor);

    IsolatedHome home;
    QVERIFY(home.isValid());
    for (QString file : files) {
        if (file.startsWith(u"x:"_s))
            QVERIFY(makeExecutable(home.filePath(file.mid(2))));
        else
            QVERIFY(writeFile(home.filePath(file), "[Desktop Entry]\nType=Application\n"));
    }

    Settings settings;
    settings.registerDefaultSettings();
    QCOMPARE(settings.terminalApp(),
             terminal.isEmpty() ? QString(fallbackTerminal) : home.filePath(terminal));
    QCOMPARE(settings.editorApp(), editor.isEmpty() ? QString() : home.filePath(editor));
    if (!editor.isEmpty())
        QCOMPARE(settings.appURLFromDefaults(SettingsKey::editorApp),
                 QUrl::fromLocalFile(home.filePath(editor)));
    else
        QCOMPARE(settings.appURLFromDefaults(SettingsKey::editorApp), std::nullopt);
}

void SettingsTest::folderForNewWindow_data()
{
    QTest::addColumn<QString>("stored");   // null: not set; "HOME" is replaced by the home path
    QTest::addColumn<QString>("expected"); // relative to the home folder

    QTest::newRow("registered: home") << QString() << QString();
    QTest::newRow("tilde folder") << u"~/projects"_s << u"projects"_s;
    QTest::newRow("tilde alone") << u"~"_s << QString();
    QTest::newRow("absolute folder") << u"HOME/projects/vorel"_s << u"projects/vorel"_s;
    QTest::newRow("a file") << u"~/notes.txt"_s << QString();
    QTest::newRow("deleted folder") << u"~/gone"_s << QString();
    QTest::newRow("relative path") << u"projects"_s << QString();
    QTest::newRow("empty text") << u""_s << QString();
}

void SettingsTest::folderForNewWindow()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    IsolatedHome home;
    QVERIFY(home.isValid());
    QVERIFY(QDir().mkpath(home.home() + u"/projects/vorel"_s));
    QVERIFY(writeFile(home.home() + u"/notes.txt"_s, "x"));
    // The process runs in the home folder, so a relative path would name a real folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(home.home());

    Settings settings;
    settings.registerDefaultSettings();
    if (!stored.isNull())
        settings.setNewWindowFolder(stored.replace(u"HOME"_s, home.home()));
    const QUrl folder = settings.folderForNewWindow();
    QDir::setCurrent(previous);

    const QString expectedPath = expected.isEmpty() ? home.home() : home.home() + u'/' + expected;
    QCOMPARE(folder, QUrl::fromLocalFile(expectedPath));
}

void SettingsTest::appURLFromDefaults()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString app = home.filePath(u"bin/kitty"_s);
    QVERIFY(makeExecutable(app));

    Settings settings;
    settings.registerDefaultSettings();
    settings.setTerminalApp(app);
    QCOMPARE(settings.appURLFromDefaults(SettingsKey::terminalApp), QUrl::fromLocalFile(app));
    QVERIFY(QFile::remove(app));
    QCOMPARE(settings.appURLFromDefaults(SettingsKey::terminalApp), std::nullopt);
    QCOMPARE(settings.appURLFromDefaults(u"neverWritten"_s), std::nullopt);
}

void SettingsTest::defaultViewMode_data()
{
    QTest::addColumn<QString>("stored"); // null: not set
    QTest::addColumn<ViewMode>("mode");

    QTest::newRow("registered") << QString() << ViewMode::List;
    QTest::newRow("icons") << u"icons"_s << ViewMode::Icons;
    QTest::newRow("columns") << u"columns"_s << ViewMode::Columns;
    QTest::newRow("gallery") << u"gallery"_s << ViewMode::Gallery;
    QTest::newRow("case matters") << u"Gallery"_s << ViewMode::List;
    QTest::newRow("unknown") << u"cover flow"_s << ViewMode::List;
    QTest::newRow("empty") << u""_s << ViewMode::List;
}

void SettingsTest::defaultViewMode()
{
    QFETCH(QString, stored);
    QFETCH(ViewMode, mode);

    IsolatedHome home;
    QVERIFY(home.isValid());
    Settings settings;
    settings.registerDefaultSettings();
    if (!stored.isNull())
        settings.setValue(SettingsKey::defaultViewMode, stored);
    QCOMPARE(settings.readDefaultViewMode(), mode);
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "SettingsTest.moc"
