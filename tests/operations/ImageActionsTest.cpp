/*
 * Checks turning, converting and combining images on real files. Fixtures are generated pictures
 * whose corners differ, so a wrong turn or a mirror image shows in the pixels. Most tests start an
 * action, wait in the event loop for its callback and compare the decoded result with the picture
 * as it was shown before, allowing a small difference where coding or rounding gets in the way.
 * Others compare bytes, to prove that a turn did not encode the picture again. Links, permissions,
 * tags and files left behind in the folder are checked as well.
 */
#include "operations/ImageActions.h"

#include "imagefiles/ImageFiles.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Milliseconds; an upper limit for slow machines, as the waits end as soon as the answer is there.
constexpr int Timeout = 60000;

QUrl urlOf(const QString &path) { return QUrl::fromLocalFile(path); }

// A picture whose every corner differs, so a turn the wrong way shows.
QImage pattern(int width, int height)
{
    // Red grows from left to right and green from top to bottom, while blue jumps from 40 to 220
    // at the middle. No turn or mirroring maps such a picture onto itself.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, x < width / 2 ? 40 : 220));
    return image;
}

// An EXIF block holding only an orientation tag.
QByteArray exifSegment(int orientation)
{
    // The lengths are passed explicitly because the literals contain zero bytes, at which a plain
    // C string would end. "MM" makes the numbers that follow big-endian, and the 8 is the offset
    // of the first directory, directly behind this header.
    QByteArray payload("Exif\0\0", 6);
    payload += QByteArray("MM\0\x2a\0\0\0\x08", 8);
    payload += QByteArray("\0\x01", 2);                   // one entry
    payload += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, 1
    // A SHORT fills just the first two bytes of the four-byte value field, so orientation 6 is
    // stored as 00 06 00 00.
    payload += char(0);
    payload += char(orientation);
    payload += QByteArray("\0\0", 2);
    payload += QByteArray("\0\0\0\0", 4); // no next IFD
    QByteArray segment("\xFF\xE1", 2);
    // The length of a JPEG segment includes its own two bytes but not the marker: the payload has
    // 32 bytes, so 34 is written, high byte first.
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    return segment + payload;
}

// A JPEG of the stored picture `stored` carrying the given EXIF orientation.
QByteArray jpegWithOrientation(const QImage &stored, int orientation)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(stored);
    // The first two bytes are the marker that opens a JPEG. The EXIF segment goes right behind it,
    // ahead of what the writer has put there.
    return bytes.left(2) + exifSegment(orientation) + bytes.mid(2);
}

QImage shownImage(const QString &path)
{
    // Reads through the same function as the application, which applies the orientation tag, so
    // this is the picture as a user sees it. The conversion to one pixel format lets pictures from
    // different decoders be compared directly. A file that cannot be read gives a null image.
    const Result<QImage> image = readImageFile(QFile::encodeName(path));
    return image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
}

// The mean difference per channel of two pictures of one size.
double difference(const QImage &a, const QImage &b)
{
    // 255 is the largest mean possible, so pictures of different size fail whatever limit a test
    // sets.
    if (a.size() != b.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    // The three channels are averaged too, which gives a number from 0 for equal pictures to 255.
    return sum / (3.0 * a.width() * a.height());
}

ImageActionOutcome rotate(const QStringList &paths, bool clockwise)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(urlOf(path));
    QObject context;
    // Stays empty until the callback has run, which tells "no answer yet" from an outcome without
    // written files.
    std::optional<ImageActionOutcome> outcome;
    rotateImages(urls, clockwise, &context, [&](ImageActionOutcome o) { outcome = o; });
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, Timeout);
    // After the time limit an outcome with an error is returned, so a test that expects no errors
    // fails with a message instead of reading a missing value.
    return outcome.value_or(
        ImageActionOutcome{{}, {makeError(Error::Code::TimedOut, u"no answer"_s)}, false, {}, {}});
}

ImageActionOutcome convert(const QStringList &paths, const QString &type)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(urlOf(path));
    QObject context;
    std::optional<ImageActionOutcome> outcome;
    // Waits in the same way as rotate(); the type is a MIME type such as "image/jpeg".
    convertImages(urls, type, &context, [&](ImageActionOutcome o) { outcome = o; });
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, Timeout);
    return outcome.value_or(
        ImageActionOutcome{{}, {makeError(Error::Code::TimedOut, u"no answer"_s)}, false, {}, {}});
}

QByteArray tagsOf(const QString &path)
{
    // 256 bytes are ample for the tags set here. A missing attribute, an unsupported file system
    // and a longer value all make the call fail and come back as an empty array.
    QByteArray value(256, '\0');
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", value.data(),
                                 size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

bool writePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer starts on a first page, so a new one is begun just before the second and
        // later pages. Calling it each time would leave a blank page in front.
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, u"Page %1"_s.arg(i + 1));
    }
    return painter.end();
}

int pageCount(const QString &path)
{
    QProcess tool;
    tool.start(u"/usr/bin/qpdf"_s, {u"--show-npages"_s, path});
    // -1 can match no expected page count, so a missing or failing tool shows up as a failed
    // comparison.
    if (!tool.waitForFinished(Timeout) || tool.exitCode() != 0)
        return -1;
    return tool.readAllStandardOutput().trimmed().toInt();
}

QString describe(const ImageActionOutcome &outcome)
{
    QStringList lines;
    for (const Error &e : outcome.errors)
        lines.append(e.message + u" "_s + e.detail);
    return lines.join(u'\n');
}

} // namespace

class ImageActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fourRightTurnsGiveTheSamePixels();
    void turnFollowsTheShownPicture_data();
    void turnFollowsTheShownPicture();
    void wholeBlockJpegTurnsAsTheLosslessToolDoes();
    void oddSizedJpegTurnsByItsTag_data();
    void oddSizedJpegTurnsByItsTag();
    void severalImagesAreLeftAlone();
    void linksAndHardLinks();
    void turnWritesOnlyTheFileRead_data();
    void turnWritesOnlyTheFileRead();
    void conversionWritesBesideTheSource();
    void heicOutputDecodes();
    void heicTurnsWithoutReencoding_data();
    void heicTurnsWithoutReencoding();
    void lossIsKnownBeforeTurning_data();
    void lossIsKnownBeforeTurning();
    void combineIntoPdf_data();
    void combineIntoPdf();
};

void ImageActionsTest::fourRightTurnsGiveTheSamePixels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"photo.jpg"_s);
    // 64 by 48 is a whole number of JPEG blocks in both directions, so the stored blocks can be
    // turned without decoding them.
    QVERIFY(Test::writeFile(path, jpegWithOrientation(pattern(64, 48), 1)));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Not every file system takes extended attributes, so the tags are checked later only if they
    // could be set here.
    const bool tagged = Test::setTags(path, "Red,Work");
    const QImage before = shownImage(path);
    QCOMPARE(before.size(), QSize(64, 48));

    ImageActionOutcome outcome = rotate({path}, true);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    QCOMPARE(outcome.written, QList<QUrl>{urlOf(path)});
    const QImage once = shownImage(path);
    QCOMPARE(once.size(), QSize(48, 64));
    // A small difference is allowed after one turn, because turning the blocks and then decoding
    // rounds differently from decoding first and then turning.
    QVERIFY(difference(once, before.transformed(QTransform().rotate(90))) < 4);

    for (int turn = 0; turn < 3; ++turn)
        QVERIFY2(rotate({path}, true).errors.isEmpty(), "a later turn failed");
    // After four turns the stored blocks are back where they began, so here the pixels must be
    // equal without any tolerance. A turn that encodes again would fail.
    QCOMPARE(shownImage(path), before);
    // The first four bytes of the segment, marker and length, are skipped, and the rest is
    // searched for anywhere in the file. The tag must still say 1: the pixels have turned, and
    // changing the tag as well would turn the picture twice.
    QVERIFY(Test::readFile(path).contains(exifSegment(1).mid(4)));
    if (tagged)
        QCOMPARE(tagsOf(path), QByteArray("Red,Work"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // 0640 is what setPermissions() set above; a file written anew must take over the mode of the
    // one it replaces.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(Test::entryNames(dir.path()), QStringList{u"photo.jpg"_s});
}

void ImageActionsTest::turnFollowsTheShownPicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<QString>("format");
    QTest::newRow("upright, left") << QSize(64, 48) << 1 << false << u"jpg"_s;
    // With tag 6 the picture is shown as 48 by 64, and a right turn makes it 64 by 48. Looking at
    // the stored size alone would give the wrong expectation.
    QTest::newRow("stored turned") << QSize(64, 48) << 6 << true << u"jpg"_s;
    QTest::newRow("stored upside down, left") << QSize(64, 48) << 3 << false << u"jpg"_s;
    // The tag is kept, so for a mirrored picture the stored pixels have to turn left for the shown
    // one to turn right.
    QTest::newRow("stored mirrored") << QSize(64, 48) << 2 << true << u"jpg"_s;
    QTest::newRow("stored mirrored and turned") << QSize(64, 48) << 5 << true << u"jpg"_s;
    QTest::newRow("png") << QSize(30, 20) << 1 << true << u"png"_s;
    QTest::newRow("webp") << QSize(30, 20) << 1 << false << u"webp"_s;
}

void ImageActionsTest::turnFollowsTheShownPicture()
{
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(bool, clockwise);
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"image."_s + format);
    if (format == u"jpg"_s) {
        QVERIFY(Test::writeFile(
            path, jpegWithOrientation(pattern(size.width(), size.height()), orientation)));
    } else {
        // The format follows from the file suffix. Quality 100 makes the WebP lossless, so the
        // fixture adds no loss of its own.
        QVERIFY(pattern(size.width(), size.height()).save(path, nullptr, 100));
    }
    const QImage before = shownImage(path);
    QVERIFY(!before.isNull());

    const ImageActionOutcome outcome = rotate({path}, clockwise);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    const QImage after = shownImage(path);
    // The expectation comes from the picture as shown before the turn, not from the stored pixels,
    // so it holds for all orientations.
    const QImage expected = before.transformed(QTransform().rotate(clockwise ? 90 : -90));
    QCOMPARE(after.size(), expected.size());
    QVERIFY2(difference(after, expected) < 6,
             qPrintable(QString::number(difference(after, expected))));
    // For sizes of whole blocks the pixels turn and the tag stays as it was.
    if (format == u"jpg"_s)
        QVERIFY(Test::readFile(path).contains(exifSegment(orientation).mid(4)));
    QCOMPARE(Test::entryNames(dir.path()), QStringList{QFileInfo(path).fileName()});
}

// The stored pixels turn block by block, with nothing decoded: byte for byte what the
// lossless tool itself writes.
void ImageActionsTest::wholeBlockJpegTurnsAsTheLosslessToolDoes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"photo.jpg"_s);
    const QString reference = dir.filePath(u"reference.jpg"_s);
    QVERIFY(Test::writeFile(path, jpegWithOrientation(pattern(64, 48), 1)));
    QProcess tool;
    // A left turn is 270 degrees for the tool, which counts clockwise. "-perfect" makes it fail
    // instead of leaving edge blocks unturned, and "-copy all" keeps the EXIF block, without which
    // the bytes could not match. The reference has to be made first, since the turn replaces the
    // file it is made from.
    tool.start(u"/usr/bin/jpegtran"_s, {u"-copy"_s, u"all"_s, u"-perfect"_s, u"-rotate"_s, u"270"_s,
                                        u"-outfile"_s, reference, path});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    const ImageActionOutcome outcome = rotate({path}, false);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    QCOMPARE(Test::readFile(path), Test::readFile(reference));
}

void ImageActionsTest::oddSizedJpegTurnsByItsTag_data()
{
    QTest::addColumn<int>("orientation"); // 0: no EXIF block at all
    QTest::addColumn<bool>("clockwise");
    // Turning right leads from 1 to 6, 3, 8 and back to 1; turning left goes the other way.
    // Mirrored orientations have a circle of their own, so 2 becomes 7 on a right turn and 5
    // becomes 4 on a left one.
    QTest::addColumn<int>("expected");
    QTest::newRow("upright, right") << 1 << true << 6;
    QTest::newRow("upright, left") << 1 << false << 8;
    QTest::newRow("turned right, right again") << 6 << true << 3;
    QTest::newRow("turned left, right") << 8 << true << 1;
    QTest::newRow("mirrored, right") << 2 << true << 7;
    QTest::newRow("transposed, left") << 5 << false << 4;
    // Without an EXIF block the picture counts as upright, and a block with the new orientation
    // has to be added.
    QTest::newRow("no EXIF block, right") << 0 << true << 6;
}

// A size that is no whole number of blocks cannot turn losslessly: the orientation tag
// turns instead, and the picture's data stay byte for byte.
void ImageActionsTest::oddSizedJpegTurnsByItsTag()
{
    QFETCH(int, orientation);
    QFETCH(bool, clockwise);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"photo.jpg"_s);
    QByteArray original;
    if (orientation == 0) {
        QBuffer buffer(&original);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        // 65 by 49 is one pixel more than whole blocks in both directions. The plain save leaves
        // out the EXIF block that the other branch inserts.
        QVERIFY(pattern(65, 49).save(&buffer, "jpeg", 95));
    } else {
        original = jpegWithOrientation(pattern(65, 49), orientation);
    }
    QVERIFY(Test::writeFile(path, original));
    const QImage before = shownImage(path);
    const ImageActionOutcome outcome = rotate({path}, clockwise);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    const QByteArray turned = Test::readFile(path);
    // From the start of the scan to the end: the same bytes.
    const QByteArray scan("\xFF\xDA", 2);
    // The scan marker begins the coded picture. The headers before it may change, so the
    // comparison starts there.
    QCOMPARE(turned.mid(turned.indexOf(scan)), original.mid(original.indexOf(scan)));
    // The orientation entry (big-endian, as the fixtures and an added block are).
    QVERIFY(turned.contains(QByteArray("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(expected)));
    const QImage after = shownImage(path);
    const QImage wanted = before.transformed(QTransform().rotate(clockwise ? 90 : -90));
    QCOMPARE(after.size(), wanted.size());
    // The limit is tighter than for turned blocks: the same coded data are decoded, and only the
    // way they are shown differs.
    QVERIFY2(difference(after, wanted) < 1, qPrintable(QString::number(difference(after, wanted))));
}

void ImageActionsTest::severalImagesAreLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString gif = dir.filePath(u"moving.gif"_s);
    const QString jpeg = dir.filePath(u"still.jpg"_s);
    const QString apng = dir.filePath(u"moving.png"_s);
    const QString text = dir.filePath(u"notes.txt"_s);
    QVERIFY(Test::writeFile(gif, Test::gifBytes({10, 10}, 1, 1)));
    QVERIFY(Test::writeFile(jpeg, jpegWithOrientation(pattern(32, 16), 1)));
    QVERIFY(Test::makeAnimation(apng, 3));
    QVERIFY(Test::writeFile(text, "text"));
    // The bytes are kept from before the turn, as a file with several images must not be rewritten
    // at all, not even with the same picture.
    const QByteArray gifBytes = Test::readFile(gif);
    const QByteArray apngBytes = Test::readFile(apng);

    // One call mixes three outcomes: the GIF is skipped and reported, the JPEG is turned, and the
    // text is passed over. A skipped file must not stop those after it.
    ImageActionOutcome outcome = rotate({gif, jpeg, text}, true);
    QVERIFY(outcome.skippedSeveralImages);
    QVERIFY(!severalImagesRotationMessage().isEmpty());
    QCOMPARE(outcome.written, QList<QUrl>{urlOf(jpeg)});
    QCOMPARE(shownImage(jpeg).size(), QSize(16, 32));
    QCOMPARE(Test::readFile(gif), gifBytes);

    // A PNG with one picture can be turned, so the file type is not enough to decide; the number
    // of images inside counts.
    outcome = rotate({apng}, true);
    QVERIFY(outcome.skippedSeveralImages);
    QVERIFY(outcome.written.isEmpty() && outcome.errors.isEmpty());
    QCOMPARE(Test::readFile(apng), apngBytes);

    // A file that is no image is neither an error nor one of the skipped animations, so the user
    // gets no message about it.
    outcome = rotate({text}, true);
    QVERIFY(!outcome.skippedSeveralImages);
    QVERIFY(outcome.written.isEmpty() && outcome.errors.isEmpty());
    QCOMPARE(Test::readFile(text), QByteArray("text"));
}

void ImageActionsTest::linksAndHardLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath(u"pictures/original.png"_s);
    QVERIFY(QDir().mkpath(dir.filePath(u"pictures"_s)));
    QVERIFY(pattern(30, 20).save(original));
    const QString link = dir.filePath(u"link.png"_s);
    QVERIFY(QFile::link(original, link));

    // The turn has to go through to the target. Replacing the item at the given path would leave a
    // picture in place of the link and the original unturned.
    ImageActionOutcome outcome = rotate({link}, true);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(shownImage(original).size(), QSize(20, 30));
    // With a single name the file can be replaced as a whole, so there is nothing to tell the user
    // about.
    QVERIFY(outcome.turnedInPlace.isEmpty());
    QVERIFY(!inPlaceRotationNote(outcome));

    const QString second = dir.filePath(u"second name.png"_s);
    QVERIFY(::link(QFile::encodeName(original).constData(), QFile::encodeName(second).constData())
            == 0);
    // With a second hard link, putting a new file under one name would leave the other with the
    // old picture. So the contents are rewritten in place, and the outcome lists the file so that
    // a note can be shown.
    outcome = rotate({second}, true);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    QCOMPARE(outcome.turnedInPlace, QList<QUrl>{urlOf(second)});
    QVERIFY(inPlaceRotationNote(outcome).has_value());
    // Both names still lead to one file, and both show the turn.
    struct stat a, b;
    QCOMPARE(::stat(QFile::encodeName(original).constData(), &a), 0);
    QCOMPARE(::stat(QFile::encodeName(second).constData(), &b), 0);
    QCOMPARE(a.st_ino, b.st_ino);
    // This was the second turn of the one file, so the size is back from 20 by 30 to 30 by 20.
    QCOMPARE(shownImage(original).size(), QSize(30, 20));
    QCOMPARE(Test::entryNames(dir.filePath(u"pictures"_s)), QStringList{u"original.png"_s});
}

void ImageActionsTest::turnWritesOnlyTheFileRead_data()
{
    // What a co-user of the shared folder does between the read and the write.
    QTest::addColumn<QString>("swap"); // link, folderLink, changed
    QTest::addColumn<QString>("format");
    // Both formats run through all three swaps, six cases together, because a HEIC file is turned
    // in a different way from a PNG.
    for (const QString &format : {u"png"_s, u"heic"_s}) {
        QTest::addRow("%s: the picture swapped for a link to the user's own file",
                      qPrintable(format))
            << u"link"_s << format;
        QTest::addRow("%s: its folder swapped for a link to a folder with the same picture",
                      qPrintable(format))
            << u"folderLink"_s << format;
        QTest::addRow("%s: the picture changed meanwhile", qPrintable(format))
            << u"changed"_s << format;
    }
}

// Calls the reading and the writing half of a turn separately, so that the swap falls exactly
// between them. The write must then refuse and leave alone whatever the path leads to by now.
void ImageActionsTest::turnWritesOnlyTheFileRead()
{
    QFETCH(QString, swap);
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(u"shared"_s);
    const QString own = dir.filePath(u"own"_s);
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(own));
    const QString name = u"photo."_s + format;
    const QString picture = shared + u'/' + name;
    if (format == u"heic"_s) {
        if (!Test::writeHeic(picture, {pattern(30, 20)}))
            QSKIP("libheif has no HEVC encoder here");
    } else {
        QVERIFY(pattern(30, 20).save(picture));
    }
    const QByteArray pictureBytes = Test::readFile(picture);
    // The user's own files: a text of the picture's name's target, and a picture of the
    // same name and the same bytes in another folder.
    const QString notes = own + u"/notes.txt"_s;
    QVERIFY(Test::writeFile(notes, "my notes\n"));
    const QString ownPicture = own + u'/' + name;
    // Equal bytes are the point: after the folder swap, the path leads to a file whose contents
    // match what was read. Comparing contents would not notice; the file itself has to be
    // recognised.
    QVERIFY(Test::writeFile(ownPicture, pictureBytes));

    const QByteArray path = QFile::encodeName(picture);
    const Result<TurnedImage> turned = turnImageFile(path, true);
    QVERIFY2(turned.has_value(), qPrintable(turned ? QString() : turned.error().message));

    QString aside = picture; // where the picture read is afterwards
    QByteArray asideBytes = pictureBytes;
    if (swap == u"link") {
        // The picture that was read lives on under another name, while its old path now leads to
        // the notes.
        aside = shared + u"/photo-aside."_s + format;
        QVERIFY(QFile::rename(picture, aside));
        QVERIFY(QFile::link(notes, picture));
    } else if (swap == u"folderLink") {
        // The path string stays the same, but its folder part now leads into "own", to the picture
        // of the same name and bytes.
        aside = dir.filePath(u"shared-aside/"_s + name);
        QVERIFY(QFile::rename(shared, dir.filePath(u"shared-aside"_s)));
        QVERIFY(QFile::link(own, shared));
    } else {
        // Here the path still leads to the picture, but writing the turned version would lose what
        // was added after the read.
        asideBytes = pictureBytes + "appended";
        QVERIFY(Test::writeFile(picture, asideBytes));
    }

    const Result<RotationMode> written = writeTurnedImage(path, *turned);
    QVERIFY(!written);
    // The message has to name the file, since several may be turned in one go.
    QVERIFY2(written.error().message.contains(u'“' + name + u'”'),
             qPrintable(written.error().message));
    QCOMPARE(Test::readFile(aside), asideBytes);
    QCOMPARE(Test::readFile(notes), QByteArray("my notes\n"));
    QCOMPARE(Test::readFile(ownPicture), pictureBytes);
    if (swap == u"link")
        QVERIFY(QFileInfo(picture).isSymLink());
    // Nothing left behind in any of the folders.
    QCOMPARE(Test::entryNames(own), (QStringList{u"notes.txt"_s, name}));
    // After the link swap the folder holds the moved picture and the link, otherwise just the
    // picture. A larger number would mean a temporary file was left behind.
    QCOMPARE(Test::entryNames(QFileInfo(aside).path()).size(), swap == u"link" ? 2 : 1);

    // Unswapped, the same two steps turn the picture.
    if (swap == u"changed") {
        // The picture has to be read again, as the first result belongs to the contents before the
        // change. A fresh result is accepted, which shows that it was the change that caused the
        // refusal.
        const Result<TurnedImage> again = turnImageFile(path, true);
        QVERIFY(again.has_value());
        const Result<RotationMode> done = writeTurnedImage(path, *again);
        QVERIFY2(done.has_value(), qPrintable(done ? QString() : done.error().message));
        // The file has one name, so it is replaced as a whole and not rewritten in place.
        QCOMPARE(*done, RotationMode::Replaced);
        QCOMPARE(shownImage(picture).size(), QSize(20, 30));
    }
}

void ImageActionsTest::conversionWritesBesideTheSource()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(u"picture.png"_s);
    QVERIFY(pattern(40, 30).save(picture));
    const QByteArray original = Test::readFile(picture);

    ImageActionOutcome outcome = convert({picture}, u"image/png"_s);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    // Even a conversion to its own type writes a new file: "picture.png" is taken, so the result
    // becomes "picture 2.png".
    QCOMPARE(outcome.written, QList<QUrl>{urlOf(dir.filePath(u"picture 2.png"_s))});
    QCOMPARE(Test::readFile(picture), original);
    // PNG is lossless, so the pixels must match exactly.
    QCOMPARE(shownImage(dir.filePath(u"picture 2.png"_s)), shownImage(picture));

    // Two sources of one name: the names chosen in one call stay reserved.
    const QString bitmap = dir.filePath(u"picture.bmp"_s);
    QVERIFY(pattern(40, 30).save(bitmap));
    const QString text = dir.filePath(u"notes.txt"_s);
    QVERIFY(Test::writeFile(text, "text"));
    // The PNG and the bitmap both want "picture.jpg". The first in the list gets it and the second
    // becomes "picture 2.jpg". The text between them is passed over without an error, and the
    // results keep the order of the sources.
    outcome = convert({picture, text, bitmap}, u"image/jpeg"_s);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    QCOMPARE(outcome.written, (QList<QUrl>{urlOf(dir.filePath(u"picture.jpg"_s)),
                                           urlOf(dir.filePath(u"picture 2.jpg"_s))}));
    // Reads the type from the written file, in case the name says JPEG and the contents do not.
    QCOMPARE(imageFileMimeType(QFile::encodeName(dir.filePath(u"picture 2.jpg"_s))),
             u"image/jpeg"_s);
    QCOMPARE(Test::entryNames(dir.path()),
             (QStringList{u"notes.txt"_s, u"picture 2.jpg"_s, u"picture 2.png"_s, u"picture.bmp"_s,
                          u"picture.jpg"_s, u"picture.png"_s}));

    // A type that is no conversion target does nothing.
    QVERIFY(!conversionExtension(u"image/gif"_s));
}

void ImageActionsTest::heicOutputDecodes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(u"picture.png"_s);
    QVERIFY(pattern(64, 48).save(picture));
    const ImageActionOutcome outcome = convert({picture}, u"image/heif"_s);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    const QString heic = dir.filePath(u"picture.heic"_s);
    QCOMPARE(outcome.written, QList<QUrl>{urlOf(heic)});
    const QImage decoded = shownImage(heic);
    QCOMPARE(decoded.size(), QSize(64, 48));
    // HEIC coding loses detail, so the limit is wider than for the turned JPEGs, yet far below
    // what a wrong picture would give.
    QVERIFY(difference(decoded, shownImage(picture)) < 12);

    // A HEIC image turns too, through the same decoder and encoder.
    const ImageActionOutcome turned = rotate({heic}, false);
    QVERIFY2(turned.errors.isEmpty(), qPrintable(describe(turned)));
    // The left turn swaps the sides of the 64 by 48 picture.
    QCOMPARE(shownImage(heic).size(), QSize(48, 64));
}

void ImageActionsTest::heicTurnsWithoutReencoding_data()
{
    QTest::addColumn<bool>("clockwise");
    QTest::newRow("right") << true;
    QTest::newRow("left") << false;
}

// Only the rotation property changes: the coded picture stays byte for byte, so the
// file keeps its size and four turns give back the very pixels.
void ImageActionsTest::heicTurnsWithoutReencoding()
{
    QFETCH(bool, clockwise);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString heic = dir.filePath(u"photo.heic"_s);
    if (!Test::writeHeic(heic, {pattern(64, 48)}))
        QSKIP("libheif has no HEVC encoder here");
    const QByteArray original = Test::readFile(heic);
    // "mdat" names the box with the coded picture, and the four bytes before it hold the size of
    // the box.
    const qsizetype mdat = original.indexOf("mdat");
    // Also catches a name that was not found, for which indexOf() gives -1.
    QVERIFY(mdat > 4);
    // Reaches from the start of that box to the end of the file. The box may move when something
    // before it grows, so later checks look for these bytes anywhere in the file.
    const QByteArray coded = original.mid(mdat - 4);
    const QImage before = shownImage(heic);
    QCOMPARE(before.size(), QSize(64, 48));

    ImageActionOutcome outcome = rotate({heic}, clockwise);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    QCOMPARE(outcome.written, QList<QUrl>{urlOf(heic)});
    const QByteArray once = Test::readFile(heic);
    QVERIFY(once != original);
    // Leaves a few bytes for the rotation property to be added, but not for a picture that was
    // encoded anew.
    QVERIFY2(std::abs(once.size() - original.size()) <= 16,
             qPrintable(QString::number(once.size())));
    QVERIFY(once.contains(coded));
    const QImage turned = shownImage(heic);
    // No tolerance is needed: the same coded data give the same pixels, which are merely arranged
    // differently.
    QCOMPARE(turned, before.transformed(QTransform().rotate(clockwise ? 90 : -90)));

    for (int turn = 0; turn < 3; ++turn) {
        outcome = rotate({heic}, clockwise);
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(describe(outcome)));
    }
    // Compared with the size after the first turn, not with the original. Later turns have to
    // change the property that is already there; adding another each time would let the file grow.
    QCOMPARE(Test::readFile(heic).size(), once.size());
    QVERIFY(Test::readFile(heic).contains(coded));
    // Three more turns complete the circle, so the picture looks as it did at the start.
    QCOMPARE(shownImage(heic), before);
    QCOMPARE(Test::entryNames(dir.path()), QStringList{u"photo.heic"_s});
}

void ImageActionsTest::lossIsKnownBeforeTurning_data()
{
    QTest::addColumn<QString>("format");
    // -1 leaves the quality to the image writer's default; the HEIC row does not use the column.
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("JPEG: turned by blocks or its tag") << u"jpg"_s << 90 << true;
    QTest::newRow("PNG") << u"png"_s << -1 << true;
    QTest::newRow("lossless WebP") << u"webp"_s << 100 << true;
    // The one row that expects a loss: a WebP has to be encoded again for a turn, and at quality
    // 80 that costs detail.
    QTest::newRow("lossy WebP") << u"webp"_s << 80 << false;
    QTest::newRow("HEIC: its rotation property") << u"heic"_s << -1 << true;
}

// The question before a lossy turn rests on this; a lossless WebP stays lossless, so
// four turns give back the very pixels.
void ImageActionsTest::lossIsKnownBeforeTurning()
{
    QFETCH(QString, format);
    QFETCH(int, quality);
    QFETCH(bool, lossless);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"image."_s + format);
    if (format == u"heic"_s) {
        if (!Test::writeHeic(path, {pattern(64, 48)}))
            QSKIP("libheif has no HEVC encoder here");
    } else {
        QVERIFY(pattern(64, 48).save(path, nullptr, quality));
    }
    QCOMPARE(turnsWithoutLoss(QFile::encodeName(path)), lossless);
    QStringList asked;
    // A separate flag, because an empty list is a valid answer and could not be told from one that
    // is still to come.
    bool reported = false;
    QObject context;
    // The missing file must not be reported as lossy, nor keep the answer for the other file from
    // arriving.
    findLossyRotations({urlOf(path), urlOf(dir.filePath(u"missing.png"_s))}, &context,
                       [&](const QList<QUrl> &lossy) {
                           for (const QUrl &url : lossy)
                               asked.append(url.toLocalFile());
                           reported = true;
                       });
    QTRY_VERIFY_WITH_TIMEOUT(reported, Timeout);
    QCOMPARE(asked, lossless ? QStringList() : QStringList{path});
    // Only the WebP row gets here, hence the fixed file name in the question. The row ends before
    // the turns, which would change its pixels.
    if (!lossless) {
        QVERIFY(lossyRotationQuestion({urlOf(path)}).contains(u"“image.webp”"_s));
        return;
    }
    const QImage before = shownImage(path);
    for (int turn = 0; turn < 4; ++turn)
        QVERIFY2(rotate({path}, false).errors.isEmpty(), "a turn failed");
    // JPEG pixels are compared after four turns in fourRightTurnsGiveTheSamePixels().
    if (format != u"jpg"_s)
        QCOMPARE(shownImage(path), before);
    // A lossless WebP that came back lossy would have its loss go unannounced at the next turn, so
    // the answer must be the same as before.
    QCOMPARE(turnsWithoutLoss(QFile::encodeName(path)), lossless);
}

void ImageActionsTest::combineIntoPdf_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("pdf"); // "" for none
    QTest::addColumn<int>("pages");
    // A single PDF is copied with its two pages under a free name, since "doc.pdf" is already
    // there.
    QTest::newRow("one PDF is copied") << QStringList{u"doc.pdf"_s} << u"doc 2.pdf"_s << 2;
    // The PDF gives two pages and the image one; the text is left out without an error.
    QTest::newRow("PDF, image and text")
        << QStringList{u"doc.pdf"_s, u"picture.png"_s, u"notes.txt"_s} << u"Combined.pdf"_s << 3;
    // One page, two pages and one page make four.
    QTest::newRow("images around a PDF")
        << QStringList{u"picture.png"_s, u"doc.pdf"_s, u"photo.jpg"_s} << u"Combined.pdf"_s << 4;
    // A single image lends its own name to the PDF; "Combined" is used when several items go in.
    QTest::newRow("one image") << QStringList{u"picture.png"_s} << u"picture.pdf"_s << 1;
    QTest::newRow("text only") << QStringList{u"notes.txt"_s} << QString() << 0;
    QTest::newRow("nothing") << QStringList{} << QString() << 0;
}

void ImageActionsTest::combineIntoPdf()
{
    QFETCH(QStringList, items);
    QFETCH(QString, pdf);
    QFETCH(int, pages);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // All four files are written for every row, also those the row does not use, so that "doc.pdf"
    // and the others are there to collide with new names.
    QVERIFY(writePdf(dir.filePath(u"doc.pdf"_s), 2));
    QVERIFY(pattern(40, 30).save(dir.filePath(u"picture.png"_s)));
    QVERIFY(pattern(20, 30).save(dir.filePath(u"photo.jpg"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"notes.txt"_s), "text"));
    // Taken before the call, so that afterwards the new PDF is the only permitted difference.
    const QStringList before = Test::entryNames(dir.path());
    QList<QUrl> urls;
    for (const QString &item : items)
        urls.append(urlOf(dir.filePath(item)));

    QObject context;
    std::optional<PdfOutcome> outcome;
    combineIntoPDF(urls, &context, [&](PdfOutcome o) { outcome = o; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), Timeout);
    // Finding nothing to combine is no error either: the rows with text or with no items pass this
    // check and then expect no PDF.
    QVERIFY2(!outcome->error, qPrintable(outcome->error ? outcome->error->detail : QString()));
    if (pdf.isEmpty()) {
        QVERIFY(!outcome->pdf);
        // With nothing to combine, the folder must be left exactly as it was, without an empty
        // PDF.
        QCOMPARE(Test::entryNames(dir.path()), before);
        return;
    }
    QCOMPARE(outcome->pdf, std::optional<QUrl>(urlOf(dir.filePath(pdf))));
    QCOMPARE(pageCount(dir.filePath(pdf)), pages);
    QStringList expected = before + QStringList{pdf};
    // The new name is appended at the end, but the listing is sorted, so it has to be moved to its
    // place: "Combined.pdf" belongs before "doc.pdf".
    expected.sort();
    QCOMPARE(Test::entryNames(dir.path()), expected); // no temporary file left
}

} // namespace Vorel

// Needs the full application object and not the guiless one, because writePdf() draws text and
// fonts require a QGuiApplication.
QTEST_MAIN(Vorel::ImageActionsTest)
#include "ImageActionsTest.moc"
