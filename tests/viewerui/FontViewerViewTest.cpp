/*
 * Checks that the faces of a font file are read with their right names and shown as sample lines
 * drawn in the face itself. Names are tested by passing a file's bytes to readFontFaces(), the
 * display by giving a FontViewerView the file's URL, showing it and waiting for its loaded signal.
 * After that signal the tests find the view's parts by object name, such as "fontFace",
 * "sampleLine" and "fontUnreadable", so renaming one of these in the view breaks them. Two tests
 * build their font with a Python script, which needs the system interpreter, fontTools and the
 * DejaVu fonts.
 */
#include "viewerui/FontViewerView.h"

#include "viewerui/FontFaces.h"
#include "viewerui/FontSample.h"

#include <QApplication>
#include <QFile>
#include <QRawFont>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// File names are appended to this directly, so the closing slash has to stay.
const QString dejaVu = u"/usr/share/fonts/truetype/dejavu/"_s;

// A collection of three faces, in this order, made with the font tools.
QString makeCollection(const QTemporaryDir &dir)
{
    const QString out = dir.filePath(u"three.ttc"_s);
    // With -c, sys.argv[1] is the output path and the rest are the fonts, whose order becomes the
    // order of the faces in the collection.
    const QString script = uR"(
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
collection = TTCollection()
collection.fonts = [TTFont(path) for path in sys.argv[2:]]
collection.save(sys.argv[1])
)"_s;
    QProcess python;
    // The system interpreter: the Debian package installs the font tools for it.
    python.start(u"/usr/bin/python3"_s,
                 {u"-c"_s, script, out, dejaVu + u"DejaVuSans.ttf"_s,
                  dejaVu + u"DejaVuSerif-Bold.ttf"_s, dejaVu + u"DejaVuSansMono.ttf"_s});
    // A process that fails to start also makes waitForFinished() return false, so a missing
    // interpreter ends here too, with the empty path that the caller tests for.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    return out;
}

// Finds the blocks by object name at any depth below the view; the result is empty when no face
// could be shown.
QList<QWidget *> faceBlocks(const FontViewerView &view)
{
    return view.findChildren<QWidget *>(u"fontFace"_s);
}

} // namespace

class FontViewerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void collectionListsEachFace();
    void sampleTextChangesEveryLine();
    void notAFontSaysSo_data();
    void notAFontSaysSo();
    void singleFontReadsItsNames();
    void fontNamedAsTheInterfaceChangesNothingElse();
};

void FontViewerViewTest::collectionListsEachFace()
{
    QTemporaryDir dir;
    const QString path = makeCollection(dir);
    QVERIFY2(!path.isEmpty(), "python3-fonttools and fonts-dejavu-core make the collection");

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<FontFace> faces = readFontFaces(file.readAll());
    // A failed QCOMPARE leaves the test function, so the indexing below cannot run past a shorter
    // list.
    QCOMPARE(faces.size(), 3);
    QCOMPARE(faces[0].displayName, u"DejaVu Sans"_s);
    QCOMPARE(faces[1].displayName, u"DejaVu Serif Bold"_s);
    QCOMPARE(faces[2].displayName, u"DejaVu Sans Mono"_s);
    QCOMPARE(faces[1].style, u"Bold"_s);

    FontViewerView view(QUrl::fromLocalFile(path));
    // The spy is connected before show(), and wait() needs an emission that comes while it runs
    // its event loop.
    QSignalSpy loaded(&view, &FontViewerView::loaded);
    view.resize(900, 700);
    view.show();
    QVERIFY(loaded.wait(20000));
    const QList<QWidget *> blocks = faceBlocks(view);
    QCOMPARE(blocks.size(), 3);
    const QStringList expectedFamilies{u"DejaVu Sans"_s, u"DejaVu Serif"_s, u"DejaVu Sans Mono"_s};
    // Turns the pixel size back into points with the line's own resolution: at 96 dots per inch,
    // 56 points are about 74.67 pixels, and 74.67 * 72 / 96 gives 56 again. Rounding takes up the
    // fraction lost on the way.
    const auto points = [](const FontSample *line) {
        return qRound(line->rawFont().pixelSize() * 72 / line->logicalDpiY());
    };
    for (int i = 0; i < 3; ++i) {
        const QList<FontSample *> samples =
            blocks[i]->findChildren<FontSample *>(u"sampleLine"_s);
        // Four sizes for each face, from 56 points down to 14. The count is checked first because
        // samples[3] is read below.
        QCOMPARE(samples.size(), 4);
        QCOMPARE(points(samples[0]), 56);
        QCOMPARE(points(samples[3]), 14);
        QCOMPARE(samples[0]->text(), FontViewerView::defaultSample);
        // Drawn in the face itself, not in a fallback.
        QCOMPARE(samples[0]->rawFont().familyName(), expectedFamilies[i]);
    }
    // A family name does not tell the bold face from the regular one, so the weight is checked as
    // well.
    QVERIFY(blocks[1]->findChild<FontSample *>(u"sampleLine"_s)->rawFont().weight() >= QFont::Bold);
    QVERIFY(view.findChild<QLabel *>(u"fontUnreadable"_s) == nullptr);
    QCOMPARE(view.installButton()->text(), u"Install Font"_s);
    QCOMPARE(view.installButton()->toolTip(), u"Opens your font manager to install it"_s);
}

void FontViewerViewTest::sampleTextChangesEveryLine()
{
    FontViewerView view(QUrl::fromLocalFile(dejaVu + u"DejaVuSans.ttf"_s));
    QSignalSpy loaded(&view, &FontViewerView::loaded);
    view.show();
    QVERIFY(loaded.wait(20000));
    QCOMPARE(view.sampleField()->placeholderText(), u"Sample text"_s);
    // The two extremes: an empty text has to reach the lines as it is, without the default sample
    // coming back, and 2000 wide letters are far more than a line can hold.
    const QString longText(2000, u'W');
    for (const QString &text : {QString(), longText}) {
        view.sampleField()->setText(text);
        const QList<FontSample *> lines = view.findChildren<FontSample *>(u"sampleLine"_s);
        QCOMPARE(lines.size(), 4);
        for (FontSample *line : lines) {
            QCOMPARE(line->text(), text);
            // Cut at the view's edge, never widening it.
            QVERIFY(line->width() <= view.width());
        }
        QTRY_VERIFY(view.findChild<FontSample *>(u"characterSet"_s)->isVisible());
    }
}

void FontViewerViewTest::notAFontSaysSo_data()
{
    QTest::addColumn<QByteArray>("contents");
    // The last row gives its length because its bytes include zeros: without the 6, QByteArray
    // would stop at the first zero and the row would repeat the empty file.
    QTest::newRow("text given a font name") << QByteArray("hello, not a font\n");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("truncated header") << QByteArray("\0\1\0\0\0\x10", 6);
}

void FontViewerViewTest::notAFontSaysSo()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"fake.ttf"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Writing nothing still leaves a file of zero bytes, since open() has created it. The empty
    // row therefore tests an empty file and not a missing one.
    file.write(contents);
    file.close();
    FontViewerView view(QUrl::fromLocalFile(path));
    QSignalSpy loaded(&view, &FontViewerView::loaded);
    view.show();
    // The loaded signal is expected for an unreadable file as well, so it marks the end of loading
    // and not its success.
    QVERIFY(loaded.wait(20000));
    auto *message = view.findChild<QLabel *>(u"fontUnreadable"_s);
    QVERIFY(message);
    QCOMPARE(message->text(), u"This font can’t be read."_s);
    QVERIFY(faceBlocks(view).isEmpty());
    QVERIFY(view.installButton()->isEnabled());
}

void FontViewerViewTest::singleFontReadsItsNames()
{
    QFile file(dejaVu + u"DejaVuSans-Bold.ttf"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<FontFace> faces = readFontFaces(file.readAll());
    QCOMPARE(faces.size(), 1);
    // The family leaves out the style, which appears in the display name: "DejaVu Sans" against
    // "DejaVu Sans Bold".
    QCOMPARE(faces[0].family, u"DejaVu Sans"_s);
    QCOMPARE(faces[0].postScriptName, u"DejaVuSans-Bold"_s);
    QCOMPARE(faces[0].displayName, u"DejaVu Sans Bold"_s);
}

// A font file may give itself the family name of the interface's font; showing it must
// not change what every other window draws with.
void FontViewerViewTest::fontNamedAsTheInterfaceChangesNothingElse()
{
    QTemporaryDir dir;
    // QFontInfo gives the family that was really matched, whereas QFont::family() would give the
    // one asked for, which may not be installed.
    const QString interfaceFamily = QFontInfo(QApplication::font()).family();
    const QString path = dir.filePath(u"impostor.ttf"_s);
    // Gives name records 1, 4 and 16 the interface's family name, whatever their platform or
    // language. The glyphs stay those of DejaVu Serif.
    const QString script = uR"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[2])
for record in font['name'].names:
    if record.nameID in (1, 4, 16):
        record.string = sys.argv[3]
font.save(sys.argv[1])
)"_s;
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
                 {u"-c"_s, script, path, dejaVu + u"DejaVuSerif.ttf"_s, interfaceFamily});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Taken before the view exists, as the state to compare with. It must not be empty, because
    // two empty tables would compare equal and the checks at the end would prove nothing.
    const QByteArray before = QRawFont::fromFont(QApplication::font()).fontTable("head");
    QVERIFY(!before.isEmpty());

    FontViewerView view(QUrl::fromLocalFile(path));
    QSignalSpy loaded(&view, &FontViewerView::loaded);
    view.show();
    QVERIFY(loaded.wait(20000));
    auto *sample = view.findChild<FontSample *>(u"sampleLine"_s);
    QVERIFY(sample);
    // Shows that the file was loaded under the borrowed name; without this the comparisons below
    // could pass with the clash never having happened.
    QCOMPARE(sample->rawFont().familyName(), interfaceFamily);
    // The interface's font resolves to the same file as before, by its header table.
    QCOMPARE(QRawFont::fromFont(QApplication::font()).fontTable("head"), before);
    // Asks by family name alone, the way other code would, so a face registered for the whole
    // application under that name would show up here.
    QCOMPARE(QRawFont::fromFont(QFont(interfaceFamily)).fontTable("head"), before);
}

QTEST_MAIN(FontViewerViewTest)
#include "FontViewerViewTest.moc"
