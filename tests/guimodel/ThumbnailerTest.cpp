#include "guimodel/Thumbnailer.h"

#include "guimodel/ThumbnailStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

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

} // namespace

class ThumbnailerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
            const auto thumbnailer = Thumbnailer::parse(
                (u"[Thumbnailer Entry]\nExec="_s + program + u" %o\nMimeType=image/png;\n"_s)
                    .toUtf8());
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
            const auto thumbnailer = Thumbnailer::parse(
                (u"[Thumbnailer Entry]\nExec="_s + program + u" %i %o\nMimeType=image/png;\n"_s)
                    .toUtf8());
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
};

QTEST_MAIN(ThumbnailerTest)
#include "ThumbnailerTest.moc"
