#include "platform/Plugins.h"
#include "views/FileIcons.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

FileItem itemOfType(const QString &type, bool isLink = false)
{
    FileItem item;
    item.isFolder = type == u"inode/directory";
    if (!item.isFolder && !type.isEmpty())
        item.setContentType(type);
    item.isSymlink = isLink;
    return item;
}

// Paints one item's icon in its top left corner, as a view's cell does.
class IconCanvas final : public QWidget
{
public:
    explicit IconCanvas(FileItem item)
        : m_item(std::move(item))
    {
        resize(160, 160);
    }
    void setSide(int side)
    {
        m_side = side;
        update();
    }
    // The icon's square as drawn now.
    QImage drawnIcon() { return grab(QRect(0, 0, m_side, m_side)).toImage(); }
    // The icon's square as last painted on screen: grabbing the widget itself would paint
    // it again.
    QImage shownIcon() { return screen()->grabWindow(winId(), 0, 0, m_side, m_side).toImage(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintItemIcon(painter, QRect(0, 0, m_side, m_side), m_item);
    }

private:
    FileItem m_item;
    int m_side = 64;
};

// How many pixels of `image` differ from the canvas's empty background at (0, 0).
int pixelsOtherThanBackground(const QImage &image, QRgb background)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != background ? 1 : 0;
    return count;
}

} // namespace

// Icons come from the installed themes, read on a worker; the widget is painted again
// when each arrives.
class FileIconPaintingTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("XDG_CURRENT_DESKTOP");
        addPluginFoldersToLibraryPaths();
        installFileIconFallback();
        // The canvas's background where no icon is drawn.
        QWidget blank;
        blank.resize(8, 8);
        m_background = blank.grab().toImage().pixel(0, 0);
    }

    // The first paint asks for the icon and leaves its square empty; the icon arrives and
    // the widget is painted again on its own, with it.
    void iconArrivesLater_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("isLink");
        QTest::newRow("text") << u"text/x-csrc"_s << false;
        QTest::newRow("folder") << u"inode/directory"_s << false;
        QTest::newRow("link") << u"application/pdf"_s << true;
        QTest::newRow("no type: the style's icon") << QString() << false;
    }
    void iconArrivesLater()
    {
        QFETCH(QString, type);
        QFETCH(bool, isLink);
        IconCanvas canvas(itemOfType(type, isLink));
        QCOMPARE(pixelsOtherThanBackground(canvas.drawnIcon(), m_background), 0);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        // Painted again without anyone asking, once the icon is read (which may be before
        // the window is even shown).
        QTRY_VERIFY(pixelsOtherThanBackground(canvas.shownIcon(), m_background) > 64);
    }

    // Each type its own picture; a link's carries the badge, cached apart.
    void typesAndLinksDiffer()
    {
        const QList<FileItem> items{itemOfType(u"text/plain"_s), itemOfType(u"image/png"_s),
                                    itemOfType(u"text/plain"_s, true),
                                    itemOfType(u"inode/directory"_s)};
        QList<QImage> drawn;
        for (const FileItem &item : items) {
            IconCanvas canvas(item);
            (void)canvas.drawnIcon();
            QTRY_VERIFY(pixelsOtherThanBackground(canvas.drawnIcon(), m_background) > 64);
            const QImage image = canvas.drawnIcon();
            for (const QImage &other : std::as_const(drawn))
                QVERIFY(image != other);
            drawn.append(image);
        }
    }

    // A view changing its icon size keeps the icon it had, drawn at the new size, until
    // the new size's arrives: no blank cells in between.
    void newSizeKeepsTheOldPicture()
    {
        IconCanvas canvas(itemOfType(u"application/zip"_s));
        canvas.setSide(48);
        (void)canvas.drawnIcon();
        QTRY_VERIFY(pixelsOtherThanBackground(canvas.drawnIcon(), m_background) > 64);
        canvas.setSide(96);
        const QImage meanwhile = canvas.drawnIcon();
        QVERIFY(pixelsOtherThanBackground(meanwhile, m_background) > 4 * 64);
        QTRY_VERIFY(canvas.drawnIcon() != meanwhile);
        QVERIFY(pixelsOtherThanBackground(canvas.drawnIcon(), m_background) > 4 * 64);
    }

    // Anything but a widget (a drag's picture) gets the icon drawn at once.
    void imagesGetTheIconAtOnce()
    {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintItemIcon(painter, image.rect(), itemOfType(u"audio/mpeg"_s));
        painter.end();
        QVERIFY(pixelsOtherThanBackground(image, qRgba(0, 0, 0, 0)) > 64);
    }

private:
    QRgb m_background = 0;
};

QTEST_MAIN(FileIconPaintingTest)
#include "FileIconPaintingTest.moc"
