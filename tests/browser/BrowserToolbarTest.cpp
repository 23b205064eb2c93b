/*
 * Checks that a toolbar's command images land in the shared CommandIconCache before the toolbar is
 * shown, and that a button then paints them. The one-time setup writes a tiny icon theme to a
 * temporary directory and points QIcon at it, which must happen before the toolbar is built. The
 * test then waits for the cache's signal, looks up images by pixel size, and counts red pixels in
 * a grab of the Back button.
 */
#include "browser/BrowserToolbar.h"

#include "guimodel/CommandIconCache.h"
#include "support/IconImages.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::solidPng;

namespace {

class QuietHost final : public BrowserToolbarHost
{
public:
    void toolbarCommand(const QString &) override {}
    void filterTextChanged(const QString &) override {}
    void searchFieldDismissed() override {}
    void fillActionsMenu(QMenu &) override {}
    QList<QUrl> sharingItems() const override { return {}; }
};

// The match is exact, alpha included, so a blended or greyed pixel does not count.
int pixelsOf(const QImage &source, QColor colour)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour;
    }
    return count;
}

} // namespace

class BrowserToolbarTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A theme with the Back image alone, in full colour at the toolbar's size.
        QVERIFY(m_themes.isValid());
        const QString theme = m_themes.filePath(u"fixture"_s);
        QVERIFY(Test::writeFile(theme + u"/index.theme"_s,
                                "[Icon Theme]\nName=Fixture\nDirectories=18\n\n"
                                "[18]\nSize=18\nType=Fixed\n"));
        QVERIFY(Test::writeFile(theme + u"/18/go-previous.png"_s, solidPng(Qt::red, 18)));
        // Replaces the search path list, so icon themes installed on the machine cannot supply the
        // images.
        QIcon::setThemeSearchPaths({m_themes.path()});
        QIcon::setFallbackThemeName({});
        QIcon::setThemeName(u"fixture"_s);
    }

    // The toolbar asks for its images as it is made: they are read before its first paint
    // needs them, and its buttons show them once they are.
    void imagesAreReadAheadOfThePaint()
    {
        // The spy is connected before the toolbar exists, because building it starts the reading.
        QSignalSpy read(&CommandIconCache::shared(), &CommandIconCache::imagesRead);
        QuietHost host;
        BrowserToolbar toolbar(host);
        toolbar.setItems(toolbarDefaultItems());
        // Device pixels: a width of 18 at a ratio of 1.5 gives 27.
        const int pixels = qRound(toolbar.iconSize().width() * toolbar.devicePixelRatioF());
        QVERIFY(read.wait());
        QVERIFY(CommandIconCache::shared().image(Icon::Back, pixels) != nullptr);
        QVERIFY(CommandIconCache::shared().image(Icon::Sidebar, pixels) != nullptr);

        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QToolButton *back = nullptr;
        for (QToolButton *button : toolbar.findChildren<QToolButton *>()) {
            if (button->defaultAction() == toolbar.backAction())
                back = button;
        }
        QVERIFY(back);
        // Checked before the pixels, since a disabled button would draw its icon greyed.
        QVERIFY(toolbar.backAction()->isEnabled());
        // The whole icon square must be red, 18 * 18 = 324 pixels at ratio 1; the grab is retried
        // until it is.
        QTRY_COMPARE(pixelsOf(back->grab().toImage(), Qt::red), pixels * pixels);
        // Keyboard and accessible names are the actions' own, as before.
        QCOMPARE(toolbar.backAction()->text(), u"Back"_s);
    }

private:
    QTemporaryDir m_themes;
};

QTEST_MAIN(BrowserToolbarTest)
#include "BrowserToolbarTest.moc"
