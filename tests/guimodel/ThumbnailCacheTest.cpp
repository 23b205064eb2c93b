/*
 * Exercises ThumbnailCache from the outside, with real files in a temporary folder that also
 * stands in for the XDG cache and data folders. A case writes a source file, reads it into a
 * FileItem, requests a thumbnail, then checks the images handed to its completions and often the
 * PNG left on disk. Requests not answered from memory finish later, through the event loop, so
 * cases wait for thumbnailReady when they expect an image and for the in-flight count to reach
 * zero when they expect none. Building a second ThumbnailCache over the same folder plays the part
 * of a new run: empty memory, filled disk.
 */
#include "guimodel/ThumbnailCache.h"

#include "model/ProcessRunner.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"
#include "support/Unprivileged.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

// The HEVC encoder that makes the HEIC sample keeps one allocation for the
// life of the process; that is the encoder's business, not ours.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by name and skips leaks whose stack matches the pattern. The
    // pattern names one library, so leaks elsewhere still fail the run; without the sanitizer
    // nothing calls it.
    return "leak:libx265.so\n";
}

namespace {

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    // QImage leaves the pixels of a newly sized image uninitialised, so the fill is what makes the
    // content predictable. RGB32 has no alpha, so the result is opaque whatever alpha the colour
    // has.
    image.fill(color);
    return image;
}

bool saveImage(const QString &path, const QImage &image, const char *format = "png")
{
    // QImage::save does not create missing folders. The result of mkpath is not looked at: if it
    // fails, the save below fails too and returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, format);
}

FileItem itemFor(const QString &path)
{
    // The item describes the file as it is at this call, so a case that rewrites a file or changes
    // its time calls itemFor again before the next request. A file that cannot be read gives a
    // default FileItem, not a test failure.
    auto item = readFileItem(QUrl::fromLocalFile(path));
    return item ? *item : FileItem();
}

bool setModified(const QString &path, qint64 seconds)
{
    // Access and modification time both get whole seconds with zero nanoseconds, so the value can
    // be compared digit for digit with the Thumb::MTime text in the stored PNG.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// The tEXt chunks of a PNG file as they are on disk (zTXt and iTXt are not read,
// so a value stored in those forms is missing here).
QHash<QByteArray, QByteArray> pngTexts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray png = file.readAll();
    QHash<QByteArray, QByteArray> texts;
    // Chunks start after the 8-byte PNG signature.
    qsizetype at = 8;
    // A chunk is 4 bytes of length, 4 of type, its data and 4 of checksum, so 12 bytes is the
    // least that can follow. The checksum is stepped over, not verified.
    while (at + 12 <= png.size()) {
        const auto length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        const QByteArray data = png.mid(at + 8, length);
        if (type == "tEXt") {
            // A tEXt chunk holds a keyword, one zero byte and the text. If a keyword occurs twice,
            // the later chunk replaces the earlier one in the hash.
            const qsizetype nul = data.indexOf('\0');
            texts.insert(data.left(nul), data.mid(nul + 1));
        }
        // The length counts the data alone. For example, the 13-byte header chunk at offset 8
        // moves the position to 8 + 12 + 13 = 33, where the next chunk begins.
        at += 12 + length;
    }
    return texts;
}

bool isNear(QColor actual, QColor expected)
{
    // Scaling, JPEG and HEVC shift colours a little, hence a margin of 40 per channel. It stays
    // far from confusing the colours used here: red and blue differ by 255 in two channels. Alpha
    // is not compared.
    return std::abs(actual.red() - expected.red()) < 40
           && std::abs(actual.green() - expected.green()) < 40
           && std::abs(actual.blue() - expected.blue()) < 40;
}

// A JPEG whose pixels are stored sideways, with an EXIF orientation saying so.
QByteArray jpegWithOrientation(const QImage &stored, quint16 orientation)
{
    // Qt writes the plain JPEG first; the EXIF segment is then built by hand and spliced in. The
    // pixels are left as stored, so only a reader that honours the orientation shows them upright.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!stored.save(&buffer, "jpeg", 95))
        return {};
    // Big-endian TIFF header, one IFD with one SHORT entry: 0x0112 Orientation.
    QByteArray exif("Exif\0\0", 6);
    // Byte order mark, the number 42 and the offset of the directory, 8, counted from the "MM".
    // Explicit lengths are needed here and below because the literals contain zero bytes, at which
    // a plain C string would end.
    exif += QByteArray("MM\0\x2a\0\0\0\x08", 8);
    exif += QByteArray("\0\x01", 2);
    // Tag 0x0112, type 3 (SHORT), count 1.
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);
    // The value field is 4 bytes wide and a SHORT sits at its start, high byte first: orientation
    // 6 becomes 00 06, and the next line pads the other two bytes.
    exif += char(orientation >> 8);
    exif += char(orientation & 0xff);
    exif += QByteArray("\0\0", 2);
    // A zero offset to the next directory ends the list.
    exif += QByteArray("\0\0\0\0", 4);
    QByteArray segment("\xff\xe1", 2);
    // The segment length counts its own two bytes but not the FF E1 marker. The EXIF data is 6 + 8
    // + 2 + 8 + 2 + 2 + 4 = 32 bytes, so 34 is written.
    const quint16 length = quint16(exif.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += exif;
    jpeg.insert(2, segment); // right after SOI
    return jpeg;
}

// Collects what completions receive, in order.
struct Received
{
    // Runs parallel to the images list: the completion tagged order[i] received images[i]. Cases
    // read images with value(), which gives a null image when nothing arrived, so the check after
    // it fails without an out-of-range access.
    QList<int> order;
    QList<QImage> images;
    ThumbnailCache::Completion tagged(int tag)
    {
        // The completion captures a pointer to this object, so the object must stay in place until
        // the requests it was handed to are answered or dropped.
        return [this, tag](const QImage &image) {
            order.append(tag);
            images.append(image);
        };
    }
};

} // namespace

// QTest calls init before each test function and each data row, so cases share no files and can
// run alone or in a different order. The path helpers work out where files belong on disk by
// themselves, which makes them a check on the cache's layout and not an echo of it.
class ThumbnailCacheTest : public QObject
{
    Q_OBJECT

private:
    // Replacing the pointer in init deletes the previous case's folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString filePath(const QString &name) const { return m_dir->filePath(u"files/"_s + name); }
    QString cacheRoot() const { return m_dir->filePath(u"cache/thumbnails"_s); }
    QString thumbnailFile(const QString &folder, const QString &path) const
    {
        // The file name is the MD5, in hex, of the encoded file URI. Neither content nor time
        // enters into it, so a changed file keeps its thumbnail name and a stale thumbnail is
        // overwritten in place.
        const QByteArray md5 =
            QCryptographicHash::hash(ThumbnailStore::fileUri(path), QCryptographicHash::Md5)
                .toHex();
        return cacheRoot() + u'/' + folder + u'/' + QString::fromLatin1(md5) + u".png"_s;
    }
    QString failureFile(const QString &path) const
    {
        // The folder below "fail" has a suffix after "vorel-" that is not fixed here, so it is
        // found by listing. Unless there is exactly one folder and it has that prefix, the result
        // is an empty path, which does not exist as a file; checks that no failure was recorded
        // thus also hold when nothing was written.
        const QStringList versions =
            QDir(cacheRoot() + u"/fail"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (versions.size() != 1 || !versions.first().startsWith(u"vorel-"_s))
            return {};
        return thumbnailFile(u"fail/"_s + versions.first(), path);
    }
    // Waits until every generation of `cache` has come back.
    static bool settle(ThumbnailCache &cache)
    {
        // qWaitFor keeps the event loop running, which the results need in order to be delivered.
        // It returns at once if nothing is in flight and gives false after 30 seconds. Use it
        // where no thumbnailReady is expected; waiting for that signal would run into its timeout.
        return QTest::qWaitFor([&] { return cache.generationsInFlight() == 0; }, 30000);
    }
    static ThumbnailCache::Limits limits(int maxImages = 2000, qint64 maxBytes = 256 << 20)
    {
        // The default caps, 2000 images and 256 MiB, are far above what a case uses, so nothing is
        // evicted unless a case passes smaller ones.
        ThumbnailCache::Limits l;
        l.maxImages = maxImages;
        l.maxBytes = maxBytes;
        // Must stay well below the 30 seconds of settle, or the case with a thumbnailer that never
        // finishes would fail on the wait and not test the deadline.
        l.thumbnailerDeadline = std::chrono::milliseconds(2000);
        return l;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Both variables must be set before a case builds its cache. They keep the tests out of
        // the user's own thumbnails, and the data folder is where installThumbnailer puts its
        // entries.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir->filePath(u"cache"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(u"data"_s)));
    }

    void thumbnailBucket_data()
    {
        // A request goes to the smallest listed size that is not below it, from 32 up to a ceiling
        // of 512. The row with 32.5 catches a conversion to int before the comparison, which would
        // give 32.
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("bucket");
        QTest::newRow("16") << 16.0 << 32;
        QTest::newRow("32") << 32.0 << 32;
        QTest::newRow("32.5") << 32.5 << 64;
        QTest::newRow("64") << 64.0 << 64;
        QTest::newRow("100") << 100.0 << 128;
        QTest::newRow("256") << 256.0 << 256;
        QTest::newRow("300") << 300.0 << 512;
        QTest::newRow("4000") << 4000.0 << 512;
    }

    void thumbnailBucket()
    {
        QFETCH(double, points);
        QFETCH(int, bucket);
        QCOMPARE(ThumbnailCache::thumbnailBucket(points), bucket);
    }

    void concurrentRequestsShareOneGeneration()
    {
        const QString path = filePath(u"photo.png"_s);
        QVERIFY(saveImage(path, filled({300, 200}, Qt::red)));
        const FileItem item = itemFor(path);
        ThumbnailCache cache(limits());
        // The spies are connected before the first request because the number of starts is checked
        // straight after the calls, before the event loop has run.
        QSignalSpy started(&cache, &ThumbnailCache::generationStarted);
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        // 16, 30 and 32 points all fall in the 32 bucket; the scale is not part of the key.
        cache.requestThumbnail(item, 16, 1.0, nullptr, received.tagged(0));
        cache.requestThumbnail(item, 30, 2.0, nullptr, received.tagged(1));
        cache.requestThumbnail(item, 32, 1.0, nullptr, received.tagged(2));
        QCOMPARE(started.size(), 1);
        QCOMPARE(cache.generationsInFlight(), 1);
        QVERIFY(ready.wait(30000));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(received.order, (QList<int>{0, 1, 2}));
        // One image shared by all: the same pixel data, made at the first request's scale.
        QCOMPARE(received.images[0].cacheKey(), received.images[1].cacheKey());
        QCOMPARE(received.images[0].cacheKey(), received.images[2].cacheKey());
        // 300x200 fitted into 32 gives a height of 200 * 32 / 300 = 21.33, and the fraction is
        // dropped. Scale 1 of the first request decides; the second one's scale of 2 would have
        // given 64 pixels.
        QCOMPARE(received.images[0].size(), QSize(32, 21));
        QVERIFY(isNear(received.images[0].pixelColor(16, 10), Qt::red));

        // Now in memory: answered before the call returns, without a generation.
        cache.requestThumbnail(item, 20, 1.0, nullptr, received.tagged(3));
        QCOMPARE(received.order.size(), 4);
        QCOMPARE(started.size(), 1);

        // Another bucket is another key.
        cache.requestThumbnail(item, 64, 1.0, nullptr, received.tagged(4));
        QCOMPARE(started.size(), 2);
        QVERIFY(settle(cache));
        QCOMPARE(received.order.last(), 4);
        QCOMPARE(received.images.last().size(), QSize(64, 42));
    }

    void foldersAndGoneReceiversGetNothing()
    {
        // A folder with a picture's name: the suffix alone must not start a generation.
        QVERIFY(QDir().mkpath(filePath(u"folder.png"_s)));
        const QString path = filePath(u"photo.png"_s);
        QVERIFY(saveImage(path, filled({50, 50}, Qt::green)));
        ThumbnailCache cache(limits());
        QSignalSpy started(&cache, &ThumbnailCache::generationStarted);
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        cache.requestThumbnail(itemFor(filePath(u"folder.png"_s)), 64, 1.0, nullptr,
                               received.tagged(0));
        QCOMPARE(started.size(), 0);
        QCOMPARE(cache.generationsInFlight(), 0);

        // A cell that went away before its thumbnail arrived is not called.
        auto receiver = std::make_unique<QObject>();
        cache.requestThumbnail(itemFor(path), 64, 1.0, receiver.get(), received.tagged(1));
        cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(2));
        // No event loop has run since the requests, so the result cannot have been delivered yet.
        // The other request for the same key has no receiver to outlive and must still be
        // answered.
        receiver.reset();
        QVERIFY(ready.wait(30000));
        QCOMPARE(received.order, QList<int>{2});
    }

    void writtenToAndReadBackFromDiskCache()
    {
        // A name that needs percent-encoding in the URI the cache is keyed by.
        const QString path = filePath(u"bild ä#1.png"_s);
        QVERIFY(saveImage(path, filled({300, 200}, Qt::red)));
        // A fixed time lets the stored text be compared exactly, and lets the case later rewrite
        // the file without the change showing in its time.
        QVERIFY(setModified(path, 1600000000));
        // The space becomes %20, the two UTF-8 bytes of the umlaut %C3%A4 and the hash sign %23.
        // The hash sign matters most: left as it is, it would begin a URI fragment. A different
        // encoding would also give a different MD5 and so a different file name.
        QVERIFY(ThumbnailStore::fileUri(path).endsWith("/bild%20%C3%A4%231.png"));

        {
            ThumbnailCache cache(limits());
            QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
            Received received;
            // 64 points at scale 2 is 128 pixels: the "normal" folder.
            cache.requestThumbnail(itemFor(path), 64, 2.0, nullptr, received.tagged(0));
            QVERIFY(ready.wait(30000));
            QCOMPARE(received.images.value(0).size(), QSize(128, 85));
        }
        const QString stored = thumbnailFile(u"normal"_s, path);
        QVERIFY2(QFile::exists(stored), qPrintable(stored));
        const auto texts = pngTexts(stored);
        QCOMPARE(texts.value("Thumb::URI"), ThumbnailStore::fileUri(path));
        QCOMPARE(texts.value("Thumb::MTime"), QByteArray("1600000000"));
        QCOMPARE(texts.value("Thumb::Size"), QByteArray::number(QFileInfo(path).size()));
        QCOMPARE(QImage(stored).size(), QSize(128, 85));
        // The mask covers the owner, user, group and other digits of Qt's flags, so equality also
        // proves that group and others have no access. Qt reports the owner's rights a second time
        // as those of the current user, hence both sets.
        QCOMPARE(QFile::permissions(stored) & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(stored).path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // The thumbnails folder above "normal" is created by the cache as well and must be just as
        // private.
        QCOMPARE(::stat(QFile::encodeName(cacheRoot()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // Nothing left behind by the write-and-rename.
        QCOMPARE(QDir(QFileInfo(stored).path()).entryList(QDir::Files).size(), 1);

        // New content under the same modification time: a fresh cache believes the disk.
        QVERIFY(saveImage(path, filled({300, 200}, Qt::blue)));
        QVERIFY(setModified(path, 1600000000));
        {
            ThumbnailCache cache(limits());
            QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
            Received received;
            cache.requestThumbnail(itemFor(path), 40, 1.0, nullptr, received.tagged(0));
            QVERIFY(ready.wait(30000));
            // Read back from the 128-pixel thumbnail and shrunk to the 64 bucket.
            QCOMPARE(received.images.value(0).size(), QSize(64, 42));
            // Red is the old content. Blue here would mean that the picture was made again from
            // the source, not read from disk.
            QVERIFY(isNear(received.images.value(0).pixelColor(32, 20), Qt::red));
        }

        // A changed modification time makes the stored thumbnail stale.
        QVERIFY(setModified(path, 1700000000));
        {
            ThumbnailCache cache(limits());
            QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
            Received received;
            cache.requestThumbnail(itemFor(path), 40, 1.0, nullptr, received.tagged(0));
            QVERIFY(ready.wait(30000));
            QVERIFY(isNear(received.images.value(0).pixelColor(32, 20), Qt::blue));
        }
        // The new thumbnail replaced the stale one under the same name, with the new time in it.
        QCOMPARE(pngTexts(stored).value("Thumb::MTime"), QByteArray("1700000000"));
        QVERIFY(isNear(QImage(stored).pixelColor(64, 40), Qt::blue));
    }

    // Made or read back from the disk cache, a thumbnail comes in the format a pixmap
    // keeps: the views turn it into one on the main thread without converting it.
    void arrivesInThePixmapFormat_data()
    {
        QTest::addColumn<bool>("isTranslucent");
        QTest::newRow("opaque") << false;
        QTest::newRow("translucent") << true;
    }

    void arrivesInThePixmapFormat()
    {
        QFETCH(bool, isTranslucent);
        const QString path = filePath(u"picture.png"_s);
        // The formats decide whether the saved PNG carries alpha. With alpha 128 the pixels are
        // really translucent, so the alpha channel has to survive both the scaling and the trip
        // through the disk cache.
        QImage source(300, 200, isTranslucent ? QImage::Format_ARGB32 : QImage::Format_RGB888);
        source.fill(QColor(200, 40, 40, isTranslucent ? 128 : 255));
        QVERIFY(saveImage(path, source));
        for (int pass = 0; pass < 2; ++pass) {
            // A fresh cache the second time reads the thumbnail the first one stored.
            ThumbnailCache cache(limits());
            QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
            Received received;
            cache.requestThumbnail(itemFor(path), 64, 2.0, nullptr, received.tagged(0));
            QVERIFY(ready.wait(30000));
            const QImage image = received.images.value(0);
            QVERIFY(!image.isNull());
            QCOMPARE(image.hasAlphaChannel(), isTranslucent);
            // The expected format is found by a round trip through QPixmap because it depends on
            // the platform. The alpha check above is needed too: an image that had lost its alpha
            // could still match its own pixmap.
            QCOMPARE(image.format(), QPixmap::fromImage(image).toImage().format());
        }
    }

    void modifiedFileMissesTheMemoryCache()
    {
        const QString path = filePath(u"photo.png"_s);
        QVERIFY(saveImage(path, filled({100, 100}, Qt::red)));
        QVERIFY(setModified(path, 1600000000));
        ThumbnailCache cache(limits());
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(0));
        QVERIFY(ready.wait(30000));

        QVERIFY(saveImage(path, filled({100, 100}, Qt::blue)));
        // The time has to differ from the first one. The same cache object is used again, so its
        // memory still holds the red picture when the second request comes.
        QVERIFY(setModified(path, 1600000100));
        cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(1));
        QCOMPARE(received.order.size(), 1); // not answered from memory
        QVERIFY(ready.wait(30000));
        QVERIFY(isNear(received.images.value(1).pixelColor(32, 32), Qt::blue));
    }

    void sizesPickTheirDiskFolder_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QSize>("inMemory");
        QTest::addColumn<QSize>("onDisk");
        // Bucket times scale gives the pixels needed, and the disk folder is the smallest that
        // covers them: 128 * 3 = 384 goes to x-large, stored at 512 and handed out at 384. Below
        // 128 the disk copy is still 128. The absurd row asks for 512 * 100 = 51200 pixels and is
        // held to 1024.
        QTest::newRow("32 at 1x") << 32.0 << 1.0 << u"normal"_s << QSize(32, 16) << QSize(128, 64);
        QTest::newRow("200 at 1x")
            << 200.0 << 1.0 << u"large"_s << QSize(256, 128) << QSize(256, 128);
        QTest::newRow("128 at 3x")
            << 128.0 << 3.0 << u"x-large"_s << QSize(384, 192) << QSize(512, 256);
        QTest::newRow("300 at 2x")
            << 300.0 << 2.0 << u"xx-large"_s << QSize(1024, 512) << QSize(1024, 512);
        QTest::newRow("absurd scale")
            << 512.0 << 100.0 << u"xx-large"_s << QSize(1024, 512) << QSize(1024, 512);
    }

    void sizesPickTheirDiskFolder()
    {
        QFETCH(double, points);
        QFETCH(double, scale);
        QFETCH(QString, folder);
        QFETCH(QSize, inMemory);
        QFETCH(QSize, onDisk);
        const QString path = filePath(u"wide.png"_s);
        // Wider than the largest thumbnail of 1024, so the expected sizes come from shrinking in
        // each row. The 2:1 shape makes each height half the width.
        QVERIFY(saveImage(path, filled({2000, 1000}, Qt::darkCyan)));
        ThumbnailCache cache(limits());
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        cache.requestThumbnail(itemFor(path), points, scale, nullptr, received.tagged(0));
        QVERIFY(ready.wait(30000));
        QCOMPARE(received.images.value(0).size(), inMemory);
        QCOMPARE(QImage(thumbnailFile(folder, path)).size(), onDisk);
    }

    void failureRecordedAndNotRetried()
    {
        const QString path = filePath(u"broken.png"_s);
        // A correct PNG signature followed by text where the first chunk belongs, so decoding
        // fails.
        QVERIFY(writeFile(path, QByteArray("\x89PNG\r\n\x1a\n not really a picture")));
        QVERIFY(setModified(path, 1600000000));
        Received received;
        {
            ThumbnailCache cache(limits());
            QSignalSpy started(&cache, &ThumbnailCache::generationStarted);
            cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(0));
            QCOMPARE(started.size(), 1);
            QVERIFY(settle(cache));
            QVERIFY(received.order.isEmpty());

            const QString failure = failureFile(path);
            QVERIFY2(QFile::exists(failure), qPrintable(failure));
            const auto texts = pngTexts(failure);
            QCOMPARE(texts.value("Thumb::URI"), ThumbnailStore::fileUri(path));
            QCOMPARE(texts.value("Thumb::MTime"), QByteArray("1600000000"));
            // A failure leaves its record below "fail" only, never a file among the normal
            // thumbnails.
            QVERIFY(!QFile::exists(thumbnailFile(u"normal"_s, path)));

            // Remembered in memory: scrolling past it again starts nothing, at any size.
            cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(1));
            cache.requestThumbnail(itemFor(path), 256, 1.0, nullptr, received.tagged(2));
            QCOMPARE(started.size(), 1);
        }

        // The record on disk holds across runs: even a now readable file under the
        // same modification time is not tried again...
        QVERIFY(saveImage(path, filled({80, 80}, Qt::red)));
        // Putting the old time back is what makes the record still apply; the file now holds a
        // good picture, so a retry would show as a completion.
        QVERIFY(setModified(path, 1600000000));
        {
            ThumbnailCache cache(limits());
            cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(3));
            QVERIFY(settle(cache));
            QVERIFY(received.order.isEmpty());
            QVERIFY(!QFile::exists(thumbnailFile(u"normal"_s, path)));
        }

        // ...until the file changes.
        QVERIFY(setModified(path, 1600000001));
        {
            ThumbnailCache cache(limits());
            QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
            cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(4));
            QVERIFY(ready.wait(30000));
            QCOMPARE(received.order, QList<int>{4});
        }
    }

    void heifStatingTooManyPixelsGetsNone()
    {
        // 482 bytes: a grid of one small tile stating and describing 100 megapixels. Its
        // thumbnail took 700 MB and seconds; the stated size is refused before decoding.
        const QByteArray heic = Test::heicBytes({filled({64, 48}, Qt::red)});
        if (heic.isEmpty())
            QSKIP("no HEVC encoder to make a sample with");
        const QString path = filePath(u"huge.heic"_s);
        QVERIFY(QDir().mkpath(filePath(QString())));
        QVERIFY(
            writeFile(path, Test::heicGridBytes(heic, QSize(10000, 10000), QSize(10000, 10000))));
        ThumbnailCache cache(limits());
        Received received;
        cache.requestThumbnail(itemFor(path), 256, 1.0, nullptr, received.tagged(0));
        QVERIFY(settle(cache));
        QVERIFY(received.order.isEmpty());
        // Being refused for its stated size, 10000 * 10000 pixels, counts as a failure of the file
        // and is recorded like one.
        QVERIFY(QFile::exists(failureFile(path)));
    }

    void nonRegularFilesAreNotOpened()
    {
        const QString path = filePath(u"pipe.png"_s);
        QVERIFY(QDir().mkpath(filePath(QString())));
        // Nothing opens the other end of this pipe, so a plain open for reading would wait without
        // end.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        ThumbnailCache cache(limits());
        Received received;
        FileItem item = itemFor(path);
        // The item is told that it is a PNG, so its type gives no ground for turning it down.
        item.setContentType(u"image/png"_s);
        cache.requestThumbnail(item, 64, 1.0, nullptr, received.tagged(0));
        // Opening the FIFO would block the worker forever; it must come back empty.
        QVERIFY(settle(cache));
        QVERIFY(received.order.isEmpty());
    }

    void exifOrientationHonoured()
    {
        // Stored 80x40: left half red, right half blue. Orientation 6 means "rotate
        // 90 degrees clockwise to show", so upright it is 40x80 with red on top.
        QImage stored = filled({80, 40}, Qt::blue);
        // The temporary painter is destroyed at the end of the statement, so painting has ended
        // before the image is encoded.
        QPainter(&stored).fillRect(0, 0, 40, 40, Qt::red);
        const QByteArray jpeg = jpegWithOrientation(stored, 6);
        QVERIFY(!jpeg.isEmpty());
        const QString path = filePath(u"sideways.jpg"_s);
        QVERIFY(writeFile(path, jpeg));

        ThumbnailCache cache(limits());
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        cache.requestThumbnail(itemFor(path), 128, 1.0, nullptr, received.tagged(0));
        QVERIFY(ready.wait(30000));
        const QImage image = received.images.value(0);
        // The picture is smaller than the 128 asked for and keeps its own size; it is turned, not
        // enlarged.
        QCOMPARE(image.size(), QSize(40, 80));
        QVERIFY(isNear(image.pixelColor(20, 10), Qt::red));
        QVERIFY(isNear(image.pixelColor(20, 70), Qt::blue));
    }

    // A drawing's images are read below its own folder only; one named elsewhere (or a
    // FIFO, which would block the worker) is left out and the rest is drawn.
    void svgReferencesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reference"); // "%1": the test's folder
        QTest::addColumn<bool>("drawn");
        QTest::newRow("below") << u"below.svg"_s << QByteArray("img/blue.png") << true;
        QTest::newRow("absolute") << u"absolute.svg"_s << QByteArray("%1/outside.png") << false;
        QTest::newRow("parent") << u"parent.svg"_s << QByteArray("../outside.png") << false;
        QTest::newRow("FIFO") << u"fifo.svg"_s << QByteArray("pipe.png") << false;
        // An SVG under a raster name goes the same way.
        QTest::newRow("named as PNG") << u"named.png"_s << QByteArray("%1/outside.png") << false;
    }

    void svgReferencesStayInTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, reference);
        QFETCH(bool, drawn);
        const QString folder = filePath(u"art"_s);
        QVERIFY(QDir().mkpath(folder + u"/img"_s));
        QVERIFY(saveImage(folder + u"/img/blue.png"_s, filled({100, 100}, Qt::blue)));
        // This one file serves both the absolute and the parent row: it lies in the folder above
        // the drawing's. It exists and is readable, so leaving it out can only be due to its
        // place.
        QVERIFY(saveImage(filePath(u"outside.png"_s), filled({100, 100}, Qt::blue)));
        if (!QFileInfo::exists(folder + u"/pipe.png"_s))
            QVERIFY(::mkfifo(QFile::encodeName(folder + u"/pipe.png"_s).constData(), 0600) == 0);
        // The placeholder becomes this test's own files folder, whose path is not known when the
        // data table is built. Rows without it are unchanged.
        reference.replace("%1", QFile::encodeName(filePath(QString())));
        const QString path = folder + u'/' + name;
        QVERIFY(writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' "
                                "xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
                                "height='100'><rect width='100' height='100' fill='#ff0000'/>"
                                "<image width='100' height='100' xlink:href='"
                                    + reference + "'/></svg>"));
        FileItem item = itemFor(path);
        // The content is SVG but the item claims PNG, so the case shows that the limit on
        // references follows the content and not the name.
        if (name.endsWith(u".png"_s))
            item.setContentType(u"image/png"_s);
        ThumbnailCache cache(limits());
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        cache.requestThumbnail(item, 64, 1.0, nullptr, received.tagged(0));
        QVERIFY(ready.wait(30000));
        const QImage image = received.images.value(0);
        QVERIFY(!image.isNull());
        QCOMPARE(isNear(image.pixelColor(32, 32), Qt::blue), drawn);
        // The drawing has a red square under the blue image. Asking for red, not just for the
        // absence of blue, proves that the rest was drawn when the reference was left out.
        QVERIFY(isNear(image.pixelColor(32, 32), drawn ? Qt::blue : Qt::red));
    }

    void vectorAndDocumentSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("svg") << u"drawing.svg"_s << QSize(64, 32);
        QTest::newRow("pdf") << u"letter.pdf"_s << QSize(32, 64);
        QTest::newRow("heic") << u"photo.heic"_s << QSize(64, 32);
    }

    void vectorAndDocumentSources()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QString path = filePath(name);
        QVERIFY(QDir().mkpath(filePath(QString())));
        if (name.endsWith(u".svg"_s)) {
            QVERIFY(writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='200' "
                                    "height='100'><rect width='200' height='100' "
                                    "fill='#ff0000'/></svg>"));
        } else if (name.endsWith(u".pdf"_s)) {
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QSizeF(100, 200), QPageSize::Point));
            // With the default margins the viewport would not cover the page, and a white border
            // would remain around the red.
            writer.setPageMargins(QMarginsF());
            // The painter is declared after the writer and so goes first at the end of this block.
            // That finishes the PDF before the cache opens it.
            QPainter painter(&writer);
            painter.fillRect(painter.viewport(), Qt::red);
        } else {
            QVERIFY2(Test::writeHeic(path, {filled({200, 100}, Qt::red)}),
                     "no HEVC encoder to make a sample with");
        }
        ThumbnailCache cache(limits());
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        cache.requestThumbnail(itemFor(path), 64, 1.0, nullptr, received.tagged(0));
        QVERIFY(ready.wait(30000));
        const QImage image = received.images.value(0);
        QCOMPARE(image.size(), size);
        QVERIFY(isNear(image.pixelColor(size.width() / 2, size.height() / 2), Qt::red));
    }

    void capsEvictOldestImages_data()
    {
        QTest::addColumn<int>("maxImages");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("kept");
        // Each thumbnail is 32x32 at 4 bytes a pixel.
        QTest::newRow("count") << 3 << qint64(256 << 20) << 3;
        // One thumbnail takes 32 * 32 * 4 = 4096 bytes. The cap of 8292 holds two of them, and a
        // third would make 12288.
        QTest::newRow("bytes") << 2000 << qint64(2 * 4096 + 100) << 2;
        // The cap is smaller than a single image of 4096 bytes, so nothing stays in memory.
        QTest::newRow("too big to keep") << 2000 << qint64(4000) << 0;
    }

    void capsEvictOldestImages()
    {
        QFETCH(int, maxImages);
        QFETCH(qint64, maxBytes);
        QFETCH(int, kept);
        ThumbnailCache cache(limits(maxImages, maxBytes));
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        QList<FileItem> items;
        for (int i = 0; i < 5; ++i) {
            const QString path = filePath(u"p%1.png"_s.arg(i));
            QVERIFY(saveImage(path, filled({100, 100}, QColor(i * 50, 0, 0))));
            items.append(itemFor(path));
            cache.requestThumbnail(items.last(), 32, 1.0, nullptr, received.tagged(i));
            // Waiting for each thumbnail before asking for the next fixes their age: image 0 is
            // the oldest and image 4 the newest.
            QVERIFY(ready.wait(30000));
        }
        QCOMPARE(received.order.size(), 5); // delivered even when not kept
        QCOMPARE(cache.cachedImageCount(), kept);
        QVERIFY(cache.cachedImageBytes() <= maxBytes);
        QCOMPARE(cache.cachedImageBytes(), qint64(kept) * 4096);

        // The newest `kept` answer from memory at once, the older ones do not.
        for (int i = 0; i < 5; ++i) {
            const qsizetype before = received.order.size();
            // A hit calls its completion inside this call, a miss does not. With 3 kept, requests
            // 0 and 1 miss while 2, 3 and 4 hit. The loop does not return to the event loop, so
            // results of the misses cannot push out images that are still to be checked.
            cache.requestThumbnail(items[i], 32, 1.0, nullptr, received.tagged(10 + i));
            QCOMPARE(received.order.size() > before, i >= 5 - kept);
        }
        QVERIFY(settle(cache));
    }

    void systemThumbnailerRunsWithoutShell()
    {
        if (!canRunPrograms())
            QSKIP("the process runner cannot start programs here");
        // Shell syntax in a name must stay a name.
        const QString path = filePath(u"clip $(touch pwned); a b.vorelsample"_s);
        // The content is no picture, so an image can only come from the installed thumbnailer.
        QVERIFY(writeFile(path, "data"));
        // The path is put between single quotes in the script below, and a quote in it would end
        // that string early.
        QVERIFY(!path.contains(u'\''));
        // The thumbnailer sees nothing of ours but its input and output folder, so it
        // checks its arguments itself and carries its picture in its own text.
        QBuffer sample;
        QVERIFY(sample.open(QIODevice::WriteOnly));
        QVERIFY(filled({400, 300}, Qt::magenta).save(&sample, "PNG"));
        // The template's placeholders are filled in a single arg call on purpose. The URI contains
        // sequences such as %20, which a chain of arg calls would take for further placeholders.
        // The quoted END keeps the shell from expanding the picture's text.
        installThumbnailer(
            u"sample"_s,
            u"#!/bin/sh\n"
            "[ $# -eq 5 ] && [ \"$1\" = '--size=128' ] && [ \"$2\" = '%1' ]"
            " && [ \"$4\" = '%2' ] && [ \"$5\" = '100%' ] || exit 1\n"
            "case \"$3\" in *.png) ;; *) exit 1 ;; esac\n"
            "/usr/bin/base64 -d > \"$3\" <<'END'\n%3\nEND\n"_s.arg(
                path, QString::fromLatin1(ThumbnailStore::fileUri(path)),
                QString::fromLatin1(sample.data().toBase64())),
            u"--size=%s \"%i\" %o %u 100%%"_s);
        FileItem item = itemFor(path);
        // Matches the MimeType line that installThumbnailer writes; this is how the item finds its
        // thumbnailer.
        item.setContentType(u"application/x-vorel-sample"_s);

        ThumbnailCache cache(limits());
        QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
        Received received;
        cache.requestThumbnail(item, 100, 1.0, nullptr, received.tagged(0));
        if (Test::runsAsRoot()) {
            // As root no outside thumbnailer runs; the copy run as a user tries the rest.
            QVERIFY(settle(cache));
            QVERIFY(received.order.isEmpty());
            QVERIFY(!QFile::exists(thumbnailFile(u"normal"_s, path)));
            QVERIFY(!QFile::exists(failureFile(path)));
            return;
        }
        QVERIFY(ready.wait(30000));
        // 400x300 fitted into 128 is 128x96. The script received --size=128 because 100 points
        // fall in the 128 bucket at scale 1.
        QCOMPARE(received.images.value(0).size(), QSize(128, 96));
        // Had a shell read the name, touch would have left this file in its working directory; the
        // case looks beside the clip and in the test's own directory.
        QVERIFY(!QFile::exists(filePath(u"pwned"_s)));
        QVERIFY(!QFile::exists(u"pwned"_s));
        QVERIFY(QFile::exists(thumbnailFile(u"normal"_s, path)));
    }

    void systemThumbnailerFailureAndDeadline_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("exits with an error") << u"#!/bin/sh\nexit 3\n"_s;
        // A successful exit is not enough: without an output file the run counts as failed.
        QTest::newRow("writes nothing") << u"#!/bin/sh\nexit 0\n"_s;
        // With exec the sleep takes the place of the shell, so there is one process to end at the
        // deadline and no child left running after it.
        QTest::newRow("never finishes") << u"#!/bin/sh\nexec sleep 600\n"_s;
    }

    void systemThumbnailerFailureAndDeadline()
    {
        QFETCH(QString, script);
        if (!canRunPrograms())
            QSKIP("the process runner cannot start programs here");
        installThumbnailer(u"sample"_s, script, u"%i %o"_s);
        const QString path = filePath(u"clip.vorelsample"_s);
        QVERIFY(writeFile(path, "data"));
        FileItem item = itemFor(path);
        item.setContentType(u"application/x-vorel-sample"_s);
        ThumbnailCache cache(limits());
        Received received;
        cache.requestThumbnail(item, 64, 1.0, nullptr, received.tagged(0));
        QVERIFY(settle(cache));
        QVERIFY(received.order.isEmpty());
        // As root the thumbnailer never runs, which is no fault of the file's.
        QCOMPARE(QFile::exists(failureFile(path)), !Test::runsAsRoot());
    }

    // As root, the cases with outside thumbnailers run again in a copy of this program
    // run as an ordinary user, where thumbnailers do run.
    void systemThumbnailersAsUser()
    {
        if (!Test::runsAsRoot())
            QSKIP("runs as an ordinary user already");
        QString error;
        // The cases are chosen by name, as strings the compiler does not check, so renaming either
        // slot means changing it here too. In the copy runsAsRoot is false, so both take the
        // branches skipped above.
        const int status = Test::runAsNobody(
            {u"systemThumbnailerRunsWithoutShell"_s, u"systemThumbnailerFailureAndDeadline"_s},
            &error);
        QVERIFY2(status == 0, qPrintable(error.isEmpty() ? u"the copy failed"_s : error));
    }

private:
    static bool canRunPrograms()
    {
        // Starts a trivial command through the same runner, so the cases are skipped where it
        // cannot work at all and do not report a fault of the cache.
        return runProcess(u"/bin/sh"_s, {u"-c"_s, u"exit 0"_s}).status == 0;
    }

    void installThumbnailer(const QString &name, const QString &script, const QString &arguments)
    {
        const QString program = m_dir->filePath(u"bin/"_s + name + u"-thumbnailer"_s);
        // QVERIFY returns from this helper only. After a failure here the calling case is marked
        // as failed but carries on.
        QVERIFY(writeFile(program, script.toUtf8()));
        QVERIFY(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // TryExec and Exec name the program by its full path, so no search through PATH is
        // involved. The arguments go in as given, with their percent codes left for the cache to
        // fill. Both callers install the entry before they build their cache.
        QVERIFY(writeFile(m_dir->filePath(u"data/thumbnailers/"_s + name + u".thumbnailer"_s),
                          (u"[Thumbnailer Entry]\nTryExec="_s + program + u"\nExec="_s + program
                           + u' ' + arguments + u"\nMimeType=application/x-vorel-sample;\n"_s)
                              .toUtf8()));
    }
};

// Supplies the application object that QPixmap needs and whose event loop delivers the results the
// cases wait for.
QTEST_MAIN(ThumbnailCacheTest)
#include "ThumbnailCacheTest.moc"
