/*
 * Exercises LottieAnimation on bare JSON files and zipped containers: frame numbering, drawing,
 * unpacking and the refusal of bad input. Apart from the name check, a test sets up its input in a
 * temporary folder of its own, loads it, and judges the outcome by the result, the drawn pixels or
 * what is left on disk. The fixture draws a red square that moves right above an optional image,
 * so a pixel away from the square tells whether the image was reached. For a container, load gets
 * a parent folder and a byte limit; the unpacked files live below that parent until the animation
 * is released.
 */
#include "media/LottieAnimation.h"

#include "support/LottieFixtures.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Vorel;
using namespace Qt::StringLiterals;
using namespace Vorel::Test;

namespace {

// The leftmost column holding a red pixel; -1 when there is none.
int leftmostRed(const QImage &image)
{
    // Columns form the outer loop, so the first hit is the leftmost one whatever its row.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor colour = image.pixelColor(x, y);
            // The thresholds pass over the half-transparent pixels that smoothing leaves at the
            // square's edge, which would otherwise shift the result by a column.
            if (colour.alpha() > 200 && colour.red() > 200 && colour.green() < 60)
                return x;
        }
    }
    return -1;
}

} // namespace

class LottieAnimationTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The renderer counts frames from the in point; ours are the animation's own.
    void framesFromTheInPoint()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("late.json"));
        // In point 100, out point 190, 25 frames a second: an in point other than 0 is what tells
        // the two ways of counting apart.
        QVERIFY(writeFile(path, lottieJson(100, 190, 25)));
        const auto animation = LottieAnimation::load(QFile::encodeName(path), false);
        // The conditional asks for the error only when loading failed, as QVERIFY2 may evaluate
        // its message on success too.
        QVERIFY2(animation, qPrintable(animation ? QString() : animation.error().message));
        QCOMPARE((*animation)->startFrame(), 100.0);
        QCOMPARE((*animation)->endFrame(), 190.0);
        QCOMPARE((*animation)->frameRate(), 25.0);
        QCOMPARE((*animation)->size(), QSize(200, 200));
        // Bare JSON has nothing to unpack, so no folder is made.
        QVERIFY((*animation)->unpackFolder().isEmpty());

        // 200 × 200 drawn at 100 × 100: the square starts at x 10 and ends at x 70.
        const QSize pixels(100, 100);
        // At half size, column 10 is x 20 in the animation and column 70 is x 140.
        QCOMPARE(leftmostRed((*animation)->render(100, pixels)), 10);
        // The out point is exclusive: with 100 to 190 the last frame is 189, or 89 when counted
        // from the in point.
        QCOMPARE(leftmostRed((*animation)->render(189, pixels)), 70);
        // The out point and beyond hold the last frame rather than going blank.
        QCOMPARE(leftmostRed((*animation)->render(190, pixels)), 70);
        // A frame before the in point is held at the first one, just as late frames are held at
        // the last.
        QCOMPARE(leftmostRed((*animation)->render(0, pixels)), 10);
    }

    void containerUnpacksItsImages()
    {
        QTemporaryDir dir;
        const QByteArray png = solidPng(200, 0x0000ff);
        const QString path = dir.filePath(QStringLiteral("boxed.lottie"));
        // Both members have the same bytes, but the animation refers to blue.png alone. The JSON
        // names its image folder with a leading slash, which must still resolve inside the unpack
        // folder.
        QVERIFY(writeFile(path,
                          lottieContainer(lottieJson(0, 90, 30, "/images/", "blue.png"),
                                          {{"images/blue.png", png}, {"images/unused.png", png}})));
        const QString parent = dir.filePath(QStringLiteral("unpack"));
        QVERIFY(QDir().mkpath(parent));
        // Not const, because the test later releases the animation through this result. The limit
        // of 1 MiB is well above what this archive holds.
        auto animation =
            LottieAnimation::load(QFile::encodeName(path), true, {parent, 1024 * 1024});
        QVERIFY2(animation, qPrintable(animation ? QString() : animation.error().message));
        const QString folder = (*animation)->unpackFolder();
        // The unpack folder is a direct child of the given parent, not the parent itself, so
        // several animations could share one parent.
        QCOMPARE(QFileInfo(folder).absolutePath(), parent);
        // Only what the animation names is unpacked.
        QCOMPARE(readFile(folder + QStringLiteral("/images/blue.png")), png);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/images/unused.png")));
        QCOMPARE((*animation)->endFrame(), 90.0);

        // The image reached the renderer: blue beneath the square.
        const QImage frame = (*animation)->render(0, QSize(100, 100));
        // At frame 0 the square is near the left, so (90, 90), which is (180, 180) in the
        // animation, shows what lies below it.
        const QColor beneath = frame.pixelColor(90, 90);
        QVERIFY2(beneath.blue() > 200 && beneath.red() < 60 && beneath.green() < 60,
                 qPrintable(beneath.name(QColor::HexArgb)));

        // Releasing the animation removes its folder. The path was copied beforehand, since there
        // is no object left to ask afterwards.
        animation->reset();
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(entryNames(parent), QStringList());
    }

    // An archive is outside input: names that climb out are never written, and the
    // renderer reads nothing there either. A decoy waits where the member would land.
    void membersOutsideAreNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("imageFolder");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("outside"); // where it would land, from the unpack parent

        // The unpack folder lies one level below the parent, so one step up from it lands in the
        // parent itself.
        QTest::newRow("parent") << QByteArray("../") << QByteArray("../x.png")
                                << QStringLiteral("x.png");
        // The first ".." merely cancels "images", the second leaves the folder. A check that looks
        // at the start of the name alone would miss this.
        QTest::newRow("through a folder")
            << QByteArray("images/../../") << QByteArray("images/../../x.png")
            << QStringLiteral("x.png");
        // Two steps up from the unpack folder is one above the parent, hence the "../" in the
        // landing place.
        QTest::newRow("two up") << QByteArray("../../") << QByteArray("../../x.png")
                                << QStringLiteral("../x.png");
        // An absolute member and asset path: the renderer reads "u" below the unpack
        // folder, so the member is never looked up by its absolute name.
        QTest::newRow("absolute") << QByteArray("ABS/") << QByteArray("ABS/x.png")
                                  << QStringLiteral("../../abs/x.png");
    }
    void membersOutsideAreNeverWritten()
    {
        QFETCH(QByteArray, imageFolder);
        QFETCH(QByteArray, member);
        QFETCH(QString, outside);
        QTemporaryDir dir;
        // Two levels deep, so that "../../abs" seen from here is the abs folder in the same
        // temporary folder, and no row lands outside it.
        const QString parent = dir.filePath(QStringLiteral("deep/unpack"));
        QVERIFY(QDir().mkpath(parent));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("abs"))));
        const QByteArray absolute = QFile::encodeName(dir.filePath(QStringLiteral("abs")));
        // Rows without the placeholder pass through unchanged.
        imageFolder.replace("ABS", absolute);
        member.replace("ABS", absolute);
        // Resolves the steps up in the text: deep/unpack/../x.png becomes deep/x.png.
        const QString target = QDir::cleanPath(parent + u'/' + outside);
        // The decoy is magenta and the archive's image green, so an overwritten decoy shows in the
        // byte comparison below, and either image would show if drawn.
        const QByteArray decoy = solidPng(200, 0xff00ff);
        QVERIFY(writeFile(target, decoy));

        const QString path = dir.filePath(QStringLiteral("climb.lottie"));
        const QByteArray archive = lottieContainer(lottieJson(0, 90, 30, imageFolder, "x.png"),
                                                   {{member, solidPng(200, 0x00ff00)}});
        // Makes sure the fixture could be built with such a member name; otherwise the test would
        // pass or fail for the wrong reason.
        QVERIFY(!archive.isEmpty());
        QVERIFY(writeFile(path, archive));

        auto animation =
            LottieAnimation::load(QFile::encodeName(path), true, {parent, 1024 * 1024});
        // The animation still plays, without that image.
        QVERIFY2(animation, qPrintable(animation ? QString() : animation.error().message));
        QCOMPARE((*animation)->endFrame(), 90.0);
        QCOMPARE(readFile(target), decoy);
        const QString folder = (*animation)->unpackFolder();
        // The folder is made, but nothing is in it: the member was not stored under a shortened
        // name either.
        QCOMPARE(entryNames(folder), QStringList());
        const QColor beneath = (*animation)->render(0, QSize(100, 100)).pixelColor(90, 90);
        // Full transparency means that neither the decoy nor the archive's image was drawn.
        QCOMPARE(beneath.alpha(), 0);
        animation->reset();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // What is counted is what inflates, so a small archive cannot fill the disk.
    void containerOverTheLimitIsRefused_data()
    {
        QTest::addColumn<QByteArray>("archive");
        // 64 KiB is twice the 32 KiB limit the test sets, and a run of equal bytes packs into very
        // little.
        const QByteArray zeros(64 * 1024, '\0');
        QTest::newRow("image") << lottieContainer(lottieJson(0, 90, 30, "/images/", "big.png"),
                                                  {{"images/big.png", zeros}});
        QByteArray padded = lottieJson();
        // Position 1 is just after the opening brace, so the text becomes {"padding":"xxx…",
        // followed by the old members, and stays valid JSON. Here the animation itself breaks the
        // limit, not an image.
        padded.insert(1, R"("padding":")" + QByteArray(64 * 1024, 'x') + R"(",)");
        QTest::newRow("animation") << lottieContainer(padded);
    }
    void containerOverTheLimitIsRefused()
    {
        QFETCH(QByteArray, archive);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.lottie"));
        QVERIFY(writeFile(path, archive));
        const QString parent = dir.filePath(QStringLiteral("unpack"));
        QVERIFY(QDir().mkpath(parent));
        const auto animation =
            LottieAnimation::load(QFile::encodeName(path), true, {parent, 32 * 1024});
        QVERIFY(!animation);
        // The message names the file, so a user can tell which one was refused.
        QVERIFY(animation.error().message.contains(u"big.lottie"_s));
        // A refusal leaves no half-unpacked folder behind.
        QCOMPARE(entryNames(parent), QStringList());
        // The same archive within a larger limit loads.
        QVERIFY(LottieAnimation::load(QFile::encodeName(path), true, {parent, 1024 * 1024}));
    }

    // A bare JSON animation's images are read below its own folder and embedded; the
    // renderer opens no file itself, so references out of the folder draw nothing.
    void plainJsonImages_data()
    {
        QTest::addColumn<QByteArray>("imageFolder");
        QTest::addColumn<QString>("imageAt"); // where a blue image is put, from the JSON's folder
        QTest::addColumn<bool>("drawn");
        QTest::newRow("below the folder") << QByteArray("images/") << u"images/blue.png"_s << true;
        // The slash is not taken as the root of the file system: /images/ means images below the
        // JSON's folder.
        QTest::newRow("leading slash is below")
            << QByteArray("/images/") << u"images/blue.png"_s << true;
        QTest::newRow("parent folder") << QByteArray("../") << u"../blue.png"_s << false;
        QTest::newRow("through a folder")
            << QByteArray("images/../../") << u"../blue.png"_s << false;
        // From here on imageAt is a keyword that the test turns into a special file, not a path.
        QTest::newRow("FIFO") << QByteArray("images/") << u"fifo"_s << false;
        // A link inside the folder (a co-user's, say) leads to a file of someone else's.
        QTest::newRow("file behind a link") << QByteArray("images/") << u"link"_s << false;
        QTest::newRow("folder behind a link")
            << QByteArray("linked/") << u"folder link"_s << false;
    }
    void plainJsonImages()
    {
        QFETCH(QByteArray, imageFolder);
        QFETCH(QString, imageAt);
        QFETCH(bool, drawn);
        QTemporaryDir dir;
        // The JSON sits one level down, so "../blue.png" still lands inside the temporary folder.
        const QString folder = dir.filePath(u"anim"_s);
        QVERIFY(QDir().mkpath(folder + u"/images"_s));
        if (imageAt == u"fifo"_s) {
            // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the
            // test.
            QVERIFY(::mkfifo(QFile::encodeName(folder + u"/images/blue.png"_s).constData(), 0600)
                    == 0);
        } else if (imageAt == u"link"_s || imageAt == u"folder link"_s) {
            QVERIFY(writeFile(dir.filePath(u"elsewhere/blue.png"_s), solidPng(200, 0x0000ff)));
            // One row links the image file, the other the folder above it, as both the last part
            // of a path and an earlier part can lead away. The target is a valid blue image, so
            // following either link would show.
            QVERIFY(imageAt == u"link"_s
                        ? QFile::link(dir.filePath(u"elsewhere/blue.png"_s),
                                      folder + u"/images/blue.png"_s)
                        : QFile::link(dir.filePath(u"elsewhere"_s), folder + u"/linked"_s));
        } else
            QVERIFY(writeFile(QDir(folder).filePath(imageAt), solidPng(200, 0x0000ff)));
        const QString path = folder + u"/a.json"_s;
        QVERIFY(writeFile(path, lottieJson(0, 90, 30, imageFolder, "blue.png")));
        const auto animation = LottieAnimation::load(QFile::encodeName(path), false);
        // An image that cannot be used does not fail the animation; loading must succeed in every
        // row.
        QVERIFY2(animation, qPrintable(animation ? QString() : animation.error().message));
        const QColor beneath = (*animation)->render(0, QSize(100, 100)).pixelColor(90, 90);
        // Where nothing is drawn the pixel is transparent with a blue value of 0, so the
        // comparison gives false.
        QCOMPARE(beneath.blue() > 200 && beneath.red() < 60, drawn);
    }

    // The animation file itself swapped for a FIFO fails at once instead of waiting.
    void fifoAnimationFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isContainer");
        QTest::newRow("JSON") << u"a.json"_s << false;
        QTest::newRow("container") << u"a.lottie"_s << true;
    }
    void fifoAnimationFails()
    {
        QFETCH(QString, name);
        QFETCH(bool, isContainer);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        // With no writer at the other end, an open that waits would never return; coming back at
        // all is half the test.
        const auto animation = LottieAnimation::load(path, isContainer, {dir.path(), 1024 * 1024});
        QVERIFY(!animation);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("isContainer");
        // Cut off in the middle of an object, so the parser fails.
        QTest::newRow("not JSON") << u"a.json"_s << QByteArray("{\"v\": ") << false;
        // Well-formed JSON, but an array where an animation is an object.
        QTest::newRow("JSON, not an animation") << u"a.json"_s << QByteArray("[1, 2]") << false;
        // The flag decides how the bytes are read, not the contents; this row and the next cross
        // the two over.
        QTest::newRow("container read as JSON")
            << u"a.json"_s << lottieContainer(lottieJson()) << false;
        QTest::newRow("JSON read as container") << u"a.lottie"_s << lottieJson() << true;
        QTest::newRow("container without animations")
            << u"a.lottie"_s << zipArchive({{"manifest.json", "{}"}}) << true;
        QTest::newRow("missing") << u"none.json"_s << QByteArray() << false;
    }
    void unreadableFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(bool, isContainer);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // Empty contents stand for a file that is not there, as in the last row.
        if (!contents.isEmpty())
            QVERIFY(writeFile(path, contents));
        const auto animation =
            LottieAnimation::load(QFile::encodeName(path), isContainer, {dir.path(), 1024 * 1024});
        QVERIFY(!animation);
        QVERIFY(!animation.error().message.isEmpty());
        // The folder holding the input is also the unpack parent, so a leftover unpack folder
        // would show up beside the input.
        QCOMPARE(entryNames(dir.path()), contents.isEmpty() ? QStringList() : QStringList{name});
    }

    void containerNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isContainer");
        // The suffix is matched whatever its case.
        QTest::newRow("lower") << u"a.lottie"_s << true;
        QTest::newRow("upper") << u"A.LOTTIE"_s << true;
        QTest::newRow("mixed") << u"a.LoTtIe"_s << true;
        QTest::newRow("json") << u"a.json"_s << false;
        // "lottie" must be the suffix; at the start of the name it does not count.
        QTest::newRow("suffix only in the name") << u"lottie.json"_s << false;
    }
    void containerNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, isContainer);
        QCOMPARE(LottieAnimation::isContainerName(name), isContainer);
    }
};

QTEST_GUILESS_MAIN(LottieAnimationTest)
#include "LottieAnimationTest.moc"
