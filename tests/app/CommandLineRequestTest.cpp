#include "app/CommandLineRequest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Vorel::CommandLineRequest::Action)

class CommandLineRequestTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void forwardedRoundTrip();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void CommandLineRequestTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<CommandLineRequest::Action>("action");
    QTest::addColumn<QStringList>("paths");    // below /work
    QTest::addColumn<QStringList>("selected"); // below /work
    QTest::addColumn<bool>("newWindow");
    using A = CommandLineRequest::Action;
    QTest::newRow("nothing") << QStringList() << A::open << QStringList() << QStringList() << false;
    QTest::newRow("help") << QStringList{u"--help"_s, u"x"_s} << A::help << QStringList()
                          << QStringList() << false;
    QTest::newRow("version") << QStringList{u"-v"_s} << A::version << QStringList() << QStringList()
                             << false;
    QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s} << A::error << QStringList()
                                    << QStringList() << false;
    QTest::newRow("select without a path") << QStringList{u"--select"_s} << A::error
                                           << QStringList() << QStringList() << false;
    QTest::newRow("paths and a file URL")
        << QStringList{u"docs"_s, u"file:///work/a%20b.txt"_s} << A::open
        << QStringList{u"docs"_s, u"a b.txt"_s} << QStringList() << false;
    QTest::newRow("select and new window")
        << QStringList{u"--new-window"_s, u"--select"_s, u"sub/x.txt"_s} << A::open
        << QStringList() << QStringList{u"sub/x.txt"_s} << true;
    // The toolkit's options are the application's to take.
    QTest::newRow("toolkit options")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"d"_s} << A::open
        << QStringList{u"d"_s} << QStringList() << false;
    QTest::newRow("a name that looks like an option")
        << QStringList{u"--"_s, u"--help"_s} << A::open << QStringList{u"--help"_s}
        << QStringList() << false;
}

void CommandLineRequestTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLineRequest::Action, action);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, selected);
    QFETCH(bool, newWindow);
    const auto under = [](const QStringList &names) {
        QStringList out;
        for (const QString &name : names)
            out.append(u"/work/"_s + name);
        return out;
    };
    const CommandLineRequest options = parseCommandLine(QStringList{u"vorel"_s} + arguments,
                                                     u"/work"_s);
    QCOMPARE(options.action, action);
    if (action == CommandLineRequest::Action::error) {
        QVERIFY(!options.text.isEmpty());
        QVERIFY(!options.text.contains(u'\n'));
        return;
    }
    if (action != CommandLineRequest::Action::open) {
        QVERIFY(!options.text.isEmpty());
        return;
    }
    QCOMPARE(options.paths, under(paths));
    QCOMPARE(options.selected, under(selected));
    QCOMPARE(options.newWindow, newWindow);
}

void CommandLineRequestTest::forwardedRoundTrip()
{
    CommandLineRequest options;
    options.paths = {u"/a/--select=x"_s, u"/b"_s};
    options.selected = {u"/c/d.txt"_s};
    options.newWindow = true;
    const CommandLineRequest back = CommandLineRequest::fromForwarded(options.forwarded());
    QCOMPARE(back.paths, options.paths);
    QCOMPARE(back.selected, options.selected);
    QVERIFY(back.newWindow);
    // What an older launch sends, plain paths, still opens them.
    QCOMPARE(CommandLineRequest::fromForwarded({u"/x"_s}).paths, QStringList{u"/x"_s});
}

void CommandLineRequestTest::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdoutHas");
    QTest::addColumn<QByteArray>("stderrHas");
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << QByteArray("Usage: vorel [options]")
                          << QByteArray();
    QTest::newRow("version") << QStringList{u"--version"_s} << 0
                             << QByteArray("vorel " VOREL_VERSION) << QByteArray();
    QTest::newRow("bad option") << QStringList{u"--bogus"_s} << 2 << QByteArray()
                                << QByteArray("bogus");
    // Asked for a window, it says what is missing rather than letting the window system
    // plugin abort.
    for (const QStringList &arguments : {QStringList{}, QStringList{u"/tmp"_s}})
        QTest::addRow("window %s", qPrintable(arguments.join(u' ')))
            << arguments << 1 << QByteArray()
            << QByteArray("neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set");
}

// The real program, with no display and no platform plugin to fall back on: it must
// answer before it makes the application.
void CommandLineRequestTest::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdoutHas);
    QFETCH(QByteArray, stderrHas);
    QProcess vorel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    vorel.setProcessEnvironment(env);
    vorel.start(QStringLiteral(VOREL_PROGRAM), arguments);
    QVERIFY(vorel.waitForFinished(60'000));
    QCOMPARE(vorel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vorel.exitCode(), exitCode);
    const QByteArray out = vorel.readAllStandardOutput();
    const QByteArray err = vorel.readAllStandardError();
    QVERIFY2(out.contains(stdoutHas), out.constData());
    QVERIFY2(err.contains(stderrHas), err.constData());
    if (exitCode == 2)
        QCOMPARE(err.count('\n'), 2); // the fault, and where to look
}

QTEST_GUILESS_MAIN(CommandLineRequestTest)

#include "CommandLineRequestTest.moc"
