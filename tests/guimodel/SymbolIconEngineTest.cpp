#include "guimodel/SymbolIconEngine.h"

#include "guimodel/Icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// The bounding box of the pixels with any ink.
QRect inkedArea(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

// Symbols on a screen at 200%, the application's own scale: as big as at 100%, drawn
// with twice the pixels.
class SymbolIconEngineTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pixmapAtApplicationScale();
    void paintedIntoItsRectangle();
};

void SymbolIconEngineTest::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void SymbolIconEngineTest::pixmapAtApplicationScale()
{
    const QIcon icon = iconImage(Icon::Home);
    const QPixmap pixmap = icon.pixmap(QSize(16, 16));
    QCOMPARE(pixmap.size(), QSize(32, 32));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));
}

// An item view draws its icons with QIcon::paint onto a device at the screen's scale.
void SymbolIconEngineTest::paintedIntoItsRectangle()
{
    QImage canvas(128, 128, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    const QRect target(10, 10, 16, 16); // device-independent
    {
        QPainter painter(&canvas);
        iconImage(Icon::Home).paint(&painter, target);
    }
    const QRect inked = inkedArea(canvas);
    QVERIFY(!inked.isEmpty());
    const QRect devicePixels(20, 20, 32, 32);
    QVERIFY2(devicePixels.contains(inked),
             qPrintable(u"ink at %1,%2 %3x%4"_s.arg(inked.x()).arg(inked.y()).arg(inked.width())
                            .arg(inked.height())));
    // The symbol fills most of its square, not a quarter of it.
    QVERIFY2(inked.width() > 20 && inked.height() > 20,
             qPrintable(u"%1x%2"_s.arg(inked.width()).arg(inked.height())));
}

int main(int argc, char *argv[])
{
    // The scale of the whole application, as the desktop sets it for a 200% screen.
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    SymbolIconEngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SymbolIconEngineTest.moc"
