/*
 * Exports trimmed copies of small movies and sounds and checks the files that result. ffmpeg makes
 * the master files once; each export test copies a master, or a file cut from it, into a temporary
 * folder of its own, so the folder's listing shows exactly what the export added. The output type
 * follows from the source's extension, and the copy's name from the source's name, that type and a
 * number that steps past names already taken. Failed exports must return an error and leave the
 * folder as it was.
 */
#include "viewer/TrimmedCopy.h"

#include "platform/LocalPath.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

class TrimmedCopyTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void outputTypes_data();
    void outputTypes();
    void copyNames_data();
    void copyNames();
    void exportsBesideSource_data();
    void exportsBesideSource();
    void nextFreeNumber();
    void unsupportedTypeWritesNothing();
    void simultaneousExportsKeepApart();
    void failedExportLeavesNothing();
    void missingToolNamesItsPackage();

private:
    // Path of a master file in the folder shared by all tests. The masters are only read or copied
    // after initTestCase() has made them.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

namespace {

// ffprobe's answer for one format or stream entry of `file`.
QString probe(const QString &file, const QString &entry, const QString &stream = QString())
{
    QProcess ffprobe;
    QStringList arguments{u"-v"_s, u"error"_s};
    if (!stream.isEmpty())
        arguments << u"-select_streams"_s << stream;
    // These format options drop the section wrappers and the keys, so the output is the bare
    // value, such as "h264".
    arguments << u"-show_entries"_s << entry << u"-of"_s << u"default=nw=1:nk=1"_s << file;
    ffprobe.start(u"/usr/bin/ffprobe"_s, arguments);
    // A timeout or a tool that can't start gives an empty string. As a number that is 0, which
    // fails the callers' duration checks.
    if (!ffprobe.waitForFinished(60'000))
        return QString();
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

QStringList namesIn(const QString &folder) { return entryNames(folder); }

} // namespace

void TrimmedCopyTest::initTestCase()
{
    // Qt Test calls this once before the other tests and runs none of them if it fails, so they
    // can rely on the masters.
    QVERIFY(m_dir.isValid());
    // Five seconds of picture and sound, a keyframe every half second so that a copied
    // range starts close to where it was asked to.
    const QStringList movie{
        u"-f"_s,   u"lavfi"_s, u"-i"_s,       u"testsrc2=size=160x120:rate=20"_s,
        u"-f"_s,   u"lavfi"_s, u"-i"_s,       u"sine=frequency=440:sample_rate=22050"_s,
        u"-t"_s,   u"5"_s,     u"-c:v"_s,     u"libx264"_s,
        u"-g"_s,   u"10"_s,    u"-pix_fmt"_s, u"yuv420p"_s,
        u"-c:a"_s, u"aac"_s};
    // The two generated sources have no end of their own; `-t 5` in the list stops them. Ten
    // frames between keyframes at 20 frames a second give the half second.
    QVERIFY(makeWithFfmpeg(movie, path(u"master.mp4"_s)));
    QVERIFY(makeWithFfmpeg(movie + QStringList{u"-f"_s, u"mov"_s}, path(u"master.mov"_s)));
    // Four seconds of sound alone, enough for the range from 1 to 3 seconds that is cut out of it
    // later.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=300:duration=4"_s},
                           path(u"master.wav"_s)));
}

void TrimmedCopyTest::outputTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type"); // -1: none
    QTest::newRow("mp4") << u"a.mp4"_s << int(TrimOutputType::MPEG4);
    QTest::newRow("upper-case MOV") << u"a.MOV"_s << int(TrimOutputType::QuickTime);
    QTest::newRow("qt") << u"a.qt"_s << int(TrimOutputType::QuickTime);
    QTest::newRow("m4v") << u"a.m4v"_s << int(TrimOutputType::M4V);
    // Sound files other than M4A get an M4A copy, so the type tells what is written, not what is
    // read.
    QTest::newRow("aiff") << u"a.aiff"_s << int(TrimOutputType::M4A);
    QTest::newRow("caf") << u"a.caf"_s << int(TrimOutputType::M4A);
    QTest::newRow("3gp") << u"a.3gp"_s << -1;
    QTest::newRow("mkv") << u"a.mkv"_s << -1;
    // The whole name is "mp4" with no dot before it, so it is no extension.
    QTest::newRow("no extension") << u"mp4"_s << -1;
}

void TrimmedCopyTest::outputTypes()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    // No such file is created in /tmp: the type has to come from the name alone.
    const auto found = trimOutputType(QUrl::fromLocalFile(u"/tmp/"_s + name));
    QCOMPARE(found ? int(*found) : -1, type);
}

void TrimmedCopyTest::copyNames_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("copy");
    // The number 1 is left out of the name; from 2 on it follows the word.
    QTest::newRow("first") << QByteArray("clip.mp4") << 1 << QByteArray("clip (trimmed).mp4");
    QTest::newRow("third") << QByteArray("clip.mp4") << 3 << QByteArray("clip (trimmed 3).mp4");
    // The spelling of the extension stays, although types are matched without regard to case.
    QTest::newRow("extension as written")
        << QByteArray("scene.MOV") << 1 << QByteArray("scene (trimmed).MOV");
    QTest::newRow("audio becomes m4a")
        << QByteArray("clip.mp3") << 2 << QByteArray("clip (trimmed 2).m4a");
    // Only what follows the last dot is replaced; "show.s01" stays whole.
    QTest::newRow("only the last extension")
        << QByteArray("show.s01.wav") << 1 << QByteArray("show.s01 (trimmed).m4a");
}

void TrimmedCopyTest::copyNames()
{
    QFETCH(QByteArray, source);
    QFETCH(int, number);
    QFETCH(QByteArray, copy);
    const auto type = trimOutputType(urlFromLocalPath("/tmp/" + source));
    // The name is built from the type, so a source without one has to stop the test before the
    // type is read.
    QVERIFY(type);
    QCOMPARE(trimmedCopyName(source, *type, number), copy);
}

void TrimmedCopyTest::exportsBesideSource_data()
{
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("codec");
    // The codec tells the two ways apart: the sound is encoded anew as AAC, while the movie's
    // picture stays the H.264 it was.
    QTest::newRow("wav is encoded to m4a")
        << u"master.wav"_s << u"talk.wav"_s << u"talk (trimmed).m4a"_s << u"aac"_s;
    QTest::newRow("MOV by passthrough")
        << u"master.mov"_s << u"scene.MOV"_s << u"scene (trimmed).MOV"_s << u"h264"_s;
}

void TrimmedCopyTest::exportsBesideSource()
{
    QFETCH(QString, master);
    QFETCH(QString, source);
    QFETCH(QString, copy);
    QFETCH(QString, codec);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sourcePath = dir.filePath(source);
    QVERIFY(QFile::copy(path(master), sourcePath));
    // Kept to show that the export leaves its source untouched byte for byte.
    const QByteArray before = readFile(sourcePath);

    const auto written = exportTrimmedCopy(QUrl::fromLocalFile(sourcePath), 1.0, 3.0);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(written->toLocalFile(), dir.filePath(copy));
    // The copy sorts first because the space after the shared stem comes before the dot. Any
    // leftover working file would make the list longer.
    QCOMPARE(namesIn(dir.path()), (QStringList{copy, source}));
    QCOMPARE(readFile(sourcePath), before);
    // Stream 0 is the picture in the movie and the only sound in the M4A.
    QCOMPARE(probe(written->toLocalFile(), u"stream=codec_name"_s, u"0"_s), codec);
    const double duration = probe(written->toLocalFile(), u"format=duration"_s).toDouble();
    // Two seconds were asked for. The margin allows for a copied range that starts at a keyframe,
    // and still rules out the whole source of 4 or 5 seconds.
    QVERIFY2(duration > 1.7 && duration < 2.4, qPrintable(QString::number(duration)));
}

void TrimmedCopyTest::nextFreeNumber()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(path(u"master.mp4"_s), dir.filePath(u"clip.mp4"_s)));
    // A few plain bytes are enough to occupy the names 1 and 2, and they would show at once if an
    // export wrote over them.
    QVERIFY(writeFile(dir.filePath(u"clip (trimmed).mp4"_s), "first"));
    QVERIFY(writeFile(dir.filePath(u"clip (trimmed 2).mp4"_s), "second"));

    const auto written =
        exportTrimmedCopy(QUrl::fromLocalFile(dir.filePath(u"clip.mp4"_s)), 0.0, 2.0);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(written->fileName(), u"clip (trimmed 3).mp4"_s);
    QCOMPARE(readFile(dir.filePath(u"clip (trimmed).mp4"_s)), QByteArray("first"));
    QCOMPARE(readFile(dir.filePath(u"clip (trimmed 2).mp4"_s)), QByteArray("second"));
}

void TrimmedCopyTest::unsupportedTypeWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The contents are a good MP4, so only the name can be the reason for the refusal.
    QVERIFY(QFile::copy(path(u"master.mp4"_s), dir.filePath(u"phone.3gp"_s)));
    const auto written =
        exportTrimmedCopy(QUrl::fromLocalFile(dir.filePath(u"phone.3gp"_s)), 0.0, 2.0);
    QVERIFY(!written);
    QCOMPARE(written.error().code, Error::Code::Unsupported);
    QVERIFY(written.error().message.contains(u"phone.3gp"_s));
    QCOMPARE(namesIn(dir.path()), QStringList{u"phone.3gp"_s});
}

void TrimmedCopyTest::simultaneousExportsKeepApart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(path(u"master.mp4"_s), dir.filePath(u"clip.mp4"_s)));
    const QUrl source = QUrl::fromLocalFile(dir.filePath(u"clip.mp4"_s));
    // Both start as errors, so a result that a thread failed to set can't pass for a success.
    Result<QUrl> first = Unexpected(Error{});
    Result<QUrl> second = Unexpected(Error{});
    // Each thread writes only its own result and shares the source URL for reading. The results
    // are read after both joins.
    std::thread one([&] { first = exportTrimmedCopy(source, 0.0, 2.0); });
    std::thread two([&] { second = exportTrimmedCopy(source, 1.0, 4.0); });
    one.join();
    two.join();
    QVERIFY2(first, qPrintable(first ? QString() : first.error().message));
    QVERIFY2(second, qPrintable(second ? QString() : second.error().message));
    QVERIFY(*first != *second);
    // Which export gets the plain name depends on timing, so the names are compared as a set of
    // files and not by thread. " 2" sorts before ")".
    QCOMPARE(namesIn(dir.path()),
             (QStringList{u"clip (trimmed 2).mp4"_s, u"clip (trimmed).mp4"_s, u"clip.mp4"_s}));
    // Each copy is whole: the two writers never shared a file.
    for (const QUrl &copy : {*first, *second}) {
        const double duration = probe(copy.toLocalFile(), u"format=duration"_s).toDouble();
        // The ranges are 2 and 3 seconds long, and one loose lower limit serves both whichever
        // copy comes first.
        QVERIFY2(duration > 1.5, qPrintable(QString::number(duration)));
    }
}

void TrimmedCopyTest::failedExportLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The index first, so the tool starts copying and then meets the cut.
    QVERIFY(makeWithFfmpeg(
        {u"-i"_s, path(u"master.mp4"_s), u"-c"_s, u"copy"_s, u"-movflags"_s, u"+faststart"_s},
        dir.filePath(u"whole.mp4"_s)));
    const QByteArray whole = readFile(dir.filePath(u"whole.mp4"_s));
    QVERIFY(whole.size() > 4096);
    // Half of the file keeps the index from the front but lacks the later picture and sound it
    // points to.
    QVERIFY(writeFile(dir.filePath(u"cut.mp4"_s), whole.left(whole.size() / 2)));
    // Removed so that the listing at the end holds the cut source and nothing else.
    QVERIFY(QFile::remove(dir.filePath(u"whole.mp4"_s)));

    const auto written =
        exportTrimmedCopy(QUrl::fromLocalFile(dir.filePath(u"cut.mp4"_s)), 0.0, 5.0);
    QVERIFY(!written);
    QVERIFY(!written.error().message.isEmpty());
    QCOMPARE(namesIn(dir.path()), QStringList{u"cut.mp4"_s});
}

// The tool comes with a recommended package: without it, the message says which to install.
void TrimmedCopyTest::missingToolNamesItsPackage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(path(u"master.mp4"_s), dir.filePath(u"clip.mp4"_s)));
    // The last argument replaces the tool's path, which the other tests leave at its default. It
    // points into the new folder, where nothing has that name.
    const auto written = exportTrimmedCopy(QUrl::fromLocalFile(dir.filePath(u"clip.mp4"_s)), 0.0,
                                           2.0, dir.filePath(u"no-ffmpeg-here"_s));
    QVERIFY(!written);
    QVERIFY2(written.error().message.contains(u"the package \u201cffmpeg\u201d"_s),
             qPrintable(written.error().message));
    // An export that can't start its tool must not leave a reserved name or an empty file behind.
    QCOMPARE(namesIn(dir.path()), QStringList{u"clip.mp4"_s});
}

QTEST_GUILESS_MAIN(TrimmedCopyTest)
#include "TrimmedCopyTest.moc"
