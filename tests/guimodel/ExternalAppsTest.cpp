/*
 * Checks how the program deals with other applications: being the default for folders in
 * `mimeapps.list`, listing the applications for a set of files, starting a terminal or editor, and
 * copying paths for a shell. Most tests build a `Fixture` first, which sets up a private home with
 * a handful of desktop entries and a recorder program. A launched recorder leaves its working
 * directory and arguments in a file, and the tests wait for that file and compare it. The copied
 * paths are tested without the fixture, by running them through bash.
 */
#include "guimodel/ExternalApps.h"

#include "model/Settings.h"
#include "platform/LocalPath.h"
#include "support/IsolatedHome.h"
#include "support/SystemMimeData.h"
#include "support/TestFiles.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Upper limit in milliseconds for a started program to leave its record. The waits poll and end as
// soon as the file exists, so a large value costs time only on failure.
constexpr int launchTimeout = 20'000;

// Text of a minimal desktop entry. Nothing is escaped, so the arguments must already be in desktop
// entry syntax, and empty `types` still gives a "MimeType=" line.
QByteArray entry(const QByteArray &name, const QByteArray &exec, const QByteArray &types)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec
           + "\nMimeType=" + types + "\n";
}

// The member order matters: `record` is computed from `home`, so it has to be declared after it,
// and `environment` is destroyed before the home that its values point into.
struct Fixture
{
    IsolatedHome home;
    ScopedEnvironment environment;
    QString record = home.filePath(u"record"_s);

    Fixture()
    {
        // Nothing creates this directory, so no system-wide `mimeapps.list` can add defaults of
        // its own.
        environment.set("XDG_CONFIG_DIRS", home.filePath(u"etc-xdg"_s));
        // Desktop-specific lists such as "gnome-mimeapps.list" take precedence over the plain one
        // and are chosen by this variable. Unset, only `mimeapps.list` counts.
        environment.unset("XDG_CURRENT_DESKTOP");
        // The system's MIME data stays reachable because file types and aliases are looked up in
        // it, while the applications come from the private home.
        environment.set("XDG_DATA_DIRS", home.dataDir() + u':' + systemMimeDataDir());
        const QString apps = home.dataDir() + u"/applications/"_s;
        writeFile(apps + u"app.vorel.Vorel.desktop"_s,
                  entry("Vorel", "vorel %U", "inode/directory;"));
        // A second application for folders gives the tests a former default to hand folders back
        // to. For files, the viewer is the only entry that takes both text and images.
        writeFile(apps + u"files.desktop"_s, entry("Files", "files %U", "inode/directory;"));
        writeFile(apps + u"textedit.desktop"_s, entry("Text", "textedit %F", "text/plain;"));
        writeFile(apps + u"viewer.desktop"_s,
                  entry("Viewer", "viewer %F", "image/png;text/plain;"));
        writeFile(apps + u"paint.desktop"_s, entry("Paint", "paint %F", "image/png;"));
        // The entries written later call this program as plain "recorder", so it is also found by
        // name and not just by its full path.
        makeExecutable(home.bin() + u"/recorder"_s, recorderScript(record));
    }

    QString mimeApps() const { return home.configHome() + u"/mimeapps.list"_s; }
};

} // namespace

class ExternalAppsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultViewerRoundTrip();
    void turningOff_data();
    void turningOff();
    void applicationsToOpen();
    void terminal();
    void editor();
    void copyPaths();
    void copiedPathNamesTheSameFile_data();
    void copiedPathNamesTheSameFile();
};

// Follows one `mimeapps.list` through on, on again and off. The whole file is compared, so the
// unrelated text/plain line must survive each write unchanged.
void ExternalAppsTest::defaultViewerRoundTrip()
{
    Fixture fixture;
    QVERIFY(writeFile(fixture.mimeApps(), "[Default Applications]\n"
                                          "inode/directory=files.desktop;\n"
                                          "text/plain=textedit.desktop;\n"));
    QVERIFY(!readDefaultFileViewer());

    // Turning it on puts the own entry in front and keeps the former default behind it, and that
    // is what lets turning it off restore the former default.
    QVERIFY(writeDefaultFileViewer(true));
    QVERIFY(readDefaultFileViewer());
    QCOMPARE(readFile(fixture.mimeApps()),
             QByteArray("[Default Applications]\n"
                        "inode/directory=app.vorel.Vorel.desktop;files.desktop;\n"
                        "text/plain=textedit.desktop;\n"));
    QVERIFY(writeDefaultFileViewer(true)); // twice is once
    // A repeated entry would break this match wherever it stood, because the text runs from the
    // key to the end of the line.
    QVERIFY(readFile(fixture.mimeApps())
                .contains("inode/directory=app.vorel.Vorel.desktop;files.desktop;\n"));

    // Off gives the folders back to the former default.
    QVERIFY(writeDefaultFileViewer(false));
    QVERIFY(!readDefaultFileViewer());
    QCOMPARE(readFile(fixture.mimeApps()), QByteArray("[Default Applications]\n"
                                                      "inode/directory=files.desktop;\n"
                                                      "text/plain=textedit.desktop;\n"));
}

void ExternalAppsTest::turningOff_data()
{
    // The columns rely on a null QByteArray being distinct from an empty one: null stands for an
    // absent file.
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QByteArray>("after");  // null: still no file
    QTest::addColumn<bool>("wasOn");

    QTest::newRow("another application's default stays")
        << QByteArray("[Default Applications]\ninode/directory=files.desktop;\n")
        << QByteArray("[Default Applications]\ninode/directory=files.desktop;\n") << false;
    // Only the first application in the line is the default, so this counts as off already. The
    // entry is still removed, or it would become the default once the one before it went.
    QTest::newRow("another application first, ours after it")
        << QByteArray("[Default Applications]\ninode/directory=files.desktop;"
                      "app.vorel.Vorel.desktop;\n")
        << QByteArray("[Default Applications]\ninode/directory=files.desktop;\n") << false;
    // The value has no closing semicolon, which must be accepted. With no application left the
    // whole key goes, while the comment and the section header stay.
    QTest::newRow("ours alone: the line goes")
        << QByteArray("# mine\n[Default Applications]\ninode/directory=app.vorel.Vorel.desktop\n")
        << QByteArray("# mine\n[Default Applications]\n") << true;
    // "x-directory/normal" is another name for "inode/directory", so both reading and turning off
    // must look under aliases as well.
    QTest::newRow("ours under an alias of the type")
        << QByteArray("[Default Applications]\nx-directory/normal=app.vorel.Vorel.desktop;\n")
        << QByteArray("[Default Applications]\n") << true;
    QTest::newRow("no file: none is made") << QByteArray() << QByteArray() << false;
}

void ExternalAppsTest::turningOff()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, wasOn);
    Fixture fixture;
    if (!before.isNull())
        QVERIFY(writeFile(fixture.mimeApps(), before));
    QCOMPARE(readDefaultFileViewer(), wasOn);

    QVERIFY(writeDefaultFileViewer(false));
    QVERIFY(!readDefaultFileViewer());
    // A null and an empty QByteArray compare equal, so the content check below cannot tell an
    // absent file from an empty one. This check does.
    QCOMPARE(QFileInfo::exists(fixture.mimeApps()), !after.isNull());
    QCOMPARE(readFile(fixture.mimeApps()), after);
}

void ExternalAppsTest::applicationsToOpen()
{
    Fixture fixture;
    // Makes the viewer the default for text, which must move it ahead of the text editor in the
    // list.
    QVERIFY(writeFile(fixture.mimeApps(), "[Default Applications]\ntext/plain=viewer.desktop\n"));
    const QString text = fixture.home.filePath(u"notes.txt"_s);
    const QString image = fixture.home.filePath(u"picture.png"_s);
    QVERIFY(writeFile(text, "hello\n"));
    // The content is the eight-byte PNG signature, so the type comes out the same whether it is
    // told by name or by content.
    QVERIFY(writeFile(image, "\x89PNG\r\n\x1a\n"));
    const auto ids = [](const QList<DesktopEntry> &apps) {
        QStringList result;
        for (const DesktopEntry &app : apps)
            result.append(app.id);
        return result;
    };

    // The `Vorel::` is required: inside this member function the plain name would find the test
    // slot, which hides the function under test.
    QVERIFY(Vorel::applicationsToOpen({}).isEmpty());
    QCOMPARE(ids(Vorel::applicationsToOpen({QUrl::fromLocalFile(text)})),
             (QStringList{u"viewer.desktop"_s, u"textedit.desktop"_s}));
    // Only what opens both, in the first item's order.
    QCOMPARE(
        ids(Vorel::applicationsToOpen({QUrl::fromLocalFile(text), QUrl::fromLocalFile(image)})),
        QStringList{u"viewer.desktop"_s});
    // With the order reversed the candidates start from the image's viewer and paint programs.
    // Paint drops out because it does not take text.
    QCOMPARE(
        ids(Vorel::applicationsToOpen({QUrl::fromLocalFile(image), QUrl::fromLocalFile(text)})),
        QStringList{u"viewer.desktop"_s});
}

void ExternalAppsTest::terminal()
{
    Fixture fixture;
    Settings settings;
    settings.registerDefaultSettings();
    // A shell would split or expand this name, so the folder only arrives intact if it is handed
    // over as a plain working directory.
    const QString folder = fixture.home.filePath(u"a folder 'with' $(quotes)"_s);
    QVERIFY(QDir().mkpath(folder));

    // An executable: started in the folder, given nothing to run.
    settings.setTerminalApp(fixture.home.bin() + u"/recorder"_s);
    // The result has two layers: the outer one is empty on an error, and the inner bool says
    // whether anything was started.
    auto opened = openInTerminalApp(settings, QUrl::fromLocalFile(folder));
    QVERIFY(opened && *opened);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fixture.record), launchTimeout);
    QCOMPARE(QString::fromUtf8(readFile(fixture.record)), folder + u'\n');

    // A desktop entry: its Exec line, also in the folder.
    QFile::remove(fixture.record);
    const QString entryPath = fixture.home.filePath(u"term.desktop"_s);
    // The entry declares no MIME types, so a terminal is accepted without claiming any.
    QVERIFY(writeFile(entryPath, entry("Term", "recorder --login", QByteArray())));
    settings.setTerminalApp(entryPath);
    opened = openInTerminalApp(settings, QUrl::fromLocalFile(folder));
    QVERIFY(opened && *opened);
    // The first launch's record was removed above. Left in place, it would end this wait at once
    // and the old content would be compared.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fixture.record), launchTimeout);
    QCOMPARE(QString::fromUtf8(readFile(fixture.record)), folder + u"\n--login\n"_s);

    // A terminal that was removed: nothing to start, the caller beeps.
    settings.setTerminalApp(fixture.home.filePath(u"removed-terminal"_s));
    // A missing terminal is reported as false and not as an error, unlike the editor below whose
    // program is gone.
    opened = openInTerminalApp(settings, QUrl::fromLocalFile(folder));
    QVERIFY(opened && !*opened);
}

void ExternalAppsTest::editor()
{
    Fixture fixture;
    Settings settings;
    settings.registerDefaultSettings();
    QCOMPARE(settings.editorApp(), QString()); // no candidate installed
    // Neither file is created, since only the arguments matter here. The blank and the "$(x)" show
    // whether each path stays one argument and is left unexpanded.
    const QList<QUrl> urls{QUrl::fromLocalFile(fixture.home.filePath(u"a b.c"_s)),
                           QUrl::fromLocalFile(fixture.home.filePath(u"$(x).h"_s))};
    // With no editor set, the answer is false without an error.
    auto opened = openInEditorApp(settings, urls);
    QVERIFY(opened && !*opened);

    const QString entryPath = fixture.home.filePath(u"editor.desktop"_s);
    // "%F" takes all files at once, so both paths are expected in a single start, after the
    // entry's own option.
    QVERIFY(writeFile(entryPath, entry("Editor", "recorder --reuse %F", "text/plain;")));
    settings.setEditorApp(entryPath);
    opened = openInEditorApp(settings, urls);
    QVERIFY(opened && *opened);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fixture.record), launchTimeout);
    // The record is the working directory, "--reuse" and the two paths, each ended by a line feed.
    // Splitting gives five parts, the last one empty, and `mid(1)` drops the directory because
    // only the arguments matter here.
    const QStringList lines = QString::fromUtf8(readFile(fixture.record)).split(u'\n');
    QCOMPARE(lines.mid(1),
             (QStringList{u"--reuse"_s, urls[0].toLocalFile(), urls[1].toLocalFile(), QString()}));

    // Set, but its program is gone: an error, not "No editor chosen".
    QVERIFY(writeFile(entryPath, entry("Editor", "no-such-editor %F", "text/plain;")));
    opened = openInEditorApp(settings, urls);
    QVERIFY(!opened);
    // "Editor" is the entry's Name, so the message can tell the user which application failed.
    QVERIFY(opened.error().message.contains(u"Editor"_s));
}

void ExternalAppsTest::copyPaths()
{
    // Paths are joined by a line feed with none at the end, and only a path that needs quoting
    // gets quotes: "/tmp/a b" does, "/tmp/c" does not.
    copyPathsToPasteboard({QUrl::fromLocalFile(u"/tmp/a b"_s), QUrl::fromLocalFile(u"/tmp/c"_s)});
    QCOMPARE(QGuiApplication::clipboard()->text(), u"'/tmp/a b'\n/tmp/c"_s);
    copyPathsToPasteboard({QUrl::fromLocalFile(u"/tmp/only"_s)});
    QCOMPARE(QGuiApplication::clipboard()->text(), u"/tmp/only"_s);
}

void ExternalAppsTest::copiedPathNamesTheSameFile_data()
{
    // Names are bytes and not QString, because a Linux file name need not be valid UTF-8 and the
    // first row could not be held in a QString unchanged.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("latin-1 byte") << QByteArray("caf\xE9.txt");
    // These three bytes are U+FFFD in UTF-8, the character a lossy decoding puts in place of the
    // lone E9 above. A copy that decodes the name carelessly would name this file instead.
    QTest::newRow("its look-alike") << QByteArray("caf\xEF\xBF\xBD.txt");
    QTest::newRow("line feed") << QByteArray("two\nlines.txt");
    QTest::newRow("quote and backslash") << QByteArray("it's a\\b\xFF");
    // Names that hold a command use "touch pwned", so that if the shell ran it, a file of that
    // name would appear for the last check of the test to find.
    QTest::newRow("command substitution") << QByteArray("$(touch pwned).txt");
    QTest::newRow("backticks") << QByteArray("`touch pwned`.txt");
    QTest::newRow("command list") << QByteArray("a;touch pwned;b");
    QTest::newRow("pipe and background") << QByteArray("a|touch pwned&b");
    QTest::newRow("variable") << QByteArray("$HOME.txt");
    QTest::newRow("quote inside") << QByteArray("it's \"here\".txt");
    QTest::newRow("blanks") << QByteArray("two  words\tand tab.txt");
    QTest::newRow("globs") << QByteArray("*.t?t [ab]");
    QTest::newRow("braces") << QByteArray("{a,b}.txt");
    QTest::newRow("tilde and history") << QByteArray("~root !x #y");
    QTest::newRow("redirections") << QByteArray("a>b<c");
    // In bash `$'...'` is itself a form of quoting, so a name that looks like one must not be
    // taken as already quoted.
    QTest::newRow("dollar-quote lookalike") << QByteArray("$'x'");
    QTest::newRow("escape character") << QByteArray("\x1B[31mred");
    QTest::newRow("leading dash") << QByteArray("-rf");
}

// What Copy Path puts on the clipboard, pasted into a shell, names the file copied
// and not its look-alike beside it.
void ExternalAppsTest::copiedPathNamesTheSameFile()
{
    QFETCH(QByteArray, name);
    Test::TemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // Both look-alikes, and the one asked about, each its own inode.
    for (const QByteArray &each :
         {QByteArray("caf\xE9.txt"), QByteArray("caf\xEF\xBF\xBD.txt"), name}) {
        // Without O_EXCL, opening the same name twice is harmless. That happens in the rows whose
        // name is one of the two look-alikes.
        const int fd = ::open((folder + '/' + each).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // The inode number identifies the file regardless of how its name is spelled. `lstat` gets the
    // raw bytes and so gives the reference value.
    struct stat st;
    QCOMPARE(::lstat((folder + '/' + name).constData(), &st), 0);

    // The URL is built from raw bytes, since going through a QString could already lose the E9.
    copyPathsToPasteboard({urlFromLocalPath(folder + '/' + name)});
    const QString text = QGuiApplication::clipboard()->text();
    // Run where a command hidden in the name would leave its mark.
    const auto pasted = [&dir](const QString &command) {
        // Bash is named outright because the text may use quoting that a plain POSIX shell need
        // not know.
        QProcess bash;
        bash.setWorkingDirectory(dir.path());
        bash.start(u"/bin/bash"_s, {u"-c"_s, command});
        // A failure returns text starting with "failed: ", which can equal neither an inode number
        // nor a path, so the comparison fails and shows the shell's message.
        if (!bash.waitForFinished(30000) || bash.exitCode() != 0)
            return QByteArray("failed: ") + bash.readAllStandardError();
        return bash.readAllStandardOutput();
    };
    // The text is pasted without further quotes, as a user would. `--` ends the options of stat,
    // and `trimmed` removes the line feed it prints.
    QCOMPARE(pasted(u"stat -c %i -- "_s + text).trimmed(),
             QByteArray::number(qulonglong(st.st_ino)));
    // Compares the bytes themselves. If the path fell apart into words, printf would repeat its
    // format for each and the blanks between them would be lost.
    QCOMPARE(pasted(u"printf %s "_s + text), folder + '/' + name);
    // A command hidden in the name could run and still leave the output right, so its mark is
    // looked for separately.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"pwned"_s)));
}

QTEST_MAIN(ExternalAppsTest)
#include "ExternalAppsTest.moc"
