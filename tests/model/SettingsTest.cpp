#include "model/Settings.h"

#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::readFile;
using Vorel::Test::IsolatedHome;
using Vorel::Test::makeExecutable;
using Vorel::Test::writeFile;

class SettingsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileFollowsConfigHome();
    void changesReachTheFileUnasked();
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
