/*
 * Checks how animated GIF, PNG, WebP and HEIF files are opened, timed, decoded frame by frame and
 * exported as PNG. The fixtures are generated at run time: initTestCase fills a shared temporary
 * directory with small animations first, and later tests open these by name or add their own files
 * beside them. An opened image supplies the frame count, delays and size, while a FrameDecoder
 * built on it supplies the pictures, which are compared with a second decode or with known
 * colours. The HEIF tests work in directories of their own and are skipped when no HEVC encoder is
 * available.
 */
#include "media/AnimatedImage.h"
#include "media/HeifSequence.h"

#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QColor>
#include <QFile>
#include <QtEndian>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

// Qt Test keeps column values as QVariant, so the type must be declared before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// QImage compares unequal when the formats differ, even for the same colours, so both sides go
// through one format first. A null image stays null, which lets callers test for a failed decode
// after the conversion.
QImage comparable(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The cover image of the HEIF sequences that have one.
QImage redCover()
{
    // The size equals that of the track's frames, so a test that got the cover by mistake would
    // not notice from the size; the solid colour is what sets it apart.
    QImage red(32, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    return red;
}

// The rows of a test of HEIF sequences with and without a cover image.
void withAndWithoutCover()
{
    QTest::addColumn<bool>("withCover");
    QTest::newRow("behind a cover image") << true;
    QTest::newRow("without a cover image") << false;
}

} // namespace

// Qt Test runs initTestCase first and then the tests in the order declared, calling a test once
// per row of the slot with the same name plus _data. One instance serves them all, so m_dir and
// its files persist from one test to the next; a new test must pick file names the others do not
// use.
class AnimatedImageTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void notAnImage_data();
    void notAnImage();
    void frameDelayRule_data();
    void frameDelayRule();
    void storedDelays();
    void framesOfEachFormat_data();
    void framesOfEachFormat();
    void apngFramesMatchAnIndependentDecode();
    void timeOffset();
    void heifTopLevelImagesAreTheFrames_data();
    void heifTopLevelImagesAreTheFrames();
    void heifSequencePlaysItsTrack_data();
    void heifSequencePlaysItsTrack();
    void heifSequenceOverTheLimitIsNotRead_data();
    void heifSequenceOverTheLimitIsNotRead();
    void heifSequenceStatingMillionsIsNotOpened_data();
    void heifSequenceStatingMillionsIsNotOpened();
    void unstatedSize();
    void byteExactName();
    void writePNG();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    Test::TemporaryDir m_dir;
};

void AnimatedImageTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Later tests rely on the 12 frames: 11 is the last valid index and 12 must give no picture.
    for (const QString &name : {u"anim.gif"_s, u"anim.png"_s, u"anim.webp"_s})
        QVERIFY(makeAnimation(path(name), 12));
    QVERIFY(makeAnimation(path(u"still.png"_s), 1));
}

void AnimatedImageTest::notAnImage_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file at all
    QTest::newRow("missing") << QByteArray();
    // Empty but not null, so a file of zero bytes is written, unlike in the row above.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("text") << QByteArray("just some words, no picture");
    QTest::newRow("GIF without frames") << gifBytes({});
    QTest::newRow("PNG signature alone") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    // The length is passed because the text holds zero bytes; without it the array would stop
    // after the fifth byte.
    QTest::newRow("WebP without frames") << QByteArray("RIFF\x04\0\0\0WEBP", 12);
}

void AnimatedImageTest::notAnImage()
{
    QFETCH(QByteArray, bytes);
    // The tag's first character is a char, which number() prints as its code, so "missing" gives
    // broken-109. The rows must therefore begin with different letters; otherwise the missing row
    // could meet a file written for another one.
    const QString name = u"broken-"_s + QString::number(QTest::currentDataTag()[0]);
    if (!bytes.isNull())
        QVERIFY(writeFile(path(name), bytes));
    QVERIFY(!AnimatedImage::open(url(name)));
}

void AnimatedImageTest::frameDelayRule_data()
{
    QTest::addColumn<std::optional<double>>("stored");
    QTest::addColumn<double>("shown");
    // An absent delay or one below 0.02 s becomes 0.1 s; from exactly 0.02 s upward the stored
    // value stays. The rows at 0.0199 and 0.02 pin down which side the boundary belongs to.
    QTest::newRow("none") << std::optional<double>() << 0.1;
    QTest::newRow("0") << std::optional(0.0) << 0.1;
    QTest::newRow("0.01") << std::optional(0.01) << 0.1;
    QTest::newRow("just under 0.02") << std::optional(0.0199) << 0.1;
    QTest::newRow("exactly 0.02") << std::optional(0.02) << 0.02;
    QTest::newRow("0.05") << std::optional(0.05) << 0.05;
    QTest::newRow("2.5") << std::optional(2.5) << 2.5;
}

void AnimatedImageTest::frameDelayRule()
{
    QFETCH(std::optional<double>, stored);
    QFETCH(double, shown);
    QCOMPARE(frameDelay(stored), shown);
    // A NaN is neither below nor above the limit; it has to come out as NaN and not as the
    // default.
    QVERIFY(std::isnan(frameDelay(std::nan(""))));
}

void AnimatedImageTest::storedDelays()
{
    // Hundredths of a second as the file stores them; -1: the frame has no control block.
    QVERIFY(writeFile(path(u"delays.gif"_s), gifBytes({1, 2, 0, -1, 7})));
    const auto image = AnimatedImage::open(url(u"delays.gif"_s));
    QVERIFY(image);
    QCOMPARE(image->frameCount(), 5);
    // 1 is 0.01 s and is raised to 0.1, 2 stays at 0.02, 0 and the missing block both give 0.1,
    // and 7 stays at 0.07.
    QCOMPARE(image->delays(), (QList<double>{0.1, 0.02, 0.1, 0.1, 0.07}));

    // A still PNG states no delay.
    const auto still = AnimatedImage::open(url(u"still.png"_s));
    QVERIFY(still);
    QCOMPARE(still->frameCount(), 1);
    QCOMPARE(still->delays(), QList<double>{0.1});
    QCOMPARE(still->pixelSize(), QSizeF(32, 24));
}

void AnimatedImageTest::framesOfEachFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("GIF") << u"anim.gif"_s;
    QTest::newRow("APNG") << u"anim.png"_s;
    QTest::newRow("WebP") << u"anim.webp"_s;
}

void AnimatedImageTest::framesOfEachFormat()
{
    QFETCH(QString, name);
    const auto image = AnimatedImage::open(url(name));
    QVERIFY(image);
    QCOMPARE(image->frameCount(), 12);
    QCOMPARE(image->delays(), QList<double>(12, 0.1));
    QCOMPARE(image->pixelSize(), QSizeF(32, 24));

    // Decoding from front to back gives the reference pictures for the jumps further down.
    FrameDecoder inOrder(image);
    QList<QImage> frames;
    for (int i = 0; i < 12; ++i) {
        frames.append(comparable(inOrder.frameImage(i)));
        QVERIFY2(!frames.last().isNull(), qPrintable(QString::number(i)));
        QCOMPARE(frames.last().size(), QSize(32, 24));
    }
    // Without this check a decoder that returned its first picture for every index would pass the
    // comparisons below.
    QVERIFY(frames[0] != frames[1]); // the pattern moves
    QVERIFY(inOrder.frameImage(-1).isNull());
    QVERIFY(inOrder.frameImage(12).isNull());

    // Out of order: forward jumps skip, a step back starts again from the first frame.
    FrameDecoder jumping(image);
    // The order covers a first request that has to pass over frames 0 to 6, a step back, the same
    // frame twice, a jump ahead to the last frame and a return to the first. State left over from
    // an earlier request would show as a wrong picture.
    QCOMPARE(comparable(jumping.frameImage(7)), frames[7]);
    QCOMPARE(comparable(jumping.frameImage(3)), frames[3]);
    QCOMPARE(comparable(jumping.frameImage(3)), frames[3]);
    QCOMPARE(comparable(jumping.frameImage(11)), frames[11]);
    QCOMPARE(comparable(jumping.frameImage(0)), frames[0]);
}

void AnimatedImageTest::apngFramesMatchAnIndependentDecode()
{
    // The encoder stores most frames as changed rectangles blended over the last one,
    // so matching a full decode checks the composition, not just the first frame.
    const QString frames = path(u"apng-frames"_s);
    QVERIFY(QDir().mkpath(frames));
    // ffmpeg does its own composition and writes a full picture per frame, so the expected images
    // owe nothing to the decoder under test.
    QVERIFY(makeWithFfmpeg({u"-i"_s, path(u"anim.png"_s), u"-f"_s, u"image2"_s},
                           frames + u"/%02d.png"_s));
    const auto image = AnimatedImage::open(url(u"anim.png"_s));
    QVERIFY(image);
    FrameDecoder decoder(image);
    for (int i = 0; i < 12; ++i) {
        // Padding i + 1 to two digits mirrors ffmpeg's %02d, which counts from 1: frame 0 is
        // 01.png and frame 11 is 12.png.
        const QImage expected(frames + u"/%1.png"_s.arg(i + 1, 2, 10, QLatin1Char('0')));
        QVERIFY(!expected.isNull());
        QVERIFY2(comparable(decoder.frameImage(i)) == comparable(expected),
                 qPrintable(u"frame %1"_s.arg(i)));
    }
}

void AnimatedImageTest::timeOffset()
{
    QVERIFY(writeFile(path(u"offsets.gif"_s), gifBytes({10, 20, 30, 40})));
    const auto image = AnimatedImage::open(url(u"offsets.gif"_s));
    QVERIFY(image);
    // An offset is the sum of the delays before the frame: 0.1 + 0.2 + 0.3 = 0.6 for frame 3. An
    // index equal to the frame count is accepted too and gives the whole duration, 1.0.
    QCOMPARE(image->timeOffset(0), 0.0);
    QCOMPARE(image->timeOffset(3), 0.6);
    QCOMPARE(image->timeOffset(4), 1.0);
}

void AnimatedImageTest::unstatedSize()
{
    // The two zeros are the width and height the file states. It must still open, with its size
    // reported as 0 × 0.
    QVERIFY(writeFile(path(u"nosize.gif"_s), gifBytes({5}, 0, 0)));
    const auto image = AnimatedImage::open(url(u"nosize.gif"_s));
    QVERIFY(image);
    QCOMPARE(image->frameCount(), 1);
    QCOMPARE(image->pixelSize(), QSizeF(0, 0));
}

void AnimatedImageTest::byteExactName()
{
    // A name that is not UTF-8 must still reach the very same file.
    const QByteArray name = QFile::encodeName(path(QString())) + "/caf\xE9.gif";
    const QByteArray gif = readFile(path(u"anim.gif"_s));
    // O_EXCL fails if the name is already taken, so what is read back comes from this write.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, gif.constData(), size_t(gif.size())), ssize_t(gif.size()));
    ::close(fd);
    const auto image = AnimatedImage::open(urlFromLocalPath(name));
    QVERIFY(image);
    QCOMPARE(image->frameCount(), 12);
    FrameDecoder decoder(image);
    // Decoding and the check for several frames are tried as well as opening, so a lossy
    // conversion of the name in one of them shows here.
    QVERIFY(!decoder.frameImage(5).isNull());
    QVERIFY(hasSeveralFrames(urlFromLocalPath(name)));
}

void AnimatedImageTest::writePNG()
{
    const auto image = AnimatedImage::open(url(u"anim.gif"_s));
    QVERIFY(image);
    // Index 4 is the fifth frame, hence "frame 5" in the file name.
    const QImage frame = FrameDecoder(image).frameImage(4);
    QVERIFY(!frame.isNull());

    const QString folder = path(u"out"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + u"/frame 5.png"_s;
    // The target already exists with other content, so the write has to replace it.
    QVERIFY(writeFile(target, "an older file in the way"));
    const auto written = Vorel::writePNG(frame, QUrl::fromLocalFile(target));
    // The error may be read only after a failure, since a successful result holds none.
    QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    QCOMPARE(QImageReader(target).format(), QByteArray("png"));
    QCOMPARE(comparable(QImage(target)), comparable(frame));
    // Hidden files are listed too, so a temporary file left behind by the write would be found.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"frame 5.png"_s});

    // The parent folder does not exist. The write must fail with a message that names the file,
    // and must not create the folder.
    const auto failed = Vorel::writePNG(frame, url(u"missing/frame.png"_s));
    QVERIFY(!failed);
    QCOMPARE(failed.error().code, Error::Code::WriteUnknown);
    QVERIFY2(failed.error().message.contains(u"frame.png"_s), qPrintable(failed.error().message));
    QVERIFY(!QFileInfo::exists(path(u"missing"_s)));
}

void AnimatedImageTest::heifTopLevelImagesAreTheFrames_data()
{
    QTest::addColumn<int>("images");
    QTest::newRow("one photo") << 1;
    QTest::newRow("two top-level images") << 2;
}

// A HEIF photo opens as a one-frame animation, as a one-frame PNG does; each further
// top-level image is a frame of the default delay.
void AnimatedImageTest::heifTopLevelImagesAreTheFrames()
{
    QFETCH(int, images);
    Test::TemporaryDir dir;
    QVERIFY(dir.isValid());
    // One colour per possible frame; a row with more than two images needs more entries here.
    const QList<QColor> colours{Qt::red, Qt::blue};
    QList<QImage> pictures;
    for (int i = 0; i < images; ++i) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colours[i]);
        pictures.append(picture);
    }
    const QString path = dir.filePath(u"photo.heic"_s);
    // A false result is taken to mean that the encoder is lacking, so the test is skipped and does
    // not fail.
    if (!Test::writeHeic(path, pictures))
        QSKIP("libheif has no HEVC encoder here");
    const auto image = AnimatedImage::open(QUrl::fromLocalFile(path));
    QVERIFY(image);
    QCOMPARE(image->frameCount(), images);
    QCOMPARE(image->pixelSize(), QSizeF(64, 48));
    QCOMPARE(image->delays(), QList<double>(images, 0.1));
    FrameDecoder decoder(image);
    // Going backwards means that no frame can count on the one before it having been decoded
    // already.
    for (int i = images - 1; i >= 0; --i) { // in any order
        const QImage frame = decoder.frameImage(i);
        QCOMPARE(frame.size(), QSize(64, 48));
        const QColor middle = frame.pixelColor(32, 24);
        // HEVC is lossy, so a channel may be off by up to 39. Red and blue lie 255 apart in both
        // channels, so swapped frames still fail.
        QVERIFY2(std::abs(middle.red() - colours[i].red()) < 40
                     && std::abs(middle.blue() - colours[i].blue()) < 40,
                 qPrintable(middle.name()));
    }
    QVERIFY(decoder.frameImage(images).isNull());
}

void AnimatedImageTest::heifSequencePlaysItsTrack_data() { withAndWithoutCover(); }

// A HEIF burst plays its sequence track, not its cover: every frame, timed as the track
// times it, each the picture ffmpeg itself decodes from the file.
void AnimatedImageTest::heifSequencePlaysItsTrack()
{
    QFETCH(bool, withCover);
    Test::TemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QImage> cover = withCover ? QList<QImage>{redCover()} : QList<QImage>();
    // Five frames at four per second, so a frame lasts 0.25 s, which the delays are checked
    // against below.
    const QByteArray bytes = heifSequenceBytes(5, 4, cover);
    if (bytes.isEmpty())
        QSKIP("ffmpeg or libheif has no HEVC encoder here");
    const QString file = dir.filePath(u"burst.heic"_s);
    QVERIFY(writeFile(file, bytes));
    // ffmpeg writes expected-1.png to expected-5.png, which is why index + 1 is used to read them.
    QVERIFY(makeWithFfmpeg({u"-i"_s, file}, dir.filePath(u"expected-%d.png"_s)));

    const QUrl url = QUrl::fromLocalFile(file);
    QVERIFY(hasSeveralFrames(url));
    const auto image = AnimatedImage::open(url);
    QVERIFY(image);
    // With a cover in the file, 6 would mean that the cover was counted as a frame, and 1 that it
    // was shown in place of the track.
    QCOMPARE(image->frameCount(), 5);
    QCOMPARE(image->pixelSize(), QSizeF(32, 24));
    QCOMPARE(image->delays().size(), 5);
    for (const double delay : image->delays())
        QVERIFY2(std::abs(delay - 0.25) < 1e-6, qPrintable(QString::number(delay)));
    FrameDecoder decoder(image);
    // In order, then an earlier frame again.
    for (const int index : {0, 1, 2, 3, 4, 1}) {
        const QImage frame = comparable(decoder.frameImage(index));
        const QImage expected =
            comparable(QImage(dir.filePath(u"expected-%1.png"_s.arg(index + 1))));
        QCOMPARE(frame.size(), QSize(32, 24));
        QCOMPARE(expected.size(), QSize(32, 24));
        qint64 difference = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb a = frame.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                              + std::abs(qBlue(a) - qBlue(b));
            }
        }
        // The mean over 32 × 24 × 3 = 2304 channel values, so the sum must stay below 9216. An
        // exact match is not asked for, since two decoding paths may round the colour conversion
        // differently.
        const double perChannel = double(difference) / (frame.width() * frame.height() * 3);
        QVERIFY2(perChannel < 4, qPrintable(u"frame %1 differs by %2"_s.arg(index).arg(perChannel)));
    }
    QVERIFY(decoder.frameImage(5).isNull());
}

void AnimatedImageTest::heifSequenceOverTheLimitIsNotRead_data() { withAndWithoutCover(); }

// A track that states frames of 20,000 × 20,000 pixels is not read: the file is its
// cover, or nothing.
void AnimatedImageTest::heifSequenceOverTheLimitIsNotRead()
{
    QFETCH(bool, withCover);
    Test::TemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QImage> cover = withCover ? QList<QImage>{redCover()} : QList<QImage>();
    const QByteArray bytes = heifSequenceBytes(5, 4, cover, QSize(20000, 20000));
    if (bytes.isEmpty())
        QSKIP("ffmpeg or libheif has no HEVC encoder here");
    const QString file = dir.filePath(u"burst.heic"_s);
    QVERIFY(writeFile(file, bytes));
    const QUrl url = QUrl::fromLocalFile(file);
    QVERIFY(!hasSeveralFrames(url));
    const auto image = AnimatedImage::open(url);
    // With a cover the file still opens as a single picture; without one nothing is left to show
    // and the result is empty.
    QCOMPARE(bool(image), withCover);
    if (image)
        QCOMPARE(image->frameCount(), 1);
}

// The macro defines main and needs just the class declaration, so the methods defined after it run
// as well.
QTEST_GUILESS_MAIN(AnimatedImageTest)
void AnimatedImageTest::heifSequenceStatingMillionsIsNotOpened_data()
{
    QTest::addColumn<QByteArray>("table");
    // Counted from the first byte of the four-letter type. In stts and stco the number of entries
    // follows the type and four bytes of version and flags, at 8. The first stts entry begins with
    // its sample count, at 12. In stsz a common sample size comes first, which moves the count to
    // 12.
    QTest::addColumn<int>("countAt"); // bytes after the table's type
    QTest::newRow("sample sizes") << QByteArray("stsz") << 12;
    QTest::newRow("runs of sample times") << QByteArray("stts") << 8;
    QTest::newRow("samples of a time run") << QByteArray("stts") << 12;
    QTest::newRow("chunk offsets") << QByteArray("stco") << 8;
}

// A small file whose track tables state tens of millions of samples is refused before the
// container reader is given it: that reader builds an index entry for every sample a
// table states, gigabytes for a file of a few hundred bytes.
void AnimatedImageTest::heifSequenceStatingMillionsIsNotOpened()
{
    QFETCH(QByteArray, table);
    QFETCH(int, countAt);
    Test::TemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray bytes = heifSequenceBytes(5, 4, {}, QSize(16, 16));
    if (bytes.isEmpty())
        QSKIP("ffmpeg or libheif has no HEVC encoder here");
    const QString plain = dir.filePath(u"plain.heic"_s);
    QVERIFY(writeFile(plain, bytes));
    {
        // The unaltered file has to pass, or the refusal below would prove nothing about the
        // changed count. The scope closes the descriptor before the second file is made.
        const UniqueFd fd(::open(QFile::encodeName(plain).constData(), O_RDONLY | O_CLOEXEC));
        QVERIFY(mayHoldHeifSequence(fd.get()));
    }
    // A result of -1 would mean there is no such table. The first match is the one patched, so the
    // four letters must not turn up earlier in the file.
    const qsizetype at = bytes.indexOf(table);
    QVERIFY(at > 0);
    const quint32 stated = 50'000'000;
    // The container stores its numbers big-endian. Four bytes are overwritten in place, so the
    // file keeps its length and merely states more than it holds.
    qToBigEndian(stated, bytes.data() + at + countAt);
    const QString file = dir.filePath(u"stating.heic"_s);
    QVERIFY(writeFile(file, bytes));
    const UniqueFd fd(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
    QVERIFY(!mayHoldHeifSequence(fd.get()));
    QVERIFY(!hasSeveralFrames(QUrl::fromLocalFile(file)));
}

#include "AnimatedImageTest.moc"
