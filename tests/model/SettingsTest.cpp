#include "model/Settings.h"

#include "model/RecentFolders.h"
#include "model/WindowState.h"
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
#include <optional>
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

// The file's inode and time of last change, empty when there is no file: a save, in
// place or by a rename, changes one of them.
QList<qint64> fileStamp(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {qint64(info.st_ino), qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec),
            qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec)};
}

// Counts the saves of settings files from when it is made, and holds each one before it
// writes until `resume` lets it go.
class SaveCounter final
{
public:
    SaveCounter()
    {
        IoExecutor::shared().setInterposer([started = m_started, resume = m_resume](
                                               IoExecutor::Lane lane, const IoExecutor::Token &) {
            if (lane != IoExecutor::Lane::Metadata)
                return;
            started->release();
            resume->acquire();
        });
    }
    ~SaveCounter()
    {
        IoExecutor::shared().setInterposer({});
        resume();
    }
    SaveCounter(const SaveCounter &) = delete;
    SaveCounter &operator=(const SaveCounter &) = delete;

    // Waits until a save has started and is held; false if none comes.
    bool waitForHeldSave()
    {
        if (!m_started->tryAcquire(1, 20000))
            return false;
        ++m_taken;
        return true;
    }
    void resume() { m_resume->release(1000); }
    int count() const { return m_taken + m_started->available(); }

private:
    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_resume = std::make_shared<QSemaphore>();
    int m_taken = 0;
};

void waitForSaves()
{
    // The saves' ends, with their reports, are queued on the main thread.
    QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Metadata, 20000));
    QCoreApplication::processEvents();
}

// Holds every save on its lane before it writes, until `resume` is released; lets them all
// go when it goes.
struct HeldSaves
{
    HeldSaves()
    {
        IoExecutor::shared().setInterposer(
            [started = started, resume = resume](IoExecutor::Lane lane, const IoExecutor::Token &) {
                if (lane != IoExecutor::Lane::Metadata)
                    return;
                started->release();
                resume->acquire();
            });
    }
    ~HeldSaves()
    {
        IoExecutor::shared().setInterposer({});
        resume->release(1000);
    }
    Q_DISABLE_COPY_MOVE(HeldSaves)

    std::shared_ptr<QSemaphore> started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> resume = std::make_shared<QSemaphore>();
};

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
    void saveOvertakenMakesNoFolder();
    void symbolicLink_data();
    void symbolicLink();
    void registeredDefaults();
    void storedValuesWinAndKeepTheirTypes();
    void changedSignal();
    void valueHeldAlready_data();
    void valueHeldAlready();
    void unchangedStartWritesNothing_data();
    void unchangedStartWritesNothing();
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
// A save still waiting for its turn when its settings object goes (which saves what it
// held itself) makes nothing: the folder it would have written to may be gone since,
// as a test's temporary folder is.
void SettingsTest::saveOvertakenMakesNoFolder()
{
    HeldSaves held;
    const auto &started = held.started;
    const auto &resume = held.resume;
    QString folder;
    {
        IsolatedHome home;
        QVERIFY(home.isValid());
        {
            Settings settings;
            folder = QFileInfo(settings.filePath()).absolutePath();
            settings.setIconSize(32.0);
            QVERIFY(started->tryAcquire(1, 20000)); // that save is held before it writes
        }
        QVERIFY(QFileInfo::exists(folder)); // saved as the object went
        IoExecutor::shared().setInterposer({});
    } // the temporary home is removed while the save waits
    QVERIFY(!QFileInfo::exists(folder));
    resume->release(1000);
    waitForSaves();
    QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
}

void SettingsTest::lastChangesSavedWhenSettingsGo()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    HeldSaves held;
    const auto &started = held.started;
    const auto &resume = held.resume;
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

void SettingsTest::valueHeldAlready_data()
{
    QTest::addColumn<QVariantList>("initial"); // written by QSettings before the start
    QTest::addColumn<QVariantList>("pending"); // set after the start, their save held
    QTest::addColumn<QVariant>("operation");   // a key and a value; no value: removed
    QTest::addColumn<bool>("writes");

    const auto set = [](const QString &key, const QVariant &value) {
        return QVariant(QVariantList{key, value});
    };
    const auto removal = [](const QString &key) { return QVariant(QVariantList{key, QVariant()}); };
    const QByteArray data("\0\x01\n[x]=y\xff", 9);
    const QVariantList none;

    // The file holds text: a value is held when it reads back the same once written.
    QTest::newRow("same text") << QVariantList{set(u"name"_s, u"x, y"_s)} << none
                               << set(u"name"_s, u"x, y"_s) << false;
    QTest::newRow("number stored as its text")
        << QVariantList{set(u"count"_s, 1)} << none << set(u"count"_s, 1) << false;
    QTest::newRow("number given as the stored text")
        << QVariantList{set(u"count"_s, 1)} << none << set(u"count"_s, u"1"_s) << false;
    QTest::newRow("fraction") << QVariantList{set(u"iconSize"_s, 48.5)} << none
                              << set(u"iconSize"_s, 48.5) << false;
    QTest::newRow("truth value") << QVariantList{set(u"flag"_s, true)} << none
                                 << set(u"flag"_s, true) << false;
    QTest::newRow("list of one, stored as text")
        << QVariantList{set(u"recent"_s, QStringList{u"/a, b"_s})} << none
        << set(u"recent"_s, QStringList{u"/a, b"_s}) << false;
    QTest::newRow("list") << QVariantList{set(u"recent"_s, QStringList{u"/a"_s, u"/b"_s})} << none
                          << set(u"recent"_s, QStringList{u"/a"_s, u"/b"_s}) << false;
    QTest::newRow("data value") << QVariantList{set(u"state"_s, data)} << none
                                << set(u"state"_s, data) << false;
    QTest::newRow("key in a group") << QVariantList{set(u"ListColumns/width"_s, 80)} << none
                                    << set(u"ListColumns/width"_s, 80) << false;
    QTest::newRow("removing a key that is not there")
        << QVariantList{set(u"name"_s, u"x"_s)} << none << removal(u"other"_s) << false;
    QTest::newRow("removing a key, no file") << none << none << removal(u"name"_s) << false;

    QTest::newRow("other value") << QVariantList{set(u"count"_s, 1)} << none << set(u"count"_s, 2)
                                 << true;
    QTest::newRow("same number, other text")
        << QVariantList{set(u"iconSize"_s, u"48.50"_s)} << none << set(u"iconSize"_s, 48.5) << true;
    QTest::newRow("list of one, then two")
        << QVariantList{set(u"recent"_s, QStringList{u"/a"_s})} << none
        << set(u"recent"_s, QStringList{u"/a"_s, u"/b"_s}) << true;
    QTest::newRow("text where a list of it was")
        << QVariantList{set(u"recent"_s, QStringList{u"/a"_s, u"/b"_s})} << none
        << set(u"recent"_s, u"/a, /b"_s) << true;
    QTest::newRow("key not stored yet") << none << none << set(u"name"_s, u"x"_s) << true;
    QTest::newRow("removing a stored key")
        << QVariantList{set(u"name"_s, u"x"_s)} << none << removal(u"name"_s) << true;
    QTest::newRow("removing the group of a stored key")
        << QVariantList{set(u"ListColumns/width"_s, 80)} << none << removal(u"ListColumns"_s)
        << true;

    // A change made here and not saved yet is held as it was given.
    QTest::newRow("equal to a change not saved yet")
        << QVariantList{set(u"count"_s, 1)} << QVariantList{set(u"count"_s, 2)}
        << set(u"count"_s, 2) << false;
    QTest::newRow("removing a key removed, not saved yet")
        << QVariantList{set(u"name"_s, u"x"_s)} << QVariantList{removal(u"name"_s)}
        << removal(u"name"_s) << false;
    QTest::newRow("equal to the file, not to a change not saved yet")
        << QVariantList{set(u"count"_s, 1)} << QVariantList{set(u"count"_s, 2)}
        << set(u"count"_s, 1) << true;
    QTest::newRow("a change not saved yet, of another type")
        << none << QVariantList{set(u"count"_s, 2)} << set(u"count"_s, u"2"_s) << true;
}

// A value the settings hold already, saved or not, is neither recorded, saved nor
// announced; any other is.
void SettingsTest::valueHeldAlready()
{
    QFETCH(QVariantList, initial);
    QFETCH(QVariantList, pending);
    QFETCH(QVariant, operation);
    QFETCH(bool, writes);

    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString path = Settings::domainFilePath(Settings::applicationDomain);
    // Written by QSettings to another file: one of this file in this process would keep
    // the values it wrote for the next to read, not the text they read back as.
    if (!initial.isEmpty())
        QVERIFY(writeFile(
            path, writtenByQSettings(home.filePath(u"initial.conf"_s), QByteArray(), initial)));
    const QByteArray before = readFile(path);
    const QList<qint64> stamp = fileStamp(path);

    waitForSaves(); // an earlier test's saves are none of these
    SaveCounter saves;
    Settings settings;
    apply(settings, pending);
    if (!pending.isEmpty())
        QVERIFY(saves.waitForHeldSave());
    QSignalSpy changed(&settings, &Settings::changed);
    apply(settings, {operation});
    QCOMPARE(changed.count(), writes ? 1 : 0);
    saves.resume();
    // A save that ends with changes left by the time it wrote starts the next.
    waitForSaves();
    waitForSaves();
    QCOMPARE(saves.count(), (pending.isEmpty() ? 0 : 1) + (writes ? 1 : 0));
    if (pending.isEmpty() && !writes)
        QCOMPARE(fileStamp(path), stamp);

    // Either way the file is what QSettings makes of the same changes: a value held
    // already is one QSettings would have written as it was.
    const QByteArray expected = writtenByQSettings(home.filePath(u"reference.conf"_s),
                                                   initial.isEmpty() ? QByteArray() : before,
                                                   pending + QVariantList{operation});
    QCOMPARE(readFile(path), expected);
}

void SettingsTest::unchangedStartWritesNothing_data()
{
    QTest::addColumn<QStringList>("visited"); // folders under the home, in order

    QTest::newRow("one folder: a list kept as text") << QStringList{u"a"_s};
    QTest::newRow("two folders") << QStringList{u"a"_s, u"b"_s};
}

// What a window does as it opens: it stores the folder its pane loads as the most recent
// one, and its state as it becomes the active window. A start in a fresh home writes
// both; the next start that finds them as it left them writes nothing.
void SettingsTest::unchangedStartWritesNothing()
{
    QFETCH(QStringList, visited);

    IsolatedHome home;
    QVERIFY(home.isValid());
    QList<QUrl> folders;
    for (const QString &name : visited) {
        QVERIFY(QDir().mkpath(home.filePath(name)));
        folders.append(QUrl::fromLocalFile(home.filePath(name)));
    }
    WindowState state;
    state.primaryPath = QFile::encodeName(folders.constLast().toLocalFile());
    state.viewMode = u"columns"_s;
    state.showsPreview = false;
    state.showsSidebar = true;
    const auto start = [&](Settings &settings, const QList<QUrl> &loaded) {
        for (const QUrl &folder : loaded)
            addRecentFolder(settings, folder);
        saveWindowState(settings, state);
        saveWindowState(settings, state); // the window becomes active again
    };

    const QString path = Settings::domainFilePath(Settings::applicationDomain);
    {
        Settings settings;
        settings.registerDefaultSettings();
        start(settings, folders);
        waitForSaves();
    }
    QVERIFY(readFile(path).contains("recentFolders="));
    QVERIFY(readFile(path).contains("savedWindowState="));
    const QByteArray written = readFile(path);
    const QList<qint64> stamp = fileStamp(path);

    waitForSaves(); // the first start's saves that its last one superseded
    std::optional<SaveCounter> saves;
    {
        Settings settings;
        settings.registerDefaultSettings();
        // The installed terminal and editor are looked for on the lane saves take: done
        // before the saves are counted.
        QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Metadata, 10000));
        saves.emplace();
        QSignalSpy changed(&settings, &Settings::changed);
        // The window reopens on the folder it showed last.
        start(settings, {folders.constLast()});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(loadWindowState(settings)->primaryPath, state.primaryPath);
        QCOMPARE(loadRecentFolders(settings), QList<QUrl>(folders.crbegin(), folders.crend()));
    }
    saves->resume();
    waitForSaves();
    QCOMPARE(saves->count(), 0);
    QCOMPARE(fileStamp(path), stamp);
    QCOMPARE(readFile(path), written);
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

    // Left to the worker the registration starts, the answer is the same; and it was
    // found then: removing the files afterwards changes nothing.
    Settings later;
    later.registerDefaultSettings();
    QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Metadata, 10000));
    QCoreApplication::sendPostedEvents();
    for (const QString &file : std::as_const(files))
        QVERIFY(QFile::remove(home.filePath(file.startsWith(u"x:"_s) ? file.mid(2) : file)));
    QCOMPARE(later.terminalApp(),
             terminal.isEmpty() ? QString(fallbackTerminal) : home.filePath(terminal));
    QCOMPARE(later.editorApp(), editor.isEmpty() ? QString() : home.filePath(editor));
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
