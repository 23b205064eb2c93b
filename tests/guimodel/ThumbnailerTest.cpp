#include "guimodel/Thumbnailer.h"

#include "guimodel/ThumbnailStore.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// A script the owner alone may run.
bool makeProgram(const QString &path, const QByteArray &script)
{
    return writeFile(path, script)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct RunState
{
    std::atomic_bool done = false;
    std::optional<Result<QImage>> result;
};

// Runs on a thread of its own, so that a run that never returns fails the test instead
// of holding it: the thread is left behind then.
std::shared_ptr<RunState> startRun(const Thumbnailer &thumbnailer, const QString &input)
{
    auto state = std::make_shared<RunState>();
    std::thread([state, thumbnailer, input] {
        state->result = thumbnailer.run(input, QUrl::fromLocalFile(input).toEncoded(), 128,
                                        std::chrono::seconds(30), nullptr);
        state->done = true;
    }).detach();
    return state;
}

// An entry that runs `program` with `arguments` for PNG images.
Result<Thumbnailer> pngThumbnailer(const QString &program, const QString &arguments)
{
    return Thumbnailer::parse(
        (u"[Thumbnailer Entry]\nExec="_s + program + u' ' + arguments + u"\nMimeType=image/png;\n"_s)
            .toUtf8());
}

QString writeImage(const QString &path, Qt::GlobalColor color)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(color);
    return picture.save(path) ? path : QString();
}

} // namespace

class ThumbnailerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The child runs below choose their own temporary folder.
        if (qEnvironmentVariableIsSet("VOREL_THUMBNAIL_CHILD")
            || qEnvironmentVariableIsSet("VOREL_THUMBNAIL_NO_TEMP"))
            return;
        // The runs' private folder is made inside this one, where a test can look.
        QVERIFY(m_temp.isValid());
        m_environment.set("TMPDIR", m_temp.path());
    }

    // As root no outside thumbnailer runs, sandbox or not: the sandbox's unprivileged user
    // is still root to the kernel's settings and to root's files. The probe would leave a
    // mark if it started.
    void refusedAsRoot()
    {
        if (!Test::runsAsRoot())
            QSKIP("only root's runs are refused");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = writeImage(dir.filePath(u"photo.png"_s), Qt::blue);
        const QString mark = dir.filePath(u"started"_s);
        const QString program = dir.filePath(u"probe.sh"_s);
        QVERIFY(makeProgram(program, "#!/bin/sh\n: > \"$1\"\ncp \"$2\" \"$3\"\n"));
        const auto thumbnailer = pngThumbnailer(program, mark + u" %i %o"_s);
        QVERIFY(thumbnailer);
        const auto image = thumbnailer->run(input, QUrl::fromLocalFile(input).toEncoded(), 128,
                                            std::chrono::seconds(60), nullptr);
        QVERIFY(!image);
        QCOMPARE(image.error().code, Error::Code::Unsupported);
        QVERIFY(!QFile::exists(mark));
    }

    // The kernel's settings under /proc/sys are a read-only mount in the sandbox: a fresh
    // proc would leave them to whatever the sandbox's user may write.
    void kernelSettingsStayReadOnly()
    {
        if (!Thumbnailer::canSandbox())
            QSKIP("bwrap cannot start here; thumbnailers run with limits alone");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = writeImage(dir.filePath(u"photo.png"_s), Qt::blue);
        const QString program = dir.filePath(u"probe.sh"_s);
        QVERIFY(makeProgram(
            program,
            "#!/bin/sh\n"
            "options=$(awk '$5 == \"/proc/sys\" { print $6 }' /proc/self/mountinfo | tail -n 1)\n"
            "case \",$options,\" in *,ro,*) ;; *) echo \"/proc/sys mounted '$options'\" >&2; "
            "exit 1 ;; esac\n"
            "if (echo 1 > /proc/sys/kernel/core_uses_pid) 2>/dev/null; then "
            "echo 'core_uses_pid written' >&2; exit 1; fi\n"
            "cp \"$1\" \"$2\"\n"));
        const auto thumbnailer = pngThumbnailer(program, u"%i %o"_s);
        QVERIFY(thumbnailer);
        const auto image = thumbnailer->run(input, QUrl::fromLocalFile(input).toEncoded(), 128,
                                            std::chrono::seconds(60), nullptr);
        QVERIFY2(image, qPrintable(image ? QString() : image.error().detail));
    }

    // Whatever the thumbnailer's input made of it: no capability, no mount, not root, none
    // of our environment.
    void sandboxHasNoPower()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = writeImage(dir.filePath(u"photo.png"_s), Qt::blue);
        QVERIFY(!input.isEmpty());
        const QString program = dir.filePath(u"probe.sh"_s);
        QVERIFY(makeProgram(
            program,
            "#!/bin/sh\n"
            "caps=$(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)\n"
            "[ \"$caps\" = 0000000000000000 ] || { echo \"capabilities $caps\" >&2; exit 1; }\n"
            "mkdir -p /tmp/proc\n"
            "if mount -t proc proc /tmp/proc 2>/dev/null; then echo 'mounted' >&2; exit 1; fi\n"
            "[ \"$(id -u)\" != 0 ] || { echo 'runs as root' >&2; exit 1; }\n"
            "[ -z \"${VOREL_TEST_SECRET+set}\" ] || { echo 'our environment' >&2; exit 1; }\n"
            "cp \"$1\" \"$2\"\n"));
        Test::ScopedEnvironment environment;
        environment.set("VOREL_TEST_SECRET", u"token"_s);
        const auto thumbnailer = pngThumbnailer(program, u"%i %o"_s);
        QVERIFY(thumbnailer);
        const auto image = thumbnailer->run(input, QUrl::fromLocalFile(input).toEncoded(), 128,
                                            std::chrono::seconds(60), nullptr);
        if (!Thumbnailer::canSandbox())
            QSKIP("bwrap cannot start here; thumbnailers run with limits alone");
        QVERIFY2(image, qPrintable(image ? QString() : image.error().detail));
        QCOMPARE(image->size(), QSize(16, 16));
    }

    void unsafeOutputIsRefused_data()
    {
        QTest::addColumn<QByteArray>("script"); // $1: the output; $2: another image of the user's
        QTest::newRow("FIFO") << QByteArray("mkfifo \"$1\"\n");
        QTest::newRow("link to another image") << QByteArray("ln -s \"$2\" \"$1\"\n");
        QTest::newRow("larger than a thumbnail") << QByteArray("truncate -s 200M \"$1\"\n");
        QTest::newRow("folder") << QByteArray("mkdir \"$1\"\n");
    }

    // Only a regular file of a thumbnail's size is read back: a FIFO held the worker for
    // good, a link showed another of the user's images.
    void unsafeOutputIsRefused()
    {
        QFETCH(QByteArray, script);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = writeImage(dir.filePath(u"photo.png"_s), Qt::blue);
        const QString other = writeImage(dir.filePath(u"passport.png"_s), Qt::red);
        QVERIFY(!input.isEmpty() && !other.isEmpty());
        const QString program = dir.filePath(u"make.sh"_s);
        QVERIFY(makeProgram(program, "#!/bin/sh\n" + script));
        const auto thumbnailer =
            Thumbnailer::parse((u"[Thumbnailer Entry]\nExec="_s + program + u" %o "_s + other
                                + u"\nMimeType=image/png;\n"_s)
                                   .toUtf8());
        QVERIFY(thumbnailer);
        const auto state = startRun(*thumbnailer, input);
        QTRY_VERIFY_WITH_TIMEOUT(state->done, 60000);
        QVERIFY(state->result.has_value());
        const Result<QImage> &image = *state->result;
        if (image)
            QFAIL(qPrintable(u"An image of %1 was read"_s.arg(image->pixelColor(0, 0).name())));
        QCOMPARE(image.error().message, u"The thumbnailer wrote no image."_s);
    }

    // A thumbnailer that ignores the stop and keeps writing into its folder: the run ends
    // at its deadline and its folder goes.
    void deadlineLeavesNoFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = writeImage(dir.filePath(u"photo.png"_s), Qt::blue);
        const QString program = dir.filePath(u"busy.sh"_s);
        QVERIFY(makeProgram(program, "#!/bin/sh\n"
                                     "trap '' TERM\n"
                                     "(while :; do : > \"$1.a$RANDOM\"; done) &\n"
                                     "while :; do : > \"$1.b$RANDOM\"; done\n"));
        const auto thumbnailer = pngThumbnailer(program, u"%o"_s);
        QVERIFY(thumbnailer);
        const auto image =
            thumbnailer->run(input, QByteArray(), 128, std::chrono::milliseconds(500), nullptr);
        if (!image && image.error().code == Error::Code::Unsupported)
            QSKIP("No thumbnailer runs here");
        QVERIFY(!image);
        QCOMPARE(image.error().code, Error::Code::TimedOut);
        QStringList left;
        for (const QString &scratch :
             QDir(m_temp.path()).entryList({u"vorel-thumbnails-*"_s}, QDir::Dirs | QDir::Hidden))
            left += QDir(m_temp.filePath(scratch))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList());
    }

    void argumentsKeepEachFieldInItsArgument_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("arguments");
        const QString in = u"/home/u/my clip; rm -rf ~ $(x) \"q\".mp4"_s;
        QTest::newRow("plain codes")
            << u"sh -s %s %u %o"_s
            << QStringList{u"-s"_s, u"256"_s,
                           u"file:///home/u/my%20clip%3B%20rm%20-rf%20~%20$(x)%20%22q%22.mp4"_s,
                           u"/tmp/out.png"_s};
        QTest::newRow("code inside an argument")
            << u"sh --size=%s --input=%i"_s << QStringList{u"--size=256"_s, u"--input="_s + in};
        QTest::newRow("quoted code") << u"sh \"%i\" %o"_s << QStringList{in, u"/tmp/out.png"_s};
        QTest::newRow("literal percent") << u"sh 100%% %s%%"_s << QStringList{u"100%"_s, u"256%"_s};
        // A backslash in a quoted argument is escaped twice: once for the
        // entry file's value, once for the Exec quoting.
        QTest::newRow("quoting and escapes")
            << u"sh \"a b\" \"say \\\"hi\\\" \\$HOME \\\\\\\\\" x\\sy"_s
            << QStringList{u"a b"_s, u"say \"hi\" $HOME \\"_s, u"x"_s, u"y"_s};
        QTest::newRow("repeated spaces")
            << u"sh   %s    %o  "_s << QStringList{u"256"_s, u"/tmp/out.png"_s};
    }

    void argumentsKeepEachFieldInItsArgument()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, arguments);
        const auto thumbnailer = Thumbnailer::parse(
            (u"[Thumbnailer Entry]\nExec="_s + exec + u"\nMimeType=video/mp4;\n"_s).toUtf8());
        QVERIFY2(thumbnailer, qPrintable(thumbnailer ? QString() : thumbnailer.error().detail));
        QVERIFY(thumbnailer->program().endsWith(u"/sh"_s));
        const QString in = u"/home/u/my clip; rm -rf ~ $(x) \"q\".mp4"_s;
        QCOMPARE(thumbnailer->arguments(in, ThumbnailStore::fileUri(in), u"/tmp/out.png"_s, 256),
                 arguments);
    }

    void invalidEntriesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("no Exec") << QByteArray("[Thumbnailer Entry]\nMimeType=video/mp4;\n");
        QTest::newRow("no MimeType") << QByteArray("[Thumbnailer Entry]\nExec=sh %i %o\n");
        QTest::newRow("other group")
            << QByteArray("[Desktop Entry]\nExec=sh %i %o\nMimeType=a/b;\n");
        QTest::newRow("unknown field code")
            << QByteArray("[Thumbnailer Entry]\nExec=sh %f %o\nMimeType=video/mp4;\n");
        QTest::newRow("unterminated quote")
            << QByteArray("[Thumbnailer Entry]\nExec=sh \"%i %o\nMimeType=video/mp4;\n");
        QTest::newRow("program missing")
            << QByteArray("[Thumbnailer Entry]\nExec=vorel-no-such-program %i %o\nMimeType=a/b;\n");
        QTest::newRow("relative program")
            << QByteArray("[Thumbnailer Entry]\nExec=bin/sh %i %o\nMimeType=a/b;\n");
        QTest::newRow("TryExec missing") << QByteArray(
            "[Thumbnailer Entry]\nTryExec=/nonexistent/tool\nExec=sh %i %o\nMimeType=a/b;\n");
    }

    void invalidEntriesAreRefused()
    {
        QFETCH(QByteArray, entry);
        QVERIFY(!Thumbnailer::parse(entry));
    }

    void earlierFoldersWinAndTypesMatchByInheritance()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(u"user/video.thumbnailer"_s),
                          "[Thumbnailer Entry]\nExec=sh user %i\nMimeType=video/mp4;\n"));
        QVERIFY(writeFile(dir.filePath(u"system/video.thumbnailer"_s),
                          "[Thumbnailer Entry]\nExec=sh system %i\nMimeType=video/mp4;\n"));
        QVERIFY(writeFile(dir.filePath(u"system/text.thumbnailer"_s),
                          "[Thumbnailer Entry]\nExec=sh text %i\nMimeType=text/plain;\n"));
        const auto all =
            Thumbnailer::loadFrom({dir.filePath(u"user"_s), dir.filePath(u"system"_s)});
        QCOMPARE(all.size(), 2);
        const auto video = std::find_if(all.begin(), all.end(), [](const Thumbnailer &t) {
            return t.mimeTypes().contains(u"video/mp4"_s);
        });
        QVERIFY(video != all.end());
        QCOMPARE(video->arguments(u"/f"_s, "file:///f", u"/o"_s, 1).first(), u"user"_s);
        const auto text = std::find_if(all.begin(), all.end(), [](const Thumbnailer &t) {
            return t.mimeTypes().contains(u"text/plain"_s);
        });
        QVERIFY(text != all.end());
        QVERIFY(text->handles(u"text/x-csrc"_s)); // C source is a kind of plain text
        QVERIFY(!text->handles(u"video/mp4"_s));
    }

    // A thumbnailer parses whatever a folder holds, unasked: one taken over by its input
    // writes its thumbnail and nothing else, and reaches no network.
    void sandboxKeepsThumbnailerToItsOutput()
    {
        if (!Thumbnailer::canSandbox())
            QSKIP("bwrap cannot start here (no user namespaces); thumbnailers run with limits "
                  "alone");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString input = dir.filePath(u"photo.png"_s);
        QVERIFY(picture.save(input));
        const QByteArray original = readFile(input);
        const QString outside = dir.filePath(u"outside.txt"_s);
        const QString program = dir.filePath(u"thumbnail.py"_s);
        QVERIFY(makeProgram(program,
                            "#!/usr/bin/python3\n"
                            "import shutil, socket, sys\n"
                            "source, target, outside, port = sys.argv[1:5]\n"
                            "attempts = [\n"
                            "    lambda: open(outside, 'w').write('escaped'),\n"
                            "    lambda: open(source, 'a').write('changed'),\n"
                            "    lambda: socket.create_connection(('127.0.0.1', int(port)), 2),\n"
                            "]\n"
                            "for attempt in attempts:\n"
                            "    try:\n"
                            "        attempt()\n"
                            "    except OSError:\n"
                            "        pass\n"
                            "shutil.copyfile(source, target)\n"));
        const auto thumbnailer = Thumbnailer::parse(
            (u"[Thumbnailer Entry]\nExec="_s + program + u" %i %o "_s + outside + u' '
             + QString::number(listener.serverPort()) + u"\nMimeType=image/png;\n"_s)
                .toUtf8());
        QVERIFY2(thumbnailer, qPrintable(thumbnailer ? QString() : thumbnailer.error().detail));
        const auto image = thumbnailer->run(input, QUrl::fromLocalFile(input).toEncoded(), 128,
                                            std::chrono::seconds(60), nullptr);
        QVERIFY2(image, qPrintable(image ? QString() : image.error().detail));
        QCOMPARE(image->size(), QSize(16, 16));
        QVERIFY(!QFile::exists(outside));
        QCOMPARE(readFile(input), original);
        // Nothing happened within no time at all: the kernel queues a connection without
        // our accepting it, so one made during the run would be waiting now.
        QVERIFY(!listener.waitForNewConnection(0));
    }

    // A run still going when the process ends leaves no folder behind: its worker is
    // abandoned at exit and never removes its own. The child run of this case starts one
    // and exits while its thumbnailer sleeps; the parent looks at the child's temp folder.
    void exitDuringRunLeavesNoFolder()
    {
        if (qEnvironmentVariableIsSet("VOREL_THUMBNAIL_CHILD")) {
            // The thumbnailer may write its output alone: an empty one tells it started.
            QTemporaryDir work;
            const QString program = work.filePath(u"slow.sh"_s);
            QVERIFY(makeProgram(program, "#!/bin/sh\n: > \"$1\"\nexec sleep 5\n"));
            const auto thumbnailer = pngThumbnailer(program, u"%o"_s);
            QVERIFY(thumbnailer);
            std::thread([thumbnailer = *thumbnailer, program] {
                (void)thumbnailer.run(program, QByteArray(), 128, std::chrono::seconds(60),
                                      nullptr);
            }).detach();
            const auto started = [] {
                QDirIterator outputs(QDir::tempPath(), {u"thumbnail.png"_s}, QDir::Files,
                                     QDirIterator::Subdirectories);
                return outputs.hasNext();
            };
            QVERIFY(QTest::qWaitFor(started, 30000));
            std::exit(0);
        }
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, temp.path());
        environment.insert(u"VOREL_THUMBNAIL_CHILD"_s, u"1"_s);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {u"exitDuringRunLeavesNoFolder"_s});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        // The test's own leftovers aside (the child exits without unwinding).
        QCOMPARE(QDir(temp.path())
                     .entryList({u"vorel-thumbnail*"_s},
                                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Where no private folder can be made in the temporary folder, a run fails with the
    // error that says so and leaves nothing behind. The child run of this case has a
    // file for its temporary folder.
    void noTemporaryFolderFailsTheRun()
    {
        if (qEnvironmentVariableIsSet("VOREL_THUMBNAIL_NO_TEMP")) {
            QTemporaryDir work(QDir::homePath() + u"/work-XXXXXX"_s);
            QVERIFY(work.isValid());
            const QString program = work.filePath(u"copy.sh"_s);
            QVERIFY(makeProgram(program, "#!/bin/sh\ncp \"$1\" \"$2\"\n"));
            const auto thumbnailer = pngThumbnailer(program, u"%i %o"_s);
            QVERIFY(thumbnailer);
            const auto image =
                thumbnailer->run(program, QByteArray(), 128, std::chrono::seconds(60), nullptr);
            QVERIFY(!image);
            QCOMPARE(image.error().message, u"No temporary folder for the thumbnail."_s);
            return;
        }
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString notAFolder = home.filePath(u"temp"_s);
        QVERIFY(writeFile(notAFolder, "a file"));
        const QStringList rootBefore =
            QDir(u"/"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, notAFolder);
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"VOREL_THUMBNAIL_NO_TEMP"_s, u"1"_s);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {u"noTemporaryFolderFailsTheRun"_s});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        QCOMPARE(QDir(u"/"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
    }

private:
    QTemporaryDir m_temp;
    Test::ScopedEnvironment m_environment;
};

// As root no outside thumbnailer runs: here only that refusal is tried, and every case
// again in a copy of this program run as an ordinary user, where thumbnailers do run.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    ThumbnailerTest test;
    if (!Test::runsAsRoot())
        return QTest::qExec(&test, argc, argv);
    const QStringList arguments = app.arguments();
    const int here = QTest::qExec(&test, {arguments.first(), u"refusedAsRoot"_s});
    QString error;
    const int copy = Test::runAsNobody(arguments.mid(1), &error);
    if (copy < 0)
        qCritical().noquote() << "The unprivileged copy could not run:" << error;
    return here != 0 || copy != 0 ? 1 : 0;
}
#include "ThumbnailerTest.moc"
