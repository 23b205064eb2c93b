/*
 * Checks how Applications picks, orders, records and starts the programs for a file type, against
 * desktop entries and mimeapps.list files in a throwaway home. Each test builds a Fixture first,
 * since it sets the XDG variables and writes the entries, then adds its own files and calls
 * Applications::create(). Listing tests compare ids in order, and editing tests compare the text
 * left in mimeapps.list. Launch tests start a recorder script, wait for its record file and
 * compare the working folder and arguments found there; where a marker file is used, its absence
 * proves that nothing in a file name or script was run.
 */
#include "desktop/Applications.h"

#include "support/IsolatedHome.h"
#include "support/SystemMimeData.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// In milliseconds. It is an upper limit: the waits poll and end as soon as the record file exists,
// so a passing run does not spend it.
constexpr int launchTimeout = 20'000;

// The extra text lands in the same group, after a complete line, so it must be whole lines ending
// in a line break. Empty text gives a valid entry that lists no types.
QByteArray entry(const QByteArray &extra)
{
    return "[Desktop Entry]\nType=Application\nName=Fixture\nExec=true %F\n" + extra;
}

// Keeps the order of the list, so comparing the result checks the ranking of the applications as
// well as which ones are there.
QStringList ids(const QList<DesktopEntry> &apps)
{
    QStringList result;
    for (const DesktopEntry &app : apps)
        result.append(app.id);
    return result;
}

// Fixture entries: the system folder holds most; the user's data folder hides one.
// "gone" is not installed (its TryExec is missing), "hidden" is deleted by the user.
struct Fixture
{
    // Declared before the environment, so it exists when the constructor takes paths from it and
    // is destroyed after the environment is.
    IsolatedHome home;
    ScopedEnvironment environment;

    Fixture()
    {
        // Puts the system's configuration folder inside the home too, so the mimeapps.list of the
        // machine running the test has no say.
        environment.set("XDG_CONFIG_DIRS", home.filePath(u"etc-xdg"_s));
        // The first name, in lower case, is the prefix of the desktop's own list: Test gives
        // test-mimeapps.list.
        environment.set("XDG_CURRENT_DESKTOP", u"Test:Other"_s);
        // The fixture's entries come first. The second folder supplies the type database, which
        // the tests need to know that text/x-c is an alias of text/x-csrc and which types are
        // parents of others.
        environment.set("XDG_DATA_DIRS", home.dataDir() + u':' + systemMimeDataDir());
        const QString system = home.dataDir() + u"/applications/"_s;
        writeFile(system + u"textedit.desktop"_s, entry("MimeType=text/plain;\n"));
        writeFile(system + u"ide.desktop"_s, entry("MimeType=text/x-c;\n")); // an alias
        writeFile(system + u"viewer.desktop"_s, entry("MimeType=image/png;text/plain;\n"));
        // Other types descend from this one, so hex is the last resort and closes the expected
        // lists below.
        writeFile(system + u"hex.desktop"_s, entry("MimeType=application/octet-stream;\n"));
        // An entry in a subfolder has the folder in its id, with a dash for the slash:
        // vendor/tool.desktop becomes vendor-tool.desktop.
        writeFile(system + u"vendor/tool.desktop"_s, entry("MimeType=text/plain;\n"));
        writeFile(system + u"gone.desktop"_s,
                  entry("TryExec=no-such-program\nMimeType=text/plain;\n"));
        writeFile(system + u"hidden.desktop"_s, entry("MimeType=text/plain;\n"));
        // The same id in the user's data folder takes precedence over the system's file, so the
        // text/plain listed there must not come through.
        writeFile(home.dataHome() + u"/applications/hidden.desktop"_s,
                  "[Desktop Entry]\nHidden=true\n");
        // Lists no types, so it can turn up only where a mimeapps.list adds it. That makes it the
        // probe for additions and removals.
        writeFile(system + u"plain.desktop"_s, entry(QByteArray()));
        // Lacks the .desktop ending and must not appear in a listing.
        writeFile(system + u"notes.txt"_s, "not an entry");
    }
};

} // namespace

class ApplicationsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listingAndDefault_data();
    void listingAndDefault();
    void specificTypeBeatsAncestorDefault();
    void setDefaultKeepsTheRestOfTheFile();
    void setDefaultRefusesWhatIsNotInstalled();
    void removeDefaultTakesOutOnlyThatApplication();
    void launchPassesNamesLiterally();
    void fieldCodesOnlyAsWholeWords_data();
    void fieldCodesOnlyAsWholeWords();
    void terminalEntriesRunInTheTerminal();
    void openNeverRunsTheFile();
};

// The expected order is: defaults, added associations, entries listing the type itself, then those
// of its parent types. Within a group of entries the ids are sorted, so text/plain alone gives
// textedit, vendor-tool, viewer, and then hex from the parent.
void ApplicationsTest::listingAndDefault_data()
{
    QTest::addColumn<QByteArray>("userList");    // $XDG_CONFIG_HOME/mimeapps.list
    QTest::addColumn<QByteArray>("desktopList"); // $XDG_CONFIG_HOME/test-mimeapps.list
    QTest::addColumn<QByteArray>("systemList");  // $XDG_CONFIG_DIRS/mimeapps.list
    QTest::addColumn<QByteArray>("dataList");    // $XDG_DATA_DIRS/applications/mimeapps.list
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("defaultId");

    const QString textedit = u"textedit.desktop"_s;
    const QString ide = u"ide.desktop"_s;
    const QString viewer = u"viewer.desktop"_s;
    const QString hex = u"hex.desktop"_s;
    const QString tool = u"vendor-tool.desktop"_s;
    const QString plain = u"plain.desktop"_s;
    // A null array, not just an empty one: writeList tells by it that the file is not to be
    // written at all.
    const QByteArray none;

    // ide matches through its alias and so stands before the three text/plain entries. With no
    // list naming a default, the first application is the default.
    QTest::newRow("entries only, then the parent types")
        << none << none << none << none << u"text/x-csrc"_s
        << QStringList{ide, textedit, tool, viewer, hex} << ide;
    // viewer is associated through the parent text/plain, which is enough for a default. It moves
    // to the front and is not repeated at its old place.
    QTest::newRow("an alias names the same type")
        << QByteArray("[Default Applications]\ntext/x-c=viewer.desktop\n") << none << none << none
        << u"text/x-csrc"_s << QStringList{viewer, ide, textedit, tool, hex} << viewer;
    // plain follows the default because it was added, textedit is gone, and vendor-tool and hex
    // keep their usual places.
    QTest::newRow("default, added and removed")
        << QByteArray("[Default Applications]\ntext/plain=viewer.desktop;\n"
                      "[Added Associations]\ntext/plain=plain.desktop;\n"
                      "[Removed Associations]\ntext/plain=textedit.desktop;\n")
        << none << none << none << u"text/plain"_s << QStringList{viewer, plain, tool, hex}
        << viewer;
    // The ids are tried from left to right: gone and hidden fall out, so the third one, textedit,
    // becomes the default.
    QTest::newRow("a default that is not installed is passed over")
        << QByteArray("[Default Applications]\ntext/plain=gone.desktop;hidden.desktop;"
                      "textedit.desktop\n")
        << none << none << none << u"text/plain"_s << QStringList{textedit, tool, viewer, hex}
        << textedit;
    // Here the first application listed is not the default. textedit is shown first because the
    // list names it, but it handles neither image/png nor a parent of it, so viewer is the
    // default.
    QTest::newRow("a default not associated with the type is passed over")
        << QByteArray("[Default Applications]\nimage/png=textedit.desktop\n") << none << none
        << none << u"image/png"_s << QStringList{textedit, viewer, hex} << viewer;
    QTest::newRow("the user's removal beats a system addition")
        << QByteArray("[Removed Associations]\ntext/plain=plain.desktop\n") << none
        << QByteArray("[Added Associations]\ntext/plain=plain.desktop\n") << none << u"text/plain"_s
        << QStringList{textedit, tool, viewer, hex} << textedit;
    // The user's list outranks the system's, so plain stays. textedit has just its own entry to
    // speak for it, and the system's removal does take that away.
    QTest::newRow("a system removal leaves the user's addition")
        << QByteArray("[Added Associations]\ntext/plain=plain.desktop\n") << none
        << QByteArray("[Removed Associations]\ntext/plain=plain.desktop;textedit.desktop\n") << none
        << u"text/plain"_s << QStringList{plain, tool, viewer, hex} << plain;
    // Both defaults count, the desktop's before the user's. plain is missing from the result
    // because additions in a desktop's own list are ignored; such a list may set defaults only.
    QTest::newRow("the desktop's own defaults come first")
        << QByteArray("[Default Applications]\ntext/plain=viewer.desktop\n")
        << QByteArray("[Default Applications]\ntext/plain=vendor-tool.desktop\n"
                      "[Added Associations]\ntext/plain=plain.desktop\n")
        << none << none << u"text/plain"_s << QStringList{tool, viewer, textedit, hex} << tool;
    // Defaults from lower lists are kept behind the higher ones rather than dropped, so viewer
    // comes second, ahead of textedit.
    QTest::newRow("system and distribution defaults, in that order")
        << none << none << QByteArray("[Default Applications]\ntext/plain=vendor-tool.desktop\n")
        << QByteArray("[Default Applications]\ntext/plain=viewer.desktop\n") << u"text/plain"_s
        << QStringList{tool, viewer, textedit, hex} << tool;
    QTest::newRow("distribution default alone")
        << none << none << none << QByteArray("[Default Applications]\ntext/plain=viewer.desktop\n")
        << u"text/plain"_s << QStringList{viewer, textedit, tool, hex} << viewer;
}

void ApplicationsTest::listingAndDefault()
{
    QFETCH(QByteArray, userList);
    QFETCH(QByteArray, desktopList);
    QFETCH(QByteArray, systemList);
    QFETCH(QByteArray, dataList);
    QFETCH(QString, mimeType);
    QFETCH(QStringList, expected);
    QFETCH(QString, defaultId);

    Fixture fixture;
    QVERIFY(fixture.home.isValid());
    // A null text counts as success without touching the disk, so a row can leave a list out and
    // still pass the checks below.
    const auto writeList = [](const QString &path, const QByteArray &text) {
        return text.isNull() || writeFile(path, text);
    };
    QVERIFY(writeList(fixture.home.configHome() + u"/mimeapps.list"_s, userList));
    QVERIFY(writeList(fixture.home.configHome() + u"/test-mimeapps.list"_s, desktopList));
    QVERIFY(writeList(fixture.home.filePath(u"etc-xdg/mimeapps.list"_s), systemList));
    QVERIFY(writeList(fixture.home.dataDir() + u"/applications/mimeapps.list"_s, dataList));

    const auto applications = Applications::create();
    QCOMPARE(ids(applications->applicationsForMimeType(mimeType)), expected);
    const auto app = applications->defaultApplication(mimeType);
    // Must come before the id is read: a failed check returns from the test, so an absent default
    // is not dereferenced.
    QVERIFY(app);
    QCOMPARE(app->id, defaultId);
}

void ApplicationsTest::specificTypeBeatsAncestorDefault()
{
    // Every type descends from application/octet-stream; a default set there (a hex
    // editor) must not take over files that have applications of their own.
    Fixture fixture;
    QVERIFY(writeFile(fixture.home.configHome() + u"/mimeapps.list"_s,
                      "[Default Applications]\napplication/octet-stream=hex.desktop\n"));
    const auto applications = Applications::create();
    // viewer lists image/png itself, and that nearer match outweighs the explicit default of the
    // ancestor type.
    QCOMPARE(applications->defaultApplication(u"image/png"_s)->id, u"viewer.desktop"_s);
    // Nothing in the fixture lists this type, so the search goes up to application/octet-stream
    // and finds the default there.
    QCOMPARE(applications->defaultApplication(u"application/x-zerosize"_s)->id, u"hex.desktop"_s);

    const QString file = fixture.home.filePath(u"main.c"_s);
    QVERIFY(writeFile(file, "int main(void) { return 0; }\n"));
    // The file's type, C source, is text/x-csrc, which ide lists under its alias.
    QCOMPARE(applications->defaultApplicationForFile(QUrl::fromLocalFile(file))->id,
             u"ide.desktop"_s);
    // A lookup by id follows the same rules as the listings: not installed or deleted means no
    // entry, and the folder's dash form is the id to ask for.
    QVERIFY(!applications->application(u"gone.desktop"_s));
    QVERIFY(!applications->application(u"hidden.desktop"_s));
    QVERIFY(applications->application(u"vendor-tool.desktop"_s));
}

void ApplicationsTest::setDefaultKeepsTheRestOfTheFile()
{
    Fixture fixture;
    const QString path = fixture.home.configHome() + u"/mimeapps.list"_s;
    // plain starts out as removed, and an unrelated comment, type and group surround the lines to
    // be edited, to show what an edit leaves alone.
    QVERIFY(writeFile(path, "# kept\n"
                            "[Default Applications]\n"
                            "image/png=viewer.desktop;\n"
                            "text/plain=textedit.desktop;\n"
                            "\n"
                            "[Removed Associations]\n"
                            "text/plain=plain.desktop;\n"
                            "[Other Group]\n"
                            "key=value\n"));
    const auto applications = Applications::create();
    // Three edits are needed: a default that is not associated with its type is passed over, so
    // plain must also be added and lose its removal. The emptied Removed Associations heading
    // stays.
    QVERIFY(applications->setDefaultApplication(u"text/plain"_s, u"plain.desktop"_s));
    // Asked of the same object, so the new default must be visible without another create().
    QCOMPARE(applications->defaultApplication(u"text/plain"_s)->id, u"plain.desktop"_s);

    // Ahead of the former default, associated (plain lists no types of its own), no
    // longer removed, and every other line as it was.
    QCOMPARE(readFile(path), QByteArray("# kept\n"
                                        "[Default Applications]\n"
                                        "image/png=viewer.desktop;\n"
                                        "text/plain=plain.desktop;textedit.desktop;\n"
                                        "\n"
                                        "[Removed Associations]\n"
                                        "[Other Group]\n"
                                        "key=value\n"
                                        "\n"
                                        "[Added Associations]\n"
                                        "text/plain=plain.desktop;\n"));

    // The alias is written under its canonical name; an entry listing the type
    // needs no added association.
    QVERIFY(applications->setDefaultApplication(u"text/x-c"_s, u"ide.desktop"_s));
    QVERIFY(readFile(path).contains("text/x-csrc=ide.desktop;\n"));
    QVERIFY(!readFile(path).contains("text/x-csrc=ide.desktop;\n[Added"));
    QCOMPARE(applications->defaultApplication(u"text/x-csrc"_s)->id, u"ide.desktop"_s);
}

void ApplicationsTest::setDefaultRefusesWhatIsNotInstalled()
{
    Fixture fixture;
    const auto applications = Applications::create();
    // Three ways of not being installed: the TryExec program is missing, the user deleted the
    // entry, or there never was one.
    for (const QString &id : {u"gone.desktop"_s, u"hidden.desktop"_s, u"missing.desktop"_s}) {
        const auto written = applications->setDefaultApplication(u"text/plain"_s, id);
        QVERIFY(!written);
        QVERIFY(!written.error().message.isEmpty());
    }
    // The fixture writes no such file, so its absence shows that the refusals came before anything
    // was written.
    QVERIFY(!QFileInfo::exists(fixture.home.configHome() + u"/mimeapps.list"_s));
}

void ApplicationsTest::removeDefaultTakesOutOnlyThatApplication()
{
    Fixture fixture;
    const QString path = fixture.home.configHome() + u"/mimeapps.list"_s;
    QVERIFY(writeFile(path, "[Default Applications]\n"
                            "text/plain=viewer.desktop;textedit.desktop;\n"
                            "image/png=viewer.desktop;\n"));
    const auto applications = Applications::create();
    // The id goes from the line of this type alone; viewer remains the default for image/png.
    QVERIFY(applications->removeDefaultApplication(u"text/plain"_s, u"viewer.desktop"_s));
    QCOMPARE(readFile(path), QByteArray("[Default Applications]\n"
                                        "text/plain=textedit.desktop;\n"
                                        "image/png=viewer.desktop;\n"));
    // Once the last id is taken out, the whole line goes instead of staying behind with an empty
    // value.
    QVERIFY(applications->removeDefaultApplication(u"text/plain"_s, u"textedit.desktop"_s));
    QCOMPARE(readFile(path), QByteArray("[Default Applications]\n"
                                        "image/png=viewer.desktop;\n"));
}

void ApplicationsTest::launchPassesNamesLiterally()
{
    Fixture fixture;
    const QString record = fixture.home.filePath(u"record"_s);
    // The script records its working folder and then one argument per line. Exec below gives its
    // bare name, so the launch has to find it in this folder.
    QVERIFY(makeExecutable(fixture.home.bin() + u"/recorder"_s, recorderScript(record)));
    // The blank checks that the entry's Path is taken as one folder name.
    const QString workFolder = fixture.home.filePath(u"work folder"_s);
    QVERIFY(QDir().mkpath(workFolder));
    const QString appPath = fixture.home.dataDir() + u"/applications/recorder.desktop"_s;
    QVERIFY(writeFile(appPath, "[Desktop Entry]\nType=Application\nName=Recorder\n"
                               "Exec=recorder --open %F\nPath="
                                   + workFolder.toUtf8() + "\n"));

    // A shell would run the command substitution and split at the blanks.
    const QString marker = fixture.home.filePath(u"ran"_s);
    const QString hostile =
        fixture.home.filePath(u"it's \"a\" $(touch '"_s + marker + u"') ; `id` *.txt"_s);
    QVERIFY(writeFile(hostile, "text"));

    const auto applications = Applications::create();
    const auto app = applications->application(u"recorder.desktop"_s);
    QVERIFY(app);
    const auto launched = applications->launch(*app, {QUrl::fromLocalFile(hostile)});
    QVERIFY2(launched, qPrintable(launched ? QString() : launched.error().message));
    // A successful launch means the program was started, not that it has finished, so the record
    // has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), launchTimeout);
    // The whole name stands on one line after --open: quotes, blanks and all, it arrived as a
    // single argument.
    QCOMPARE(QString::fromUtf8(readFile(record)), workFolder + u"\n--open\n"_s + hostile + u'\n');
    QVERIFY(!QFileInfo::exists(marker));

    // An executable named by a setting gets the paths as its arguments.
    QFile::remove(record);
    // No entry is involved, so the working folder comes from the options and no --open is
    // recorded. The old record had to be removed first, or the wait below would end at once on it.
    const auto started = applications->launchProgram(
        fixture.home.bin() + u"/recorder"_s, {QUrl::fromLocalFile(hostile)}, {workFolder, {}});
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), launchTimeout);
    QCOMPARE(QString::fromUtf8(readFile(record)), workFolder + u'\n' + hostile + u'\n');

    // A program that is not there is an error, not a silent nothing.
    QVERIFY(writeFile(appPath, "[Desktop Entry]\nType=Application\nName=Lost\nExec=lost %F\n"));
    // The entry was rewritten under the same id, so the lookup must return the new text, not the
    // one read earlier.
    const auto lost = applications->launch(*applications->application(u"recorder.desktop"_s), {});
    QVERIFY(!lost);
    // The comparison minds case, so the message has to give the entry's Name, Lost, and not just
    // the program, lost.
    QVERIFY(lost.error().message.contains(u"Lost"_s));
}

void ApplicationsTest::fieldCodesOnlyAsWholeWords_data()
{
    // RECORDER stands for the recording program, RECORD for its output file.
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("argument"); // what the program gets for NAME; empty: refused
    // Filling in the name here would make it part of the shell's script, where $(...) in it would
    // run. The entry must be refused instead.
    QTest::newRow("sh -c with %f in its quotes")
        << u"sh -c \"echo opening %f > RECORD\""_s << QString();
    // Refused even without a shell: a field code inside quotes is not expanded.
    QTest::newRow("quoted %f") << u"RECORDER \"%f\""_s << QString();
    QTest::newRow("whole word") << u"RECORDER %f"_s << u"NAME"_s;
    // Text joined to the code is kept, and the result is still one argument.
    QTest::newRow("whole word with a prefix") << u"RECORDER --file=%f"_s << u"--file=NAME"_s;
}

void ApplicationsTest::fieldCodesOnlyAsWholeWords()
{
    QFETCH(QString, exec);
    QFETCH(QString, argument);
    Fixture fixture;
    const QString record = fixture.home.filePath(u"record"_s);
    const QString recorder = fixture.home.bin() + u"/recorder"_s;
    QVERIFY(makeExecutable(recorder, recorderScript(record)));
    // RECORDER has to be replaced first because it begins with RECORD; the other way round it
    // would become the record's path followed by ER.
    exec.replace(u"RECORDER"_s, recorder).replace(u"RECORD"_s, record);
    QVERIFY(writeFile(fixture.home.dataDir() + u"/applications/fixture.desktop"_s,
                      "[Desktop Entry]\nType=Application\nName=Shell Opener\nExec=" + exec.toUtf8()
                          + "\n"));
    // Command substitution, quotes of both kinds, blanks and a line break in one name.
    const QString marker = fixture.home.filePath(u"ran"_s);
    const QString name =
        fixture.home.filePath(u"x$(touch '"_s + marker + u"') \"it's\"\nnext line.txt"_s);
    QVERIFY(writeFile(name, "text"));

    const auto applications = Applications::create();
    const auto app = applications->application(u"fixture.desktop"_s);
    QVERIFY(app);
    const auto launched = applications->launch(*app, {QUrl::fromLocalFile(name)});
    // Empty means the launch must fail, with a message naming the entry so that the user knows
    // which one is at fault.
    if (argument.isEmpty()) {
        QVERIFY(!launched);
        QVERIFY2(launched.error().message.contains(u"Shell Opener"_s),
                 qPrintable(launched.error().message));
    } else {
        QVERIFY2(launched, qPrintable(launched ? QString() : launched.error().message));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), launchTimeout);
        // The record ends in a line break, so the last piece is empty and joining the pieces again
        // restores that final break.
        const QStringList lines = QString::fromUtf8(readFile(record)).split(u'\n');
        // The first line is the working folder; the name's own line break splits it in two.
        QCOMPARE(lines.mid(1).join(u'\n'), argument.replace(u"NAME"_s, name) + u'\n');
    }
    // Holds for both outcomes: neither a refused entry nor a launched one may have run the command
    // in the name.
    QVERIFY(!QFileInfo::exists(marker));
}

void ApplicationsTest::terminalEntriesRunInTheTerminal()
{
    Fixture fixture;
    const QString record = fixture.home.filePath(u"record"_s);
    const QString terminal = fixture.home.filePath(u"tools/my-terminal"_s);
    // The recorder plays the terminal, so the test sees the command handed over and top itself is
    // not started.
    QVERIFY(makeExecutable(terminal, recorderScript(record)));
    const QString appPath = fixture.home.dataDir() + u"/applications/top.desktop"_s;
    QVERIFY(writeFile(appPath, "[Desktop Entry]\nType=Application\nName=Top\n"
                               "Exec=top -d 1\nTerminal=true\n"));
    const auto applications = Applications::create();
    const auto app = applications->application(u"top.desktop"_s);
    QVERIFY(app);

    LaunchOptions options;
    // Starting the program with no terminal to show it would look like nothing happened, so this
    // must be an error.
    QVERIFY(!applications->launch(*app, {}, options)); // no terminal set

    options.terminal = terminal;
    // The entry has no Path, so this folder is the one used, and it is the first line of the
    // record.
    options.workingFolder = fixture.home.home();
    QVERIFY(applications->launch(*app, {}, options));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), launchTimeout);
    // The terminal gets -e and then the program and its arguments as separate words, not as one
    // command string.
    QCOMPARE(QString::fromUtf8(readFile(record)), fixture.home.home() + u"\n-e\ntop\n-d\n1\n"_s);
}

void ApplicationsTest::openNeverRunsTheFile()
{
    // An executable script opens in the application for its type (a shell script is
    // text), with its path as an argument; the script itself never runs.
    Fixture fixture;
    const QString record = fixture.home.filePath(u"record"_s);
    QVERIFY(makeExecutable(fixture.home.bin() + u"/recorder"_s, recorderScript(record)));
    QVERIFY(writeFile(fixture.home.dataDir() + u"/applications/recorder.desktop"_s,
                      "[Desktop Entry]\nType=Application\nName=Recorder\nExec=recorder %f\n"));
    // Both groups are needed: the entry lists no types, and a default without an association is
    // passed over. The script's own type has no application here, so its parent text/plain
    // decides.
    QVERIFY(writeFile(fixture.home.configHome() + u"/mimeapps.list"_s,
                      "[Default Applications]\ntext/plain=recorder.desktop\n"
                      "[Added Associations]\ntext/plain=recorder.desktop\n"));
    const QString marker = fixture.home.filePath(u"ran"_s);
    const QString script = fixture.home.filePath(u"run-me.sh"_s);
    // Executable and with an interpreter line, so running it would work and leave the marker.
    QVERIFY(makeExecutable(script, "#!/bin/sh\n/usr/bin/touch '" + marker.toUtf8() + "'\n"));

    const auto applications = Applications::create();
    QVERIFY(applications->openWithDefaultApplications({QUrl::fromLocalFile(script)}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), launchTimeout);
    // With neither a Path nor options, the program starts in the home folder.
    QCOMPARE(QString::fromUtf8(readFile(record)), QDir::homePath() + u'\n' + script + u'\n');
    QVERIFY(!QFileInfo::exists(marker));

    // A file no application takes is reported.
    QVERIFY(writeFile(fixture.home.dataDir() + u"/applications/hex.desktop"_s,
                      "[Desktop Entry]\nHidden=true\n"));
    const QString image = fixture.home.filePath(u"a.png"_s);
    QVERIFY(writeFile(image, "\x89PNG\r\n\x1a\n"));
    // hex had to be hidden as well as viewer, since it takes images through the ancestor type;
    // with both gone, nothing is left for a.png.
    QVERIFY(writeFile(fixture.home.dataDir() + u"/applications/viewer.desktop"_s,
                      "[Desktop Entry]\nHidden=true\n"));
    const auto opened = applications->openWithDefaultApplications({QUrl::fromLocalFile(image)});
    QVERIFY(!opened);
    QVERIFY(opened.error().message.contains(u"a.png"_s));
}

// Needs no display: the tests start processes and wait for files, for which the core application
// is enough.
QTEST_GUILESS_MAIN(ApplicationsTest)
#include "ApplicationsTest.moc"
