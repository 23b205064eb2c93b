/*
 * Checks the `Icon` enum's conversions to and from symbol names, and the images that `iconImage`
 * and `bundledIconImage` draw. Most drawing tests aim QIcon at a temporary directory through
 * `useOnlyThemesIn`, then render to a fixed size and look at the ink. `init` and `cleanup` save
 * and restore the theme settings, which belong to the whole process. The last test makes no
 * comparison; it paints a sheet of the bundled glyphs on request.
 */
#include "guimodel/Icon.h"

#include "support/IconImages.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::inkOf;
using Vorel::Test::InkSummary;
using Vorel::Test::solidPng;

// Needed so that the enums can be stored in test data columns and fetched from them.
Q_DECLARE_METATYPE(Vorel::Icon)
Q_DECLARE_METATYPE(QIcon::Mode)

namespace {

// Renders at a device pixel ratio of 1, so the requested size is also the size in pixels, whatever
// screen the test runs on.
QImage drawn(const QIcon &icon, int size) { return icon.pixmap(QSize(size, size), 1.0).toImage(); }

} // namespace

class IconTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rawValuesAreDistinctAndRoundTrip();
    void fromRawValue_data();
    void fromRawValue();
    void hashFollowsRawValue();
    void everyCaseDrawsWithoutTheme_data();
    void everyCaseDrawsWithoutTheme();
    void everyCaseDrawsWithMachineTheme();
    void themeImageIsPreferred_data();
    void themeImageIsPreferred();
    void symbolTakesPaletteTextColour_data();
    void symbolTakesPaletteTextColour();
    void symbolIsDrawnAtDevicePixels();
    void writeContactSheet();

private:
    // Points the icon theme at `dir` alone, so nothing installed on the machine answers.
    void useOnlyThemesIn(const QString &dir, const QString &themeName);

    // Theme settings as they were before the current test, filled by `init` and written back by
    // `cleanup`.
    QStringList m_searchPaths;
    QStringList m_fallbackSearchPaths;
    QString m_themeName;
    QString m_fallbackThemeName;
};

// Runs before every data row. A test that changes another QIcon setting needs that one saved here
// as well.
void IconTest::init()
{
    m_searchPaths = QIcon::themeSearchPaths();
    m_fallbackSearchPaths = QIcon::fallbackSearchPaths();
    m_themeName = QIcon::themeName();
    m_fallbackThemeName = QIcon::fallbackThemeName();
}

// Runs after a failed row too, so no test has to restore the theme itself.
void IconTest::cleanup()
{
    QIcon::setThemeSearchPaths(m_searchPaths);
    QIcon::setFallbackSearchPaths(m_fallbackSearchPaths);
    QIcon::setFallbackThemeName(m_fallbackThemeName);
    QIcon::setThemeName(m_themeName);
}

void IconTest::useOnlyThemesIn(const QString &dir, const QString &themeName)
{
    // The settings are applied together because each is a separate way for a foreign image to get
    // in: other theme directories, loose files on the fallback path, and a second theme. Naming
    // the same theme as its own fallback closes the last one.
    QIcon::setThemeSearchPaths({dir});
    QIcon::setFallbackSearchPaths({});
    QIcon::setFallbackThemeName(themeName);
    QIcon::setThemeName(themeName);
}

void IconTest::rawValuesAreDistinctAndRoundTrip()
{
    // Adding an icon means raising this number and the one at the end of the test.
    QCOMPARE(allIcons.size(), size_t(74));
    QSet<QString> rawValues;
    QSet<Icon> seen;
    for (size_t i = 0; i < allIcons.size(); ++i) {
        const Icon icon = allIcons[i];
        // Each value equals its position, so the list starts at 0, follows the enum and has no
        // gaps or repeats.
        QCOMPARE(static_cast<size_t>(icon), i); // declaration order
        const QString raw = iconSymbolName(icon);
        QVERIFY2(!raw.isEmpty(), qPrintable(QString::number(i)));
        // Two icons with one name would make the way back from the name ambiguous.
        QVERIFY2(!rawValues.contains(raw), qPrintable(raw));
        rawValues.insert(raw);
        seen.insert(icon);
        // The conversion back must give exactly this icon, which together with the distinct names
        // makes the two functions inverse to each other for the whole list.
        QCOMPARE(iconFromRawValue(raw), std::optional<Icon>(icon));
        QVERIFY2(!iconThemeName(icon).isEmpty(), qPrintable(raw));
    }
    QCOMPARE(seen.size(), 74);
}

// Besides four names that resolve, the rows hold near misses that must give an empty optional: the
// match is exact in case, length and blanks, and a theme name is not accepted in place of a symbol
// name.
void IconTest::fromRawValue_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::optional<Icon>>("icon");
    QTest::newRow("first") << u"plus.square"_s << std::optional(Icon::NewWindow);
    QTest::newRow("last") << u"photo.on.rectangle"_s << std::optional(Icon::DesktopPicture);
    QTest::newRow("symbol") << u"sidebar.right"_s << std::optional(Icon::Preview);
    QTest::newRow("icon file") << u"SidebarAirDrop"_s << std::optional(Icon::AirDrop);
    QTest::newRow("other case") << u"sidebarAirDrop"_s << std::optional<Icon>();
    QTest::newRow("upper case") << u"Sidebar.right"_s << std::optional<Icon>();
    QTest::newRow("trailing space") << u"eye "_s << std::optional<Icon>();
    QTest::newRow("prefix of a name") << u"eye.sla"_s << std::optional<Icon>();
    QTest::newRow("theme name") << u"window-new"_s << std::optional<Icon>();
    QTest::newRow("empty") << QString() << std::optional<Icon>();
}

void IconTest::fromRawValue()
{
    QFETCH(QString, raw);
    QFETCH(std::optional<Icon>, icon);
    QCOMPARE(iconFromRawValue(raw), icon);
}

void IconTest::hashFollowsRawValue()
{
    // With the same seed, here 7, an icon hashes like its symbol name. Changing one of the two
    // hashes alone breaks this.
    for (const Icon icon : allIcons)
        QCOMPARE(qHash(icon, 7), qHash(iconSymbolName(icon), 7));
}

void IconTest::everyCaseDrawsWithoutTheme_data()
{
    QTest::addColumn<Icon>("icon");
    // One row per icon, named after its symbol, so a failure tells which glyph is broken and the
    // others are still checked.
    for (const Icon icon : allIcons)
        QTest::newRow(qPrintable(iconSymbolName(icon))) << icon;
}

void IconTest::everyCaseDrawsWithoutTheme()
{
    QFETCH(Icon, icon);
    QTemporaryDir noThemes;
    QVERIFY(noThemes.isValid());
    // No theme called "absent" exists in the empty directory, so only the bundled image can
    // answer.
    useOnlyThemesIn(noThemes.path(), u"absent"_s);

    for (const int size : {16, 32}) {
        const QImage image = drawn(iconImage(icon), size);
        QVERIFY2(!image.isNull(), qPrintable(u"null at %1 px"_s.arg(size)));
        QCOMPARE(image.size(), QSize(size, size));
        // A glyph that draws nothing (a broken SVG, a missing resource) still gives a
        // non-null, fully transparent pixmap, so look for ink.
        const InkSummary ink = inkOf(image);
        // The least amount of ink grows with the size: 8 pixels at 16 and 16 pixels at 32. That is
        // low enough for a thin glyph and still rules out a stray dot.
        QVERIFY2(ink.inkedPixels >= size / 2,
                 qPrintable(u"%1 inked pixels at %2 px"_s.arg(ink.inkedPixels).arg(size)));
        // Bundled glyphs are one neutral dark grey.
        QVERIFY2(ink.meanColour.value() < 0x60 && ink.meanColour.hsvSaturation() < 16,
                 qPrintable(ink.meanColour.name()));
    }
}

// Whatever icon theme the machine has (none on a bare CI machine), each case draws something.
void IconTest::everyCaseDrawsWithMachineTheme()
{
    // The theme is deliberately left as the machine has it, so only the presence of ink can be
    // checked and not its amount or colour.
    for (const Icon icon : allIcons) {
        for (const int size : {16, 32}) {
            const QImage image = drawn(iconImage(icon), size);
            QVERIFY2(inkOf(image).inkedPixels > 0, qPrintable(iconSymbolName(icon)));
        }
    }
}

void IconTest::themeImageIsPreferred_data()
{
    QTest::addColumn<Icon>("icon");
    // A default QColor is invalid, which makes it a usable mark for "no theme image expected".
    QTest::addColumn<QColor>("colour"); // invalid: the bundled glyph
    // The fixture theme has "document-new" (red), "edit-copy" (green) and
    // "edit-copy-symbolic" (blue), nothing else.
    QTest::newRow("plain name") << Icon::NewFile << QColor(Qt::red);
    // A symbolic image is a shape in the text colour: ink from the palette, not blue.
    QTest::newRow("symbolic first")
        << Icon::Copy << QGuiApplication::palette().color(QPalette::WindowText);
    QTest::newRow("not in theme") << Icon::Rename << QColor();
    QTest::newRow("shares a prefix with a theme icon") << Icon::Open << QColor();
    // Qt's theme lookup can shorten a name at its dashes and take an image found under the shorter
    // one. For this icon that would show plain Copy, so the bundled glyph has to win.
    QTest::newRow("theme icon's name plus a suffix") << Icon::CopyPath << QColor();
}

void IconTest::themeImageIsPreferred()
{
    QFETCH(Icon, icon);
    QFETCH(QColor, colour);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString theme = root.filePath(u"fixture"_s);
    // The only directory listed is for 16 pixels, but the test also asks for 32, so the theme's
    // image must be used at a size the theme does not offer.
    QVERIFY(Test::writeFile(theme + u"/index.theme"_s, "[Icon Theme]\n"
                                                       "Name=Fixture\n"
                                                       "Comment=Test theme\n"
                                                       "Directories=16x16/actions\n"
                                                       "\n"
                                                       "[16x16/actions]\n"
                                                       "Size=16\n"
                                                       "Context=Actions\n"
                                                       "Type=Fixed\n"));
    QVERIFY(Test::writeFile(theme + u"/16x16/actions/document-new.png"_s, solidPng(Qt::red)));
    QVERIFY(Test::writeFile(theme + u"/16x16/actions/edit-copy.png"_s, solidPng(Qt::green)));
    QVERIFY(
        Test::writeFile(theme + u"/16x16/actions/edit-copy-symbolic.png"_s, solidPng(Qt::blue)));
    useOnlyThemesIn(root.path(), u"fixture"_s);

    const QIcon image = iconImage(icon);
    for (const int size : {16, 32}) {
        const InkSummary ink = inkOf(drawn(image, size));
        QVERIFY(ink.inkedPixels > 0);
        // An exact comparison works for the solid images since they have no blended edge.
        // Otherwise the icon must match the bundled glyph at the same size in both ink and colour;
        // "not in theme" takes that branch.
        if (colour.isValid()) {
            QCOMPARE(ink.meanColour, colour);
        } else {
            const InkSummary bundled = inkOf(drawn(bundledIconImage(icon), size));
            QCOMPARE(ink.inkedPixels, bundled.inkedPixels);
            QCOMPARE(ink.meanColour, bundled.meanColour);
        }
    }
}

void IconTest::symbolTakesPaletteTextColour_data()
{
    QTest::addColumn<bool>("fromTheme"); // else the bundled image
    QTest::addColumn<QIcon::Mode>("mode");
    QTest::newRow("bundled") << false << QIcon::Normal;
    QTest::newRow("bundled, selected") << false << QIcon::Selected;
    QTest::newRow("bundled, disabled") << false << QIcon::Disabled;
    QTest::newRow("theme's symbolic") << true << QIcon::Normal;
}

// Symbols are drawn in the palette's text colour at the time they are drawn, so the same
// icon reads on a dark window and on a light one, and follows a change between the two.
void IconTest::symbolTakesPaletteTextColour()
{
    QFETCH(bool, fromTheme);
    QFETCH(QIcon::Mode, mode);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (fromTheme) {
        // A theme's symbolic image, in its own dark grey as themes draw them.
        const QString theme = root.filePath(u"fixture"_s);
        // The scalable range of 8 to 512 covers the 16 pixels asked for, so the vector image is a
        // proper match.
        QVERIFY(Test::writeFile(theme + u"/index.theme"_s,
                                "[Icon Theme]\nName=Fixture\nDirectories=symbolic\n\n"
                                "[symbolic]\nSize=16\nMinSize=8\nMaxSize=512\n"
                                "Context=Actions\nType=Scalable\n"));
        // The rectangle runs from 2 to 14 and so lies on whole pixels at size 16. Its own fill
        // must not show up in the result, only the palette's colour.
        QVERIFY(Test::writeFile(theme + u"/symbolic/edit-cut-symbolic.svg"_s,
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
                                "height=\"16\"><rect x=\"2\" y=\"2\" width=\"12\" "
                                "height=\"12\" fill=\"#2e3436\"/></svg>"));
        useOnlyThemesIn(root.path(), u"fixture"_s);
    } else {
        useOnlyThemesIn(root.path(), u"absent"_s);
    }
    // The palette belongs to the whole application and `cleanup` does not restore it. The guard
    // does, also when a failed check leaves the function early.
    const QPalette original = QGuiApplication::palette();
    const auto restore = qScopeGuard([&original] { QGuiApplication::setPalette(original); });

    // The icon is made once, before any palette change. A colour fixed when it was made, or a
    // pixmap kept from an earlier pass, would fail in the loop.
    const QIcon icon = iconImage(Icon::Cut);
    // The third pass returns to dark, so an image remembered from the light pass would be noticed
    // as well.
    for (const bool dark : {true, false, true}) {
        QPalette palette = original;
        const QColor text = dark ? QColor(0xee, 0xee, 0xee) : QColor(0x1a, 0x1a, 0x1a);
        const QColor disabled = dark ? QColor(0x99, 0x99, 0x99) : QColor(0x66, 0x66, 0x66);
        // Without a group, `setColor` writes the colour to all groups. The disabled colour
        // therefore has to be set after it, or it would be overwritten.
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        palette.setColor(QPalette::HighlightedText, dark ? Qt::black : Qt::white);
        palette.setColor(QPalette::Window, dark ? QColor(0x24, 0x24, 0x24) : Qt::white);
        QGuiApplication::setPalette(palette);
        const QImage image = icon.pixmap(QSize(16, 16), 1.0, mode).toImage();
        const InkSummary ink = inkOf(image);
        QVERIFY(ink.inkedPixels >= 8);
        // Each mode has its own source: the disabled group's text, the highlighted text, or the
        // normal text. On a dark window a selected symbol is thus black while a normal one is
        // light.
        const QColor expected = mode == QIcon::Disabled ? disabled
                                : mode == QIcon::Selected ? QColor(dark ? Qt::black : Qt::white)
                                                          : text;
        // Edge pixels are blended, which may shift the mean by a step.
        QVERIFY2(qAbs(ink.meanColour.red() - expected.red()) <= 2
                     && qAbs(ink.meanColour.green() - expected.green()) <= 2
                     && qAbs(ink.meanColour.blue() - expected.blue()) <= 2,
                 qPrintable(ink.meanColour.name() + u" for "_s + expected.name()));
        // Checks readability apart from the exact colour: light text has the value 0xee, above
        // 0xc0, and dark text 0x1a, below 0x40.
        if (mode == QIcon::Normal)
            QVERIFY2(dark ? ink.meanColour.value() > 0xc0 : ink.meanColour.value() < 0x40,
                     qPrintable(ink.meanColour.name()));
    }
}

// At 200% a symbol is drawn from its vector image at twice the pixels, not magnified: its
// strokes have as many fully inked pixels (relative to their length) as at 100%.
void IconTest::symbolIsDrawnAtDevicePixels()
{
    QTemporaryDir noThemes;
    QVERIFY(noThemes.isValid());
    useOnlyThemesIn(noThemes.path(), u"absent"_s);
    const QIcon icon = iconImage(Icon::Home);
    const QPixmap single = icon.pixmap(QSize(16, 16), 1.0);
    // The size is in logical pixels, so a ratio of 2 must give 32 by 32 device pixels, and the
    // pixmap must carry that ratio to be shown at 16.
    const QPixmap doubled = icon.pixmap(QSize(16, 16), 2.0);
    QCOMPARE(single.size(), QSize(16, 16));
    QCOMPARE(doubled.size(), QSize(32, 32));
    QCOMPARE(doubled.devicePixelRatio(), 2.0);
    // Magnifying the 16-pixel image would double the soft edge along with the stroke;
    // drawn at 32 pixels, the edge stays one pixel wide, so the share of solid pixels grows.
    const auto solidShare = [](const QImage &source) {
        // A known format, whatever the pixmap used.
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        int solid = 0, inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                // Each comparison adds 0 or 1. Any trace of alpha counts as inked, while solid
                // needs more than 230 of 255, about nine tenths.
                inked += alpha > 0;
                solid += alpha > 230;
            }
        }
        // An image without ink gives 0 instead of a division by zero.
        return inked ? double(solid) / inked : 0.0;
    };
    // What a mere enlargement would look like, at the same 32 pixels, so the two shares can be
    // compared directly.
    const QImage magnified =
        single.toImage().scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The share must be larger by more than a fifth: if the magnified image had 0.5, the drawn one
    // would need more than 0.6. The margin keeps small rendering differences from passing as
    // sharpness.
    QVERIFY2(solidShare(doubled.toImage()) > solidShare(magnified) * 1.2,
             qPrintable(u"%1 vs %2"_s.arg(solidShare(doubled.toImage()))
                            .arg(solidShare(magnified))));
}

// With VOREL_ICON_SHEET set to a PNG path, draws every bundled glyph at 16 and 32 px into one
// sheet there, to look them over.
void IconTest::writeContactSheet()
{
    // A tool more than a test: without the variable it is skipped, so ordinary runs write nothing.
    const QString path = qEnvironmentVariable("VOREL_ICON_SHEET");
    if (path.isEmpty())
        QSKIP("VOREL_ICON_SHEET is not set");
    constexpr int columns = 8;
    // Room for three glyphs side by side with a margin of 4 around each: 128 pixels wide and 72
    // high.
    constexpr QSize cell(4 + 16 + 4 + 32 + 4 + 64 + 4, 64 + 8);
    // Rounds up so that a partly filled last row gets its space: 74 icons in 8 columns give 81 / 8
    // = 10 rows, and the sheet is 1024 by 720.
    const int rows = (int(allIcons.size()) + columns - 1) / columns;
    QImage sheet(columns * cell.width(), rows * cell.height(), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (size_t i = 0; i < allIcons.size(); ++i) {
        const QIcon icon = bundledIconImage(allIcons[i]);
        // Fills row by row: icon 10 is in column 2 of row 1, so its cell starts at (256, 72).
        QPoint origin(int(i % columns) * cell.width(), int(i / columns) * cell.height());
        painter.setPen(QColor(0xdd, 0xdd, 0xdd));
        // `drawRect` with a one-pixel pen reaches one pixel beyond the rectangle's width and
        // height, so it is shrunk by one to keep the frame inside its cell.
        painter.drawRect(QRect(origin, cell).adjusted(0, 0, -1, -1));
        origin += QPoint(4, 4);
        // The glyphs start 4, 24 and 60 pixels into the cell. The last one ends at 124, which
        // leaves the margin of 4.
        for (const int size : {16, 32, 64}) {
            painter.drawPixmap(origin, icon.pixmap(QSize(size, size), 1.0));
            origin.rx() += size + 4;
        }
    }
    // Painting has to be finished before the image is saved, while the painter object itself lives
    // on to the end of the function.
    painter.end();
    QVERIFY(sheet.save(path));
}

// Generates a `main` that creates the application object, which must exist before pixmaps and the
// palette can be used.
QTEST_MAIN(IconTest)
#include "IconTest.moc"
