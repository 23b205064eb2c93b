/*
 * Runs small system tools through runProcess and checks the ProcessResult that comes back: exit
 * status, both output texts and the wasStopped flag. The tests build a ProcessOptions, partly with
 * the helpers below, and often hand a one-line script to the shell to get an exact mix of output,
 * input and signals. Where a test has a data function, Qt Test runs it once for each row. The test
 * object holds no state between tests, so they can run in any order. The tools are named by
 * absolute path, and one test reads /proc, so a Linux system is needed.
 */
#include "model/ProcessRunner.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace Vorel;

namespace {

const QString shell = u"/bin/sh"_s;

// Generates `bytes` copies of `letter` on the given stream (1 or 2) from inside a shell
// command; only tests go through a shell.
QString fill(int bytes, char letter, int stream)
{
    // The doubled backslash leaves \0 for tr to read, which turns the zero bytes into the letter.
    // fill(3, 'o', 1) gives "/usr/bin/head -c 3 /dev/zero | /usr/bin/tr '\0' o >&1".
    return u"/usr/bin/head -c %1 /dev/zero | /usr/bin/tr '\\0' %2 >&%3"_s.arg(bytes)
        .arg(QLatin1Char(letter))
        .arg(stream);
}

// An empty optional is passed on as such, so "no input" stays distinct from an empty string.
ProcessOptions withInput(const std::optional<QString> &input)
{
    ProcessOptions options;
    options.input = input;
    return options;
}

ProcessOptions withDeadline(std::chrono::milliseconds deadline)
{
    ProcessOptions options;
    options.deadline = deadline;
    return options;
}

} // namespace

class ProcessRunnerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quietTool();
    void launchFailure_data();
    void launchFailure();
    void largeOutputOnBothStreams_data();
    void largeOutputOnBothStreams();
    void input_data();
    void input();
    void inputTheToolNeverReads();
    void decoding_data();
    void decoding();
    void failingTool();
    void argumentsAndEnvironment();
    void workingDirectory();
    void withoutTerminal();
    void stop_data();
    void stop();
    void stoppedToolWithChildHoldingOutput();
    void workerThreadWithoutEventLoop();
};

void ProcessRunnerTest::workingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ProcessOptions options;
    // The option takes the path as encoded bytes, not as a QString.
    options.workingDirectory = QFile::encodeName(dir.path());
    const ProcessResult inside = runProcess(u"/bin/pwd"_s, {}, options);
    QCOMPARE(inside.status, 0);
    QCOMPARE(inside.standardOutput.trimmed(), dir.path());
    // The caller's own working folder is untouched, and a missing one fails the start.
    QVERIFY(QDir::currentPath() != dir.path());
    options.workingDirectory = QFile::encodeName(dir.filePath(u"missing"_s));
    // The tool itself exists, so the -1 comes from the folder that could not be entered.
    QCOMPARE(runProcess(u"/bin/pwd"_s, {}, options).status, -1);
}

void ProcessRunnerTest::withoutTerminal()
{
    // The tool's own process and session ids: equal only when it leads a session of its
    // own, which has no controlling terminal.
    const auto ids = [](bool withoutTerminal) {
        ProcessOptions options;
        options.withoutTerminal = withoutTerminal;
        // Fields 1 and 6 of the stat line are the process id and the session id, and "self" is cut
        // itself. Its name in field 2 holds no space, so the later fields keep their places. A
        // session leader prints the same number twice, such as "4321 4321".
        const ProcessResult result =
            runProcess(u"/usr/bin/cut"_s, {u"-d "_s, u"-f1,6"_s, u"/proc/self/stat"_s}, options);
        return result.standardOutput.trimmed().split(u' ');
    };
    const QStringList detached = ids(true);
    QCOMPARE(detached.size(), 2);
    QCOMPARE(detached[0], detached[1]);
    const QStringList inherited = ids(false);
    QCOMPARE(inherited.size(), 2);
    // Without the option the tool stays in the session of this test program.
    QCOMPARE(inherited[1].toLongLong(), qint64(::getsid(0)));
}

void ProcessRunnerTest::quietTool()
{
    const ProcessResult result = runProcess(u"/bin/true"_s, {});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.standardOutput, QString());
    QCOMPARE(result.standardError, QString());
    QVERIFY(!result.wasStopped);
}

void ProcessRunnerTest::launchFailure_data()
{
    QTest::addColumn<QString>("path"); // "DIR" is replaced by a temporary folder
    QTest::newRow("no such file") << u"DIR/missing-tool"_s;
    QTest::newRow("a folder") << u"DIR"_s;
    QTest::newRow("not executable") << u"DIR/plain.txt"_s;
    // A bare name fails even though a shell of that name exists: the path is not looked up in
    // PATH.
    QTest::newRow("relative path") << u"sh"_s;
}

void ProcessRunnerTest::launchFailure()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The contents would run as a script, so this row rests on the file lacking execute
    // permission.
    QVERIFY(Test::writeFile(dir.filePath(u"plain.txt"_s), "#!/bin/sh\necho hi\n"));

    const ProcessResult result = runProcess(path.replace(u"DIR"_s, dir.path()),
                                            {u"-c"_s, u"true"_s}, withInput(u"ignored"_s));
    QCOMPARE(result.status, -1);
    QCOMPARE(result.standardOutput, QString());
    // The reason for a failed start is reported as error text, although no tool ran to write any.
    QVERIFY(!result.standardError.isEmpty());
    QVERIFY(!result.wasStopped);
}

void ProcessRunnerTest::largeOutputOnBothStreams_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("withDeadline"); // the polling loop, which never fires here

    const int size = 3 * 1024 * 1024; // far beyond a pipe's 64 KiB
    // The tool fills the error pipe before it writes any output. A runner that read one stream to
    // its end before the other would wait forever here, with the tool blocked on the full pipe.
    // The next script covers the opposite order.
    const QString errFirst = fill(size, 'e', 2) + u"; "_s + fill(size, 'o', 1);
    const QString outFirst = fill(size, 'o', 1) + u"; "_s + fill(size, 'e', 2);
    // The first pipeline runs in the background, and "wait" keeps the shell alive until it has
    // finished too.
    const QString together = fill(size, 'o', 1) + u" & "_s + fill(size, 'e', 2) + u"; wait"_s;
    QTest::newRow("error stream first") << errFirst << false;
    QTest::newRow("output stream first") << outFirst << false;
    QTest::newRow("both at once") << together << false;
    QTest::newRow("error stream first, with deadline") << errFirst << true;
}

void ProcessRunnerTest::largeOutputOnBothStreams()
{
    QFETCH(QString, script);
    QFETCH(bool, withDeadline);

    ProcessOptions options;
    if (withDeadline) {
        options.deadline = std::chrono::minutes(10);
        options.isCancelled = [] { return false; };
    }
    const ProcessResult result = runProcess(shell, {u"-c"_s, script}, options);
    QCOMPARE(result.status, 0);
    QVERIFY(!result.wasStopped);
    const qsizetype size = 3 * 1024 * 1024;
    QCOMPARE(result.standardOutput.size(), size);
    QCOMPARE(result.standardError.size(), size);
    // The sizes alone would not show letters that strayed into the other stream; the counts do.
    QCOMPARE(result.standardOutput.count(u'o'), size);
    QCOMPARE(result.standardError.count(u'e'), size);
}

void ProcessRunnerTest::input_data()
{
    QTest::addColumn<std::optional<QString>>("input");
    QTest::newRow("none") << std::optional<QString>();
    QTest::newRow("empty") << std::optional<QString>(QString());
    QTest::newRow("short batch") << std::optional<QString>(u"ls\ncd /tmp\nbye\n"_s);
    QTest::newRow("non-ASCII") << std::optional<QString>(u"Grüße, 世界\n"_s);
    // Larger than the pipe while the tool writes it all back: written as it is read.
    QTest::newRow("several megabytes") << std::optional<QString>(QString(5'000'000, u'x'));
}

void ProcessRunnerTest::input()
{
    QFETCH(std::optional<QString>, input);
    // cat copies until its input ends, so the run returns only if the input is closed after the
    // last byte, also when none was given.
    const ProcessResult result = runProcess(u"/bin/cat"_s, {}, withInput(input));
    QCOMPARE(result.status, 0);
    QCOMPARE(result.standardOutput, input.value_or(QString()));
    QCOMPARE(result.standardError, QString());
}

void ProcessRunnerTest::inputTheToolNeverReads()
{
    // The tool closes its input unread: what is left of it is dropped, and the broken
    // pipe neither ends this program nor fails the run.
    const ProcessResult result = runProcess(shell, {u"-c"_s, u"exec 0<&-; echo done"_s},
                                            withInput(QString(4'000'000, u'x')));
    // The input is far larger than a pipe holds, so part of it is still unwritten when the tool
    // closes its end.
    QCOMPARE(result.status, 0);
    QCOMPARE(result.standardOutput, u"done\n"_s);
}

void ProcessRunnerTest::decoding_data()
{
    QTest::addColumn<QString>("printf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("final newline kept") << u"a\\n"_s << u"a\n"_s;
    // The octal escapes are left for printf to turn into bytes. \377 is 0xFF, which occurs nowhere
    // in valid UTF-8 and becomes one replacement character.
    QTest::newRow("invalid byte") << u"\\377a\\n"_s << u"\uFFFDa\n"_s;
    // \303 is 0xC3, the first byte of a two-byte sequence. It must still come out as a replacement
    // character when the stream ends before the second.
    QTest::newRow("cut-off sequence at the end") << u"ok\\303"_s << u"ok\uFFFD"_s;
    QTest::newRow("valid multibyte") << u"\\303\\274"_s << u"ü"_s;
}

void ProcessRunnerTest::decoding()
{
    QFETCH(QString, printf);
    QFETCH(QString, expected);
    // Both %1 places are filled by the one arg call, so each stream gets the same bytes and must
    // decode alike.
    const ProcessResult result =
        runProcess(shell, {u"-c"_s, u"printf '%1'; printf '%1' >&2"_s.arg(printf)});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.standardOutput, expected);
    QCOMPARE(result.standardError, expected);
}

void ProcessRunnerTest::failingTool()
{
    const ProcessResult result =
        runProcess(shell, {u"-c"_s, u"echo partial; echo 'no such archive' >&2; exit 1"_s});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.standardOutput, u"partial\n"_s);
    QCOMPARE(result.standardError, u"no such archive\n"_s);
    // A nonzero exit of the tool's own is not a stop, and the output written before it is kept.
    QVERIFY(!result.wasStopped);
}

void ProcessRunnerTest::argumentsAndEnvironment()
{
    // Arguments reach the tool as they are: no splitting, no expansion.
    const ProcessResult echoed =
        runProcess(u"/bin/echo"_s, {u"a b"_s, u"$HOME"_s, u"*"_s, u"; true"_s});
    QCOMPARE(echoed.standardOutput, u"a b $HOME * ; true\n"_s);

    // A given environment replaces the inherited one.
    qputenv("VOREL_INHERITED", "yes");
    ProcessOptions options;
    options.environment = QHash<QString, QString>{{u"ONLY"_s, u"1 2"_s}};
    const ProcessResult replaced = runProcess(u"/usr/bin/env"_s, {}, options);
    // The comparison is exact, so a single inherited variable would add a line and fail it.
    QCOMPARE(replaced.standardOutput, u"ONLY=1 2\n"_s);
    const ProcessResult inherited = runProcess(u"/usr/bin/env"_s, {});
    QVERIFY(inherited.standardOutput.contains(u"VOREL_INHERITED=yes\n"_s));
    // Removed again so that tools started by later tests do not inherit it.
    qunsetenv("VOREL_INHERITED");
}

void ProcessRunnerTest::stop_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("byDeadline"); // else cancelled
    QTest::addColumn<int>("signal");

    // With exec the shell becomes the sleep, so the signal reaches the tool itself and no child is
    // left behind.
    QTest::newRow("deadline, sleeping tool") << u"exec /bin/sleep 120"_s << true << SIGTERM;
    // An ignored signal stays ignored across exec, so sleep survives TERM and only KILL ends it.
    QTest::newRow("deadline, tool ignoring TERM")
        << u"trap '' TERM; exec /bin/sleep 120"_s << true << SIGKILL;
    QTest::newRow("cancelled, sleeping tool") << u"exec /bin/sleep 120"_s << false << SIGTERM;
    // Output is ready all the time here, so the deadline must also be noticed between reads.
    QTest::newRow("deadline, tool writing endlessly") << u"exec /usr/bin/yes"_s << true << SIGTERM;
}

void ProcessRunnerTest::stop()
{
    QFETCH(QString, script);
    QFETCH(bool, byDeadline);
    QFETCH(int, signal);

    ProcessOptions options;
    if (byDeadline)
        options.deadline = 300ms;
    else
        options.isCancelled = [] { return true; };
    QElapsedTimer timer;
    timer.start();
    const ProcessResult result = runProcess(shell, {u"-c"_s, script}, options);
    QVERIFY(result.wasStopped);
    // A stopped tool reports 128 plus the signal that ended it: 143 for SIGTERM (15), 137 for
    // SIGKILL (9).
    QCOMPARE(result.status, 128 + signal);
    // Far below the tool's own two minutes, however busy the machine.
    QVERIFY(timer.elapsed() < 60'000);
}

void ProcessRunnerTest::stoppedToolWithChildHoldingOutput()
{
    // The background sleep inherits the outputs and outlives the stopped tool; the
    // run ends anyway, with what was written before.
    const ProcessResult result = runProcess(
        shell, {u"-c"_s, u"/bin/sleep 120 & echo $!; exec /bin/sleep 120"_s}, withDeadline(300ms));
    QVERIFY(result.wasStopped);
    bool ok = false;
    const int orphan = result.standardOutput.trimmed().toInt(&ok);
    // Must hold before the kill below: a failed conversion gives 0, and kill with process id 0
    // signals this program's whole process group.
    QVERIFY(ok);
    ::kill(orphan, SIGKILL);
}

void ProcessRunnerTest::workerThreadWithoutEventLoop()
{
    ProcessResult result;
    // A plain std::thread runs no Qt event loop, so the run has to feed input, read output and
    // watch the deadline without one.
    std::thread worker([&result] {
        ProcessOptions options = withInput(u"from a worker\n"_s);
        options.deadline = 60s;
        result = runProcess(u"/bin/cat"_s, {}, options);
    });
    // The worker writes to result by reference, so it may be read only after the join.
    worker.join();
    QCOMPARE(result.status, 0);
    QCOMPARE(result.standardOutput, u"from a worker\n"_s);
}

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "ProcessRunnerTest.moc"
