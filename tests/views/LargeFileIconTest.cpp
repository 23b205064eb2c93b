#include "platform/Plugins.h"
#include "views/FileIcons.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Paints a folder's icon over the whole widget, as a preview does, or as a view's cell.
class FolderCanvas final : public QWidget
{
public:
    explicit FolderCanvas(bool isLarge)
        : m_isLarge(isLarge)
    {
        m_folder.isFolder = true;
        resize(200, 200);
    }
    QRgb centre() { return grab().toImage().pixel(100, 100); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_isLarge)
            paintLargeItemIcon(painter, rect(), m_folder);
        else
            paintItemIcon(painter, rect(), m_folder);
    }

private:
    FileItem m_folder;
    bool m_isLarge = false;
};

} // namespace

// A theme with a folder icon made for 16 pixels and one made for 512: a cell of 200
// pixels takes the one the size rules pick (the larger, which stays sharp), a preview of
// 200 pixels the largest.
class LargeFileIconTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_themes.isValid());
        addPluginFoldersToLibraryPaths();
        const QString theme = m_themes.path() + u"/Sized"_s;
        QVERIFY(QDir().mkpath(theme + u"/16/places"_s));
        QVERIFY(QDir().mkpath(theme + u"/512/places"_s));
        QFile index(theme + u"/index.theme"_s);
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Sized\nDirectories=16/places,512/places\n\n"
                    "[16/places]\nSize=16\nType=Fixed\n\n[512/places]\nSize=512\nType=Fixed\n");
        index.close();
        for (const auto &[side, colour] : {std::pair{16, Qt::red}, std::pair{512, Qt::green}}) {
            QImage image(side, side, QImage::Format_ARGB32);
            image.fill(colour);
            QVERIFY(image.save(theme + u'/' + QString::number(side) + u"/places/folder.png"_s,
                               "PNG"));
        }
        QIcon::setThemeSearchPaths({m_themes.path()});
        QIcon::setThemeName(u"Sized"_s);
        QIcon::setFallbackThemeName({});
    }

    void sourceBySize_data()
    {
        QTest::addColumn<bool>("isLarge");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("preview: the largest image, scaled down") << true << QColor(Qt::green).rgb();
        // A 16-pixel image scaled up to 200 would blur: the larger one is drawn smaller.
        QTest::newRow("cell: a larger image before a nearer smaller one")
            << false << QColor(Qt::green).rgb();
    }
    // Read on a worker: the first paint asks for it, a later one draws it.
    void sourceBySize()
    {
        QFETCH(bool, isLarge);
        QFETCH(QRgb, colour);
        FolderCanvas canvas(isLarge);
        QTRY_COMPARE(canvas.centre(), colour);
    }

private:
    QTemporaryDir m_themes;
};

QTEST_MAIN(LargeFileIconTest)
#include "LargeFileIconTest.moc"
