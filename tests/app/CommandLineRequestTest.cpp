/*
 * Tests how a command line becomes a request: what is parsed from the raw bytes of the arguments,
 * what survives being forwarded as a list of strings, and how the built program answers. The first
 * tests call parseCommandLine(), forwarded() and fromForwarded() directly and compare URLs made
 * from local paths. The later ones start the real program as a child process, first with no usable
 * display, then on a virtual X server with a bus and home folder of its own. Each test builds what
 * it needs itself, so they share no state and need no order.
 */
#include "app/CommandLineRequest.h"

#include "platform/LocalPath.h"
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

// Test columns keep their values through Qt's meta-type system, which is how the enum gets into
// addColumn() and back out of QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Vorel::CommandLineRequest::Action)

class CommandLineRequestTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void forwardedRoundTrip();
    void activationTokenHandedOver_data();
    void activationTokenHandedOver();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void argumentsAfterDashesArePaths();
};

using Bytes = QList<QByteArray>;

// Each row gives the arguments and the request they must produce. Paths are written relative to
// /work, the working folder that parse() passes in. For help, version and error rows the last
// three columns are only fillers, since parse() returns before it compares them.
void CommandLineRequestTest::parse_data()
{
    QTest::addColumn<Bytes>("arguments"); // after the program's name
    QTest::addColumn<CommandLineRequest::Action>("action");
    QTest::addColumn<Bytes>("paths");    // below /work
    QTest::addColumn<Bytes>("selected"); // below /work
    QTest::addColumn<bool>("newWindow");
    using A = CommandLineRequest::Action;
    QTest::newRow("nothing") << Bytes() << A::open << Bytes() << Bytes() << false;
    // The stray "x" shows that a further argument does not turn a request for help into one to
    // open something.
    QTest::newRow("help") << Bytes{"--help", "x"} << A::help << Bytes() << Bytes() << false;
    QTest::newRow("version") << Bytes{"-v"} << A::version << Bytes() << Bytes() << false;
    QTest::newRow("unknown option")
        << Bytes{"--frobnicate"} << A::error << Bytes() << Bytes() << false;
    // --select takes a value, so as the last argument it is an error, not an empty selection.
    QTest::newRow("select without a path")
        << Bytes{"--select"} << A::error << Bytes() << Bytes() << false;
    // A relative name is resolved against /work, while the URL is already absolute and has its
    // escapes decoded: "a%20b.txt" becomes "a b.txt".
    QTest::newRow("paths and a file URL") << Bytes{"docs", "file:///work/a%20b.txt"} << A::open
                                          << Bytes{"docs", "a b.txt"} << Bytes() << false;
    // What --select names goes to the selected list alone; the list of paths stays empty.
    QTest::newRow("select and new window") << Bytes{"--new-window", "--select", "sub/x.txt"}
                                           << A::open << Bytes() << Bytes{"sub/x.txt"} << true;
    // A name is bytes: one that is not UTF-8 is kept as given, never read through the
    // locale into its look-alike with U+FFFD.
    QTest::newRow("select a name that is not UTF-8") << Bytes{"--select", "look\xFF.txt"} << A::open
                                                     << Bytes() << Bytes{"look\xFF.txt"} << false;
    // In these literals the character after a \x escape must not be a hexadecimal digit, or the
    // compiler reads it as part of the escape. The dot in "look\xFF.txt" and the closing quote
    // here end it.
    QTest::newRow("a folder that is not UTF-8")
        << Bytes{"dir\xFF"} << A::open << Bytes{"dir\xFF"} << Bytes() << false;
    // %FF decodes to the single byte 0xFF, which is not valid UTF-8 by itself. The result must
    // equal the name given with that raw byte.
    QTest::newRow("a file URL with an escaped byte") << Bytes{"file:///work/look%FF.txt"} << A::open
                                                     << Bytes{"look\xFF.txt"} << Bytes() << false;
    QTest::newRow("a file URL with a raw byte")
        << Bytes{"--select", "file:///work/caf\xE9.txt"} << A::open << Bytes()
        << Bytes{"caf\xE9.txt"} << false;
    QTest::newRow("UTF-8 name") << Bytes{"caf\xC3\xA9.txt"} << A::open << Bytes{"caf\xC3\xA9.txt"}
                                << Bytes() << false;
    // Only Vorel's own options: the toolkit's and the web engine's are not taken.
    QTest::newRow("toolkit option")
        << Bytes{"-platform", "offscreen", "d"} << A::error << Bytes() << Bytes() << false;
    QTest::newRow("web engine option")
        << Bytes{"--remote-debugging-port=9222"} << A::error << Bytes() << Bytes() << false;
    QTest::newRow("sandbox switch")
        << Bytes{"--no-sandbox"} << A::error << Bytes() << Bytes() << false;
    // After "--" every argument is a path.
    QTest::newRow("a name that looks like an option")
        << Bytes{"--", "--help"} << A::open << Bytes{"--help"} << Bytes() << false;
    QTest::newRow("a name that looks like a file URL")
        << Bytes{"--", "file:%2Fetc%2Fpasswd", "file:///etc"} << A::open
        << Bytes{"file:%2Fetc%2Fpasswd", "file:/etc"} << Bytes() << false;
    // The same text on both sides of the dashes gives two different files: /work/u.txt from the
    // URL, and /work/file:/work/u.txt from the name.
    QTest::newRow("a URL before the dashes, a name after")
        << Bytes{"file:///work/u.txt", "--", "file:///work/u.txt"} << A::open
        << Bytes{"u.txt", "file:/work/u.txt"} << Bytes() << false;
    // The option takes the next argument whatever it looks like, so "--" is the selected name
    // /work/-- here and does not end the options. "d" is then an ordinary path.
    QTest::newRow("dashes as the value of --select")
        << Bytes{"--select", "--", "d"} << A::open << Bytes{"d"} << Bytes{"--"} << false;
    QTest::newRow("names that look like the toolkit's options")
        << Bytes{"--", "-platform", "offscreen", "--remote-debugging-port=9222", "--no-sandbox"}
        << A::open
        << Bytes{"-platform", "offscreen", "--remote-debugging-port=9222", "--no-sandbox"}
        << Bytes() << false;
}

void CommandLineRequestTest::parse()
{
    QFETCH(Bytes, arguments);
    QFETCH(CommandLineRequest::Action, action);
    QFETCH(Bytes, paths);
    QFETCH(Bytes, selected);
    QFETCH(bool, newWindow);
    // Builds the expected URLs from bytes with the same helper the other tests use, so a name that
    // is not UTF-8 never passes through a QString on its way here.
    const auto under = [](const Bytes &names) {
        QList<QUrl> out;
        for (const QByteArray &name : names)
            out.append(urlFromLocalPath("/work/" + name));
        return out;
    };
    // The program's name goes first, as in argv, because the parser is given the whole list and
    // the rows hold only what follows it.
    const CommandLineRequest options = parseCommandLine(Bytes{"vorel"} + arguments, "/work");
    QCOMPARE(options.action, action);
    // An error has to carry a message of exactly one line. answersWithoutADisplay() relies on this
    // when it counts two lines on stderr, the fault and the hint after it.
    if (action == CommandLineRequest::Action::error) {
        QVERIFY(!options.text.isEmpty());
        QVERIFY(!options.text.contains(u'\n'));
        return;
    }
    // Help and version only need some text here; its wording is checked on the real program's
    // output.
    if (action != CommandLineRequest::Action::open) {
        QVERIFY(!options.text.isEmpty());
        return;
    }
    QCOMPARE(options.paths, under(paths));
    QCOMPARE(options.selected, under(selected));
    QCOMPARE(options.newWindow, newWindow);
}

// Sends a request through forwarded() and fromForwarded() and expects the same request back. One
// path contains "--select=x", to show that option-like text inside a path is not read as an
// option, and two names hold a byte that is not UTF-8.
void CommandLineRequestTest::forwardedRoundTrip()
{
    CommandLineRequest options;
    options.paths = {urlFromLocalPath("/a/--select=x"), urlFromLocalPath("/b"),
                     urlFromLocalPath("/dir\xFF")};
    options.selected = {urlFromLocalPath("/c/d.txt"), urlFromLocalPath("/c/look\xFF.txt")};
    options.newWindow = true;
    const CommandLineRequest back = CommandLineRequest::fromForwarded(options.forwarded());
    QCOMPARE(back.paths, options.paths);
    QCOMPARE(back.selected, options.selected);
    // Comparing URLs alone would also pass if both sides had lost the byte in the same way, so the
    // bytes themselves are checked once.
    QCOMPARE(localPathBytes(back.selected.last()), QByteArray("/c/look\xFF.txt"));
    QVERIFY(back.newWindow);
    // What an older launch sends, plain paths, still opens them.
    QCOMPARE(CommandLineRequest::fromForwarded({u"/x"_s}).paths,
             QList<QUrl>{QUrl::fromLocalFile(u"/x"_s)});
    // Nothing but this computer's absolute paths.
    QCOMPARE(
        CommandLineRequest::fromForwarded({u"file:relative"_s, u"sftp://h/x"_s, u"file://host/x"_s})
            .paths,
        QList<QUrl>());
}

// Well-formed tokens come back unchanged; the others must arrive as an empty string.
void CommandLineRequestTest::activationTokenHandedOver_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("received"); // what the running instance gets
    QTest::newRow("startup ID") << u"launcher-1-host_TIME4242"_s << u"launcher-1-host_TIME4242"_s;
    QTest::newRow("Wayland token") << u"2a3f9c8e-7b1d"_s << u"2a3f9c8e-7b1d"_s;
    QTest::newRow("none") << QString() << QString();
    // Bytes that would be more than one value of the window system's messages.
    QTest::newRow("quotes and a space") << u"x\" ID=\"other"_s << QString();
    QTest::newRow("line break") << u"a\nb"_s << QString();
    QTest::newRow("not ASCII") << u"caf\u00e9_TIME1"_s << QString();
    // 600 characters is well past the limit, whose exact value this row does not pin down. The
    // longest token accepted above has 24.
    QTest::newRow("too long") << QString(600, u'a') << QString();
}

// Checks the token on both ends of the hand-over: first through forwarded(), then in a message
// made by hand. A refused token is dropped alone, and the paths sent with it must still arrive.
void CommandLineRequestTest::activationTokenHandedOver()
{
    QFETCH(QString, token);
    QFETCH(QString, received);
    CommandLineRequest options;
    options.paths = {urlFromLocalPath("/dirÿ")};
    options.activationToken = token;
    const QStringList message = options.forwarded();
    const CommandLineRequest back = CommandLineRequest::fromForwarded(message);
    QCOMPARE(back.activationToken, received);
    // The paths keep their bytes beside it.
    QCOMPARE(back.paths, options.paths);
    // A token is never taken from a path, however it is named.
    QCOMPARE(CommandLineRequest::fromForwarded({u"/--activation-token=x"_s}).activationToken,
             QString());
    // Nor is a bad one taken from a message built by hand.
    QCOMPARE(CommandLineRequest::fromForwarded({u"--activation-token="_s + token}).activationToken,
             received);
}

// Three exit codes are told apart: 0 for an answer on stdout, 2 for a bad command line, and 1 when
// a window was asked for but no display can be reached.
void CommandLineRequestTest::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdoutHas");
    QTest::addColumn<QByteArray>("stderrHas");
    QTest::addColumn<QStringList>("environment"); // NAME=value set for the program
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << QByteArray("Usage: vorel [options]")
                          << QByteArray() << QStringList();
    // VOREL_VERSION is a string literal set by the build; the compiler joins it to "vorel " next
    // to it.
    QTest::newRow("version") << QStringList{u"--version"_s} << 0
                             << QByteArray("vorel " VOREL_VERSION) << QByteArray()
                             << QStringList();
    QTest::newRow("bad option") << QStringList{u"--bogus"_s} << 2 << QByteArray()
                                << QByteArray("bogus") << QStringList();
    // The toolkit takes no option from the command line: it would have started the
    // program on a screen of its own making.
    QTest::newRow("toolkit option") << QStringList{u"-platform"_s, u"offscreen"_s} << 2
                                    << QByteArray() << QByteArray("platform")
                                    << QStringList();
    // Asked for a window, it says what is missing rather than letting the window system
    // plugin abort.
    for (const QStringList &arguments : {QStringList{}, QStringList{u"/tmp"_s}})
        QTest::addRow("window %s", qPrintable(arguments.join(u' ')))
            << arguments << 1 << QByteArray()
            << QByteArray("neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set")
            << QStringList();
    // A display named but gone: the stale terminal session, or "ssh -X" without its
    // forwarding. No server listens on a display number whose socket is missing.
    QTest::newRow("X11 display gone")
        << QStringList{u"/tmp"_s} << 1 << QByteArray()
        << QByteArray("could not connect to the X11 display \":959\" (DISPLAY)")
        << QStringList{u"DISPLAY=:959"_s};
    // QT_QPA_PLATFORM makes Wayland the platform asked for, and the socket name is looked up in
    // the empty runtime folder that the test sets up.
    QTest::newRow("Wayland socket gone")
        << QStringList{} << 1 << QByteArray()
        << QByteArray("could not connect to the Wayland display \"vorel-test-gone\"")
        << QStringList{u"WAYLAND_DISPLAY=vorel-test-gone"_s, u"QT_QPA_PLATFORM=wayland"_s};
}

// The real program, with no display and no platform plugin to fall back on: it must
// answer before it makes the application.
void CommandLineRequestTest::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdoutHas);
    QFETCH(QByteArray, stderrHas);
    QFETCH(QStringList, environment);
    // Only the row that names display :959 depends on that display being absent, so the other rows
    // still run where a server has that socket.
    if (environment.contains(u"DISPLAY=:959"_s) && QFileInfo::exists(u"/tmp/.X11-unix/X959"_s))
        QSKIP("a server listens on display :959 here");
    QProcess vorel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Clears what the session running the tests would pass on; otherwise the "no display" rows
    // would find a real one. The row's own settings are added further down, after this, so they
    // are not removed again.
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    // A runtime folder of the test's own: no Wayland socket of that name is in it.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // The XDG base directory specification asks for a runtime folder that only its owner can
    // access, mode 0700.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    // Splits at the first '=' only: "DISPLAY=:959" gives the name DISPLAY and the value ":959",
    // and a further '=' would stay in the value.
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    vorel.setProcessEnvironment(env);
    vorel.start(QStringLiteral(VOREL_PROGRAM), arguments);
    QVERIFY(vorel.waitForFinished(60'000));
    // A crash also ends the process, so the way it ended is checked before the exit code is given
    // any meaning.
    QCOMPARE(vorel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vorel.exitCode(), exitCode);
    const QByteArray out = vorel.readAllStandardOutput();
    const QByteArray err = vorel.readAllStandardError();
    // Every byte array contains the empty one, so a row that leaves a column empty checks nothing
    // on that stream. The full output is printed on failure.
    QVERIFY2(out.contains(stdoutHas), out.constData());
    QVERIFY2(err.contains(stderrHas), err.constData());
    if (exitCode == 2)
        QCOMPARE(err.count('\n'), 2); // the fault, and where to look
    // "Reinstalling" comes from the message Qt prints just before it aborts for want of a platform
    // plugin. Finding it would mean that the program went on to create its application object.
    QVERIFY2(!err.contains("Reinstalling"), err.constData());
}

namespace {

// Asks xwininfo about one window by its ID. A window that is gone by now, or a tool that cannot be
// started, counts as not viewable.
bool isViewable(const QString &display, const QByteArray &window)
{
    QProcess info;
    info.start(u"xwininfo"_s, {u"-display"_s, display, u"-id"_s, QString::fromLatin1(window)});
    return info.waitForFinished(30'000)
           && info.readAllStandardOutput().contains("Map State: IsViewable");
}

// The titles of the program named `wmClass`'s top-level windows on show on `display`.
QStringList windowTitles(const QString &display, const QByteArray &wmClass)
{
    QProcess tree;
    tree.start(u"xwininfo"_s, {u"-display"_s, display, u"-root"_s, u"-tree"_s});
    // An empty list also stands for "could not ask", so a caller that polls simply tries again.
    if (!tree.waitForFinished(30'000))
        return {};
    QStringList titles;
    for (const QByteArray &line : tree.readAllStandardOutput().split('\n')) {
        // 0x200000a "docs": ("vorel" "vorel")  800x600+0+0  +0+0
        if (!line.contains("(\"" + wmClass + "\""))
            continue;
        // The title runs from the first quote to the next quote followed by a colon, so a title
        // may contain quotes itself. In the sample line above this yields docs, and the first
        // word, 0x200000a, is the window's ID.
        const qsizetype open = line.indexOf('"');
        const qsizetype close = line.indexOf("\":", open + 1);
        const QByteArray window = line.trimmed().split(' ').value(0);
        // The tree also lists windows that exist but are not mapped; each candidate is therefore
        // asked about separately. A line without a quoted title has no such closing mark and is
        // skipped.
        if (open >= 0 && close > open && isViewable(display, window))
            titles.append(QString::fromUtf8(line.mid(open + 1, close - open - 1)));
    }
    return titles;
}

} // namespace

// "vorel -- *" in a folder holding a file named "file:%2Fetc%2Fpasswd": the real program
// opens that folder with the file selected, never /etc.
void CommandLineRequestTest::argumentsAfterDashesArePaths()
{
    QProcess display;
    // With -displayfd 1 the server picks a free display number itself and writes it to stdout, so
    // test runs side by side do not collide.
    display.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                              u"-nolisten"_s, u"tcp"_s});
    if (!display.waitForStarted(10'000))
        QSKIP("Xvfb is not installed.");
    // The number is written once the server is ready, so a full line means both that the name is
    // known and that clients can connect.
    QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 20'000);
    const QString displayName = u':' + QString::fromLatin1(display.readLine().trimmed());
    // Locals are destroyed in reverse order: the guard that kills the program, declared later,
    // runs first, and the display stops only after its client is gone.
    const auto stopDisplay = qScopeGuard([&display] {
        display.terminate();
        if (!display.waitForFinished(10'000)) {
            display.kill();
            display.waitForFinished();
        }
    });
    // The program is given this bus in place of the session's, so nothing it does there reaches
    // the desktop of whoever runs the test.
    Vorel::Test::PrivateBus bus;
    if (bus.address().isEmpty())
        QSKIP(qPrintable(bus.failure()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const QString &sub : {u"home"_s, u"runtime"_s, u"given"_s})
        QVERIFY(QDir().mkpath(root + u'/' + sub));
    QVERIFY(QFile::setPermissions(root + u"/runtime"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // %2F is plain text in this name, so it is one valid file name without a slash. Decoded as a
    // URL it would lead to /etc/passwd instead.
    QFile named(root + u"/given/file:%2Fetc%2Fpasswd"_s);
    QVERIFY(named.open(QIODevice::WriteOnly));
    named.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders all point into the temporary folder, which keeps the user's own
    // settings from changing the result and keeps the program from writing to them.
    env.insert(u"HOME"_s, root + u"/home"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, root + u"/runtime"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, root + u"/home/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, root + u"/home/.local/share"_s);
    env.insert(u"XDG_CACHE_HOME"_s, root + u"/home/.cache"_s);
    // Forces X11, so that a Wayland session around the test cannot draw the window away from the
    // virtual display.
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"DISPLAY"_s, displayName);
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    QProcess vorel;
    vorel.setProcessEnvironment(env);
    // The argument is relative, so this folder decides which file it names.
    vorel.setWorkingDirectory(root + u"/given"_s);
    vorel.start(QStringLiteral(VOREL_PROGRAM), {u"--"_s, u"file:%2Fetc%2Fpasswd"_s});
    const auto stopVorel = qScopeGuard([&vorel] {
        vorel.kill();
        vorel.waitForFinished();
    });
    QVERIFY(vorel.waitForStarted(10'000));
    // Starting up takes time, so a first window is awaited before the titles are compared. The
    // exact comparison then demands a single window, titled after the folder that holds the file.
    QTRY_VERIFY_WITH_TIMEOUT(!windowTitles(displayName, "vorel").isEmpty(), 60'000);
    QCOMPARE(windowTitles(displayName, "vorel"), QStringList{u"given"_s});
}

// A main without a GUI is enough, as every window belongs to the child process; the test itself
// runs without a display.
QTEST_GUILESS_MAIN(CommandLineRequestTest)

#include "CommandLineRequestTest.moc"
