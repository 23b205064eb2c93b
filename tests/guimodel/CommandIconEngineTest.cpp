/*
 * Draws command icons through `asyncIconImage` and `CommandIconCache` and checks what they show
 * before and after the image has been read. The tests point QIcon's process-wide theme settings at
 * themes they write into temporary directories, or at a theme name that does not exist, so the
 * expected result is known. `init` saves those settings and `cleanup` puts them back. Drawn
 * pixmaps are judged by their ink, that is by how many pixels are covered and in what mean colour.
 */
#include "guimodel/CommandIconEngine.h"

#include "guimodel/CommandIconCache.h"
#include "guimodel/SymbolIconEngine.h"
#include "support/IconImages.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::inkOf;
using Vorel::Test::InkSummary;
using Vorel::Test::solidPng;

// QFETCH and `addColumn` move values through QVariant, which has to know these two enums by type.
Q_DECLARE_METATYPE(Vorel::Icon)
Q_DECLARE_METATYPE(QIcon::Mode)

namespace {

// Allows a difference of 2 in each channel and ignores alpha: red 0x1a matches 0x1c but not 0x1d.
// Blending against the transparent background can round a channel by a step.
bool isNear(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2
           && qAbs(a.blue() - b.blue()) <= 2;
}

} // namespace

class CommandIconEngineTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row and calls `cleanup` after it even when the row
    // failed, so a test may return early from a failed check without leaving its theme to the next
    // one.
    void init()
    {
        m_searchPaths = QIcon::themeSearchPaths();
        m_themeName = QIcon::themeName();
        m_fallbackThemeName = QIcon::fallbackThemeName();
    }

    void cleanup()
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setFallbackThemeName(m_fallbackThemeName);
        QIcon::setThemeName(m_themeName);
    }

    void imageArrivesFromTheTheme_data()
    {
        QTest::addColumn<Icon>("icon");
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::addColumn<QString>("expected"); // "symbol": the palette's ink; "bundled"
        const QString symbol = u"symbol"_s;
        const QString bundled = u"bundled"_s;
        // The fixture theme has "document-new" (red), "edit-copy" (green) and
        // "edit-copy-symbolic" (blue), a pipe named "edit-cut.png", nothing else.
        QTest::newRow("full-colour image") << Icon::NewFile << QIcon::Normal << u"#ff0000"_s;
        // Both "edit-copy" and "edit-copy-symbolic" exist, so green would mean the plain name was
        // taken first, and blue that the symbolic image kept its own colour instead of the
        // palette's.
        QTest::newRow("symbolic first, in the text colour")
            << Icon::Copy << QIcon::Normal << symbol;
        QTest::newRow("symbolic, disabled") << Icon::Copy << QIcon::Disabled << symbol;
        QTest::newRow("symbolic, selected") << Icon::Copy << QIcon::Selected << symbol;
        QTest::newRow("not in the theme: bundled") << Icon::Rename << QIcon::Normal << bundled;
        QTest::newRow("theme's image a pipe: bundled") << Icon::Cut << QIcon::Normal << bundled;
    }
    // Nothing is drawn until the image has been read on a worker, in the room it will
    // take; then the theme's image, or the bundled one, as `iconImage` chooses.
    void imageArrivesFromTheTheme()
    {
        QFETCH(Icon, icon);
        QFETCH(QIcon::Mode, mode);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString theme = root.filePath(u"fixture"_s);
        QVERIFY(Test::writeFile(theme + u"/index.theme"_s,
                                "[Icon Theme]\nName=Fixture\nDirectories=16x16/actions\n\n"
                                "[16x16/actions]\nSize=16\nType=Fixed\n"));
        // This must be the directory that `index.theme` lists, because the theme lookup searches
        // only the listed ones.
        const QString actions = theme + u"/16x16/actions/"_s;
        QVERIFY(Test::writeFile(actions + u"document-new.png"_s, solidPng(Qt::red)));
        QVERIFY(Test::writeFile(actions + u"edit-copy.png"_s, solidPng(Qt::green)));
        QVERIFY(Test::writeFile(actions + u"edit-copy-symbolic.png"_s, solidPng(Qt::blue)));
        // Read as a file, a pipe with no writer would never answer.
        QCOMPARE(::mkfifo(QFile::encodeName(actions + u"edit-cut.png"_s).constData(), 0600), 0);
        // With one search path and no fallback theme, a name that the fixture lacks cannot be
        // answered by a theme installed on the machine.
        QIcon::setThemeSearchPaths({root.path()});
        QIcon::setFallbackThemeName({});
        QIcon::setThemeName(u"fixture"_s);

        const QIcon image = asyncIconImage(icon);
        // This first request has to come back at once, at full size but without ink. The event
        // loop has not run since, so no result can have been delivered.
        const QPixmap first = image.pixmap(QSize(32, 32), 1.0, mode);
        QCOMPARE(first.size(), QSize(32, 32));
        QCOMPARE(inkOf(first).inkedPixels, 0);
        // The macro runs the event loop between attempts, which lets the image arrive. A pixmap is
        // a snapshot, so each attempt asks the icon for a new one.
        QTRY_VERIFY(inkOf(image.pixmap(QSize(32, 32), 1.0, mode)).inkedPixels > 0);
        const InkSummary ink = inkOf(image.pixmap(QSize(32, 32), 1.0, mode));
        if (expected == u"bundled") {
            // The amount of ink may differ by a tenth, in whole pixels: with 205 bundled pixels
            // the allowance is 20. The colour is checked against the palette's ink for the mode,
            // since the comparison pixmap is drawn in normal mode only.
            const InkSummary bundled = inkOf(bundledIconImage(icon).pixmap(QSize(32, 32), 1.0));
            QVERIFY2(qAbs(ink.inkedPixels - bundled.inkedPixels) <= bundled.inkedPixels / 10,
                     qPrintable(u"%1 vs %2"_s.arg(ink.inkedPixels).arg(bundled.inkedPixels)));
            QVERIFY(isNear(ink.meanColour, SymbolIconEngine::inkColour(mode)));
        } else if (expected == u"symbol") {
            QCOMPARE(ink.inkedPixels, 32 * 32);
            QVERIFY2(isNear(ink.meanColour, SymbolIconEngine::inkColour(mode)),
                     qPrintable(ink.meanColour.name()));
        } else {
            // A solid image covers the whole square and has no soft edges, so the colour can be
            // compared exactly.
            QCOMPARE(ink.inkedPixels, 32 * 32);
            QCOMPARE(ink.meanColour, QColor(expected));
        }
    }

    // A change of icon theme reads the images again, and what is drawn follows it; an
    // image read meanwhile for the old theme is not kept.
    void followsAChangeOfTheme()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Both themes hold the same icon name in different colours, so the colour alone tells
        // which theme an image was read from.
        for (const auto &[name, colour] : {std::pair(u"red"_s, QColor(Qt::red)),
                                           std::pair(u"green"_s, QColor(Qt::green))}) {
            QVERIFY(Test::writeFile(root.filePath(name + u"/index.theme"_s),
                                    "[Icon Theme]\nName=Fixture\nDirectories=16\n\n"
                                    "[16]\nSize=16\nType=Fixed\n"));
            QVERIFY(Test::writeFile(root.filePath(name + u"/16/window-new.png"_s),
                                    solidPng(colour)));
        }
        QIcon::setThemeSearchPaths({root.path()});
        QIcon::setFallbackThemeName({});
        const QIcon icon = asyncIconImage(Icon::NewWindow);
        QIcon::setThemeName(u"red"_s);
        (void)icon.pixmap(QSize(16, 16), 1.0);
        // The theme changes before the event loop runs again, so the request made under "red" is
        // still undelivered here. Were its image kept, the icon would stay red and the wait below
        // would time out.
        QIcon::setThemeName(u"green"_s);
        QTRY_COMPARE(inkOf(icon.pixmap(QSize(16, 16), 1.0)).meanColour, QColor(Qt::green));
        // Going back covers the other order, where the image for the old theme has already arrived
        // and been drawn.
        QIcon::setThemeName(u"red"_s);
        QTRY_COMPARE(inkOf(icon.pixmap(QSize(16, 16), 1.0)).meanColour, QColor(Qt::red));
    }

    // The images asked for in one turn of the event loop are read together and arrive
    // at once: the widgets showing them paint again once, not once per image.
    void imagesAskedTogetherArriveTogether()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QIcon::setThemeSearchPaths({root.path()});
        QIcon::setFallbackThemeName({});
        QIcon::setThemeName(u"absent"_s);
        // The spy has to exist before the request, or it could miss the signal.
        QSignalSpy read(&CommandIconCache::shared(), &CommandIconCache::imagesRead);
        const QList<Icon> icons{Icon::Back, Icon::Forward, Icon::Sidebar, Icon::Share};
        // The cache is shared by the whole process. None of the tests above uses these icons or
        // size 18, so the images still have to be read.
        CommandIconCache::shared().request(icons, 18);
        QVERIFY(read.wait());
        // The wait ends at the first signal. If images arrived one by one, some of the four would
        // still be null here, and the count below would not stay at one.
        for (Icon icon : icons)
            QVERIFY(CommandIconCache::shared().image(icon, 18) != nullptr);
        QCOMPARE(read.size(), 1);
    }

private:
    QStringList m_searchPaths;
    QString m_themeName;
    QString m_fallbackThemeName;
};

QTEST_MAIN(CommandIconEngineTest)
#include "CommandIconEngineTest.moc"
