/*
 * Checks how the state of a window is saved, read back and used for the next window. A WindowState
 * goes through saveWindowState into Settings as JSON and comes back through loadWindowState;
 * decodeWindowState is also fed JSON directly, good and bad. newWindowState then combines the
 * saved look with a folder, or falls back to defaults when nothing usable is stored. Tests that
 * touch Settings create an IsolatedHome first and register the defaults before they read or write.
 */
#include "model/WindowState.h"

#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

class WindowStateTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void decode_data();
    void decode();
    void unreadableStoredState_data();
    void unreadableStoredState();
    void newWindowTakesLastLook();
    void existingFolderURL();
};

void WindowStateTest::roundTrip_data()
{
    QTest::addColumn<WindowState>("state");
    QTest::newRow("one pane") << WindowState{"/home/ann", std::nullopt, u"list"_s, true, false};
    // Quotes and backslashes have to be escaped in JSON; \xC3\xBC is a valid UTF-8 letter and must
    // survive as these two bytes.
    QTest::newRow("two panes, odd names")
        << WindowState{"/tmp/a \"quoted\" \xC3\xBC", "/tmp/b\\c", u"gallery"_s, false, true};
    QTest::newRow("unknown view mode kept as text")
        << WindowState{"/", std::nullopt, u"cover flow"_s, false, false};
    // Folders are bytes: one whose name is not UTF-8 comes back as itself, not as its
    // look-alike with U+FFFD.
    QTest::newRow("names that are not UTF-8")
        << WindowState{"/tmp/dir\xFF", "/tmp/caf\xE9/x", u"list"_s, true, true};
    // This path is valid UTF-8 and contains a literal percent sign. It must not be decoded on
    // loading, which would turn %FF into a single byte.
    QTest::newRow("a UTF-8 name that reads like a URL")
        << WindowState{"/file:%FF", std::nullopt, u"list"_s, true, true};
}

void WindowStateTest::roundTrip()
{
    QFETCH(WindowState, state);
    // Declared before Settings, so it is in place when Settings is constructed and outlives it.
    // The other tests keep the same order.
    IsolatedHome home;
    QVERIFY(home.isValid());
    {
        // The inner block destroys this object before the second one is made. With one object
        // throughout, the state could come from memory and the file would go untested.
        Settings settings;
        settings.registerDefaultSettings();
        saveWindowState(settings, state);
        const auto json = settings.dataValue(SettingsKey::savedWindowState);
        QVERIFY(json);
        const QJsonObject object = QJsonDocument::fromJson(*json).object();
        // A window with one pane leaves the member out altogether instead of writing null.
        QCOMPARE(object.contains(u"secondaryPath"_s), state.secondaryPath.has_value());
        QCOMPARE(object.value(u"showsSidebar"_s), QJsonValue(state.showsSidebar));
    }
    // Read back from the file by a new object, as at the next launch.
    Settings settings;
    settings.registerDefaultSettings();
    const std::optional<WindowState> loaded = loadWindowState(settings);
    QVERIFY(loaded);
    QCOMPARE(*loaded, state);
}

void WindowStateTest::decode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");

    QTest::newRow("complete") << QByteArray(R"({"primaryPath":"/a","viewMode":"list",
        "showsPreview":true,"showsSidebar":false})")
                              << true;
    QTest::newRow("extra members ignored") << QByteArray(R"({"primaryPath":"/a","viewMode":"list",
        "showsPreview":true,"showsSidebar":false,"zoom":3})")
                                           << true;
    // Null counts as no second pane, although saving never writes it; a second pane of a wrong
    // type, as in a row below, rejects the whole state.
    QTest::newRow("null second pane") << QByteArray(R"({"primaryPath":"/a","viewMode":"list",
        "showsPreview":true,"showsSidebar":false,"secondaryPath":null})")
                                      << true;
    QTest::newRow("no showsSidebar") << QByteArray(R"({"primaryPath":"/a","viewMode":"list",
        "showsPreview":true})") << false;
    QTest::newRow("no primaryPath") << QByteArray(R"({"viewMode":"list",
        "showsPreview":true,"showsSidebar":false})")
                                    << false;
    // Values are not converted: a flag must be a JSON boolean and a path a JSON string.
    QTest::newRow("flag as text") << QByteArray(R"({"primaryPath":"/a","viewMode":"list",
        "showsPreview":"yes","showsSidebar":false})")
                                  << false;
    QTest::newRow("path as number") << QByteArray(R"({"primaryPath":1,"viewMode":"list",
        "showsPreview":true,"showsSidebar":false})")
                                    << false;
    QTest::newRow("second pane as number") << QByteArray(R"({"primaryPath":"/a","viewMode":"list",
        "showsPreview":true,"showsSidebar":false,"secondaryPath":7})")
                                           << false;
    QTest::newRow("cut short") << QByteArray(R"({"primaryPath":"/a","viewMode":"li)") << false;
    QTest::newRow("array") << QByteArray(R"([{"primaryPath":"/a"}])") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void WindowStateTest::decode()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    const std::optional<WindowState> state = decodeWindowState(json);
    QCOMPARE(state.has_value(), valid);
    // The valid rows share these three values, so one set of checks serves them all. QCOMPARE
    // above has already returned if the state is missing.
    if (valid) {
        QCOMPARE(state->primaryPath, QByteArray("/a"));
        QCOMPARE(state->secondaryPath, std::nullopt);
        QCOMPARE(state->showsSidebar, false);
    }
}

// The two JSON rows carry "gallery" and a false showsPreview, which differ from the expected
// fallback, so a value taken over from a rejected state would show up.
void WindowStateTest::unreadableStoredState_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("JSON without showsSidebar") << QVariant(
        QByteArray(R"({"primaryPath":"/a","viewMode":"gallery","showsPreview":false})"));
    // The JSON itself is complete; it is refused because it is stored as a string instead of a
    // byte array.
    QTest::newRow("text, not data")
        << QVariant(QString::fromUtf8(R"({"primaryPath":"/a","viewMode":"gallery",
            "showsPreview":false,"showsSidebar":false})"));
    QTest::newRow("a number") << QVariant(42);
}

void WindowStateTest::unreadableStoredState()
{
    QFETCH(QVariant, stored);
    IsolatedHome home;
    QVERIFY(home.isValid());
    Settings settings;
    settings.registerDefaultSettings();
    // Columns differs from the "list" seen when nothing is set, so the fallback is shown to read
    // this setting instead of a fixed value.
    settings.setDefaultViewMode(ViewMode::Columns);
    settings.setValue(SettingsKey::savedWindowState, stored);

    QCOMPARE(loadWindowState(settings), std::nullopt);
    // The next window falls back to the default look.
    const WindowState state = newWindowState(settings);
    QCOMPARE(state,
             (WindowState{QFile::encodeName(home.home()), std::nullopt, u"columns"_s, true, true}));
}

// The steps build on each other: the first check needs settings with nothing saved, and the last
// one relies on the state saved in between.
void WindowStateTest::newWindowTakesLastLook()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    Settings settings;
    settings.registerDefaultSettings();
    const QString projects = home.home() + u"/projects"_s;
    QVERIFY(QDir().mkpath(projects));

    // Nothing saved: the folder for new windows, default look.
    QCOMPARE(newWindowState(settings),
             (WindowState{QFile::encodeName(home.home()), std::nullopt, u"list"_s, true, true}));

    saveWindowState(settings, WindowState{"/srv", "/opt", u"gallery"_s, true, false});
    // The view mode and flags come from the saved state, but its folders do not: "/srv" gives way
    // to the folder asked for, and the second pane "/opt" is dropped.
    QCOMPARE(newWindowState(settings, QUrl::fromLocalFile(projects)),
             (WindowState{QFile::encodeName(projects), std::nullopt, u"gallery"_s, true, false}));
    // With no folder argument the setting decides, and its leading ~ stands for the home folder,
    // so this must equal the path created above.
    settings.setNewWindowFolder(u"~/projects"_s);
    QCOMPARE(newWindowState(settings).primaryPath, QFile::encodeName(projects));
}

void WindowStateTest::existingFolderURL()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Vorel::Test::writeFile(dir.filePath(u"file.txt"_s), "x"));
    // Qualified because the slot of the same name hides the function here.
    QCOMPARE(Vorel::existingFolderURL(dir.path()), QUrl::fromLocalFile(dir.path()));
    QCOMPARE(Vorel::existingFolderURL(dir.filePath(u"file.txt"_s)), std::nullopt);
    QCOMPARE(Vorel::existingFolderURL(dir.filePath(u"missing"_s)), std::nullopt);
    // An empty path gives no folder; it is not taken for the current directory.
    QCOMPARE(Vorel::existingFolderURL(QString()), std::nullopt);
}

QTEST_GUILESS_MAIN(WindowStateTest)
#include "WindowStateTest.moc"
