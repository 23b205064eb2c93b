/*
 * Reads rows of label and value, such as dimensions, duration or camera, from media files and
 * compares them with fixed lists. initTestCase makes the sample files once in a temporary
 * directory, and the other tests find them by name through path. readMediaDetailRows is called
 * directly with a FileItem that carries a URL and a content type; mediaDetailRows gives its rows
 * through a future. Cancelling, named pipes and the text form of durations have tests of their
 * own.
 */
#include "viewer/MediaDetails.h"

#include "media/AudioDecoder.h"
#include "media/TrackTexts.h"
#include "model/TextFormatters.h"
#include "platform/IoExecutor.h"
#include "support/MediaFixtures.h"
#include "support/PhotoFixtures.h"
#include "support/TestFiles.h"

#include <QFutureWatcher>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

using Rows = QList<MediaDetailRow>;
Q_DECLARE_METATYPE(Rows)

namespace {

MediaDetailRow row(const char *label, const QString &value)
{
    return {QString::fromLatin1(label), value};
}

// Gives the rows as one line for failure messages, such as Dimensions=32 × 24; Frames=12.
QString describe(const Rows &rows)
{
    QStringList parts;
    for (const MediaDetailRow &r : rows)
        parts << r.label + u'=' + r.value;
    return parts.join(u"; "_s);
}

} // namespace

namespace Vorel {
// QTest frees what this returns.
char *toString(const QList<MediaDetailRow> &rows) { return qstrdup(qPrintable(describe(rows))); }
} // namespace Vorel

class MediaDetailsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rows_data();
    void rows();
    void onThePool();
    void cancelled_data();
    void cancelled();
    void pipesAreRefusedAtOnce();
    void durationText_data();
    void durationText();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    // True only when all three HEIC files were written; the rows that need one are skipped
    // otherwise.
    bool m_hasHeic = false;
};

// QTest runs this before the other tests and does not run them if it fails.
void MediaDetailsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImage still(640, 480, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    QVERIFY(still.save(path(u"still.png"_s)));
    QVERIFY(makeAnimation(path(u"twelve.gif"_s), 12));
    // 205 seconds of silence, which the audio row expects as 0:03:25: three minutes are 180
    // seconds, and 25 remain.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"anullsrc=r=8000:cl=mono"_s, u"-t"_s,
                            u"205"_s, u"-c:a"_s, u"pcm_u8"_s},
                           path(u"speech.wav"_s)));
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10"_s, u"-t"_s,
                            u"3"_s, u"-c:v"_s, u"mpeg4"_s},
                           path(u"clip.mp4"_s)));
    // A raw stream has no container to state how long it lasts.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=80x60:rate=10"_s, u"-t"_s,
                            u"1"_s, u"-c:v"_s, u"mpeg4"_s, u"-f"_s, u"m4v"_s},
                           path(u"raw.m4v"_s)));
    QVERIFY(writeFile(path(u"notes.txt"_s), "some words"));
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkRed);
    QImage second(64, 48, QImage::Format_RGB32);
    second.fill(Qt::darkBlue);
    // Not a QVERIFY, as there may be no HEVC encoder. Once one file has failed, the short circuit
    // leaves out the later ones.
    m_hasHeic = writeHeic(path(u"photo.heic"_s), {photo})
                && writeHeic(path(u"pair.heic"_s), {photo, second});
    // Begins with the PNG signature, so the file looks like a PNG until its contents are decoded.
    QVERIFY(writeFile(path(u"broken.png"_s), "\x89PNG\r\n\x1a\n not really"));
    // Stored 64 × 48, shown turned a quarter (orientation 6).
    QVERIFY(writeFile(path(u"turned.jpg"_s), jpegWithExif(samplePhotoExif())));
    m_hasHeic = m_hasHeic && writeHeic(path(u"tagged.heic"_s), {photo}, samplePhotoExif(false));
}

void MediaDetailsTest::rows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type"); // empty: no content type
    QTest::addColumn<Rows>("expected");
    QTest::newRow("still PNG") << u"still.png"_s << u"image/png"_s
                               << Rows{row("Dimensions", u"640 × 480"_s)};
    // Twelve frames in 1.20 s make a tenth of a second for each.
    QTest::newRow("animated GIF") << u"twelve.gif"_s << u"image/gif"_s
                                  << Rows{row("Dimensions", u"32 × 24"_s), row("Frames", u"12"_s),
                                          row("Duration", u"1.20 s"_s)};
    QTest::newRow("audio") << u"speech.wav"_s << u"audio/x-wav"_s
                           << Rows{row("Duration", u"0:03:25"_s)};
    // Order counts in the comparison: a video gives its duration first, an image its dimensions.
    QTest::newRow("video") << u"clip.mp4"_s << u"video/mp4"_s
                           << Rows{row("Duration", u"0:00:03"_s), row("Dimensions", u"64 × 48"_s)};
    QTest::newRow("HEIC photo") << u"photo.heic"_s << u"image/heif"_s
                                << Rows{row("Dimensions", u"64 × 48"_s)};
    // An image file holding two pictures is reported like an animation, with 0.1 s for each of
    // them.
    QTest::newRow("HEIC with two images")
        << u"pair.heic"_s << u"image/heif"_s
        << Rows{row("Dimensions", u"64 × 48"_s), row("Frames", u"2"_s),
                row("Duration", u"0.20 s"_s)};
    // The date goes through dateText, so the expected row follows that formatter and not a
    // spelling fixed here.
    const Rows photoRows{
        row("Camera", u"Canon EOS R5"_s),
        row("Date Taken", dateText(QDateTime(QDate(2024, 5, 1), QTime(18, 30, 15)))),
        row("Place", u"48.8583° N, 2.2945° E"_s)};
    QTest::newRow("JPEG photo turned by its EXIF")
        << u"turned.jpg"_s << u"image/jpeg"_s << Rows{row("Dimensions", u"48 × 64"_s)} + photoRows;
    // HEIF turns by its own property, already in its size: the EXIF copy turns nothing.
    QTest::newRow("HEIC photo with EXIF")
        << u"tagged.heic"_s << u"image/heif"_s << Rows{row("Dimensions", u"64 × 48"_s)} + photoRows;
    QTest::newRow("text") << u"notes.txt"_s << u"text/plain"_s << Rows{};
    QTest::newRow("broken image") << u"broken.png"_s << u"image/png"_s << Rows{};
    // The same valid image as in the first row: without a content type, its name alone does not
    // get it read.
    QTest::newRow("no content type") << u"still.png"_s << QString() << Rows{};
    // No such file is made in initTestCase; the result is an empty list, not an error.
    QTest::newRow("missing video") << u"gone.mp4"_s << u"video/mp4"_s << Rows{};
}

void MediaDetailsTest::rows()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(Rows, expected);
    if (name.endsWith(u".heic"_s) && !m_hasHeic)
        QSKIP("libheif has no HEVC encoder here");
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path(name)));
    if (!type.isEmpty())
        item.setContentType(type);
    QCOMPARE(readMediaDetailRows(item), expected);
}

void MediaDetailsTest::onThePool()
{
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path(u"raw.m4v"_s)));
    item.setContentType(u"video/x-m4v"_s);
    QFutureWatcher<Rows> watcher;
    // The spy must watch before setFuture. The watcher announces the end through this thread's
    // event loop, which runs inside wait, so a reading that finishes early is not missed.
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(mediaDetailRows(item));
    QVERIFY(finished.wait(60'000));
    const Rows rows = watcher.result();
    // Whatever the stream says of its length, its picture size is there.
    QVERIFY2(rows.contains(row("Dimensions", u"80 × 60"_s)), qPrintable(describe(rows)));
}

void MediaDetailsTest::cancelled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("still PNG") << u"still.png"_s << u"image/png"_s;
    QTest::newRow("animated GIF") << u"twelve.gif"_s << u"image/gif"_s;
    QTest::newRow("JPEG photo") << u"turned.jpg"_s << u"image/jpeg"_s;
    QTest::newRow("audio") << u"speech.wav"_s << u"audio/x-wav"_s;
    QTest::newRow("video") << u"clip.mp4"_s << u"video/mp4"_s;
}

// A request cancelled gives nothing of what it read, whichever step it was at.
void MediaDetailsTest::cancelled()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path(name)));
    item.setContentType(type);
    IoExecutor::Token token;
    // The same token, not yet cancelled, must first give rows; otherwise the empty list below
    // would prove nothing.
    QVERIFY(!readMediaDetailRows(item, &token).isEmpty());
    token.cancelled = true;
    QCOMPARE(readMediaDetailRows(item, &token), Rows{});
}

// A FIFO under a media file's name is refused at once, never read: with no writer, an
// open that waited would hold a thread of the decoding lane for ever. Each thread of the
// lane is given one, the audio decoder and the tag reader too, and the lane then serves
// the next request.
void MediaDetailsTest::pipesAreRefusedAtOnce()
{
    const int threads = IoExecutor::shared().pool(IoExecutor::Lane::Decoding).maxThreadCount();
    QList<QFuture<Rows>> readings;
    // One pipe more than there are threads: with four threads, pipe0 to pipe4 would hold the whole
    // lane if each open waited.
    for (int i = 0; i <= threads; ++i) {
        const QString pipe = path(u"pipe%1.ts"_s.arg(i));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        FileItem item;
        item.setUrl(QUrl::fromLocalFile(pipe));
        item.setContentType(u"video/mp2t"_s);
        readings.append(mediaDetailRows(item));
    }
    const QByteArray pipe = QFile::encodeName(path(u"pipe0.ts"_s));
    // This check and the next run on the test's own thread, on a pipe whose reading was already
    // queued above.
    QVERIFY(!AudioDecoder::open(pipe, 44100));
    QVERIFY(!loadTrackTags(pipe).title);

    FileItem clip;
    clip.setUrl(QUrl::fromLocalFile(path(u"clip.mp4"_s)));
    clip.setContentType(u"video/mp4"_s);
    QFutureWatcher<Rows> next;
    QSignalSpy finished(&next, &QFutureWatcherBase::finished);
    // Comes before the loop over the readings, which waits without a limit. If the pipes held the
    // lane, the wait below would give up after 60 seconds and fail the test first.
    next.setFuture(mediaDetailRows(clip));
    QVERIFY(finished.wait(60'000));
    QCOMPARE(next.result(), (Rows{row("Duration", u"0:00:03"_s), row("Dimensions", u"64 × 48"_s)}));
    for (QFuture<Rows> &reading : readings) {
        reading.waitForFinished();
        QCOMPARE(reading.result(), Rows{});
    }
}

void MediaDetailsTest::durationText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << u"0:00:00"_s;
    QTest::newRow("205") << 205.0 << u"0:03:25"_s;
    // Seconds are rounded before they are split: 59.6 becomes 60 and carries into the minutes, so
    // the text is not 0:00:60.
    QTest::newRow("rounded") << 59.6 << u"0:01:00"_s;
    QTest::newRow("hours") << 3.0 * 3600 + 7 << u"3:00:07"_s;
    // Hours run on past 24 and are not turned into days.
    QTest::newRow("long") << 125.0 * 3600 << u"125:00:00"_s;
}

void MediaDetailsTest::durationText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(mediaDurationText(seconds), text);
}

QTEST_GUILESS_MAIN(MediaDetailsTest)
#include "MediaDetailsTest.moc"
