/*
 * Shows an SVG that refers to one image and tells from the colour in its middle whether the image
 * was drawn, with each data row pairing a reference with the expected answer.
 */
#include "viewerui/SvgDrawingView.h"

#include "support/SvgFixtures.h"
#include "support/TestFiles.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

class SvgDrawingViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imagesOnlyFromTheFolder_data();
    void imagesOnlyFromTheFolder();
};

void SvgDrawingViewTest::imagesOnlyFromTheFolder_data()
{
    QTest::addColumn<QString>("reference"); // "%1": the test's folder
    QTest::addColumn<bool>("drawn");
    QTest::newRow("below") << u"blue.png"_s << true;
    QTest::newRow("absolute") << u"%1/outside.png"_s << false;
    QTest::newRow("parent") << u"../outside.png"_s << false;
    // The library would open it while parsing, on the window's thread, and wait there.
    QTest::newRow("FIFO") << u"%1/art/pipe.png"_s << false;
}

void SvgDrawingViewTest::imagesOnlyFromTheFolder()
{
    QFETCH(QString, reference);
    QFETCH(bool, drawn);
    QTemporaryDir dir;
    const QString path = Test::writeSvgReferringTo(dir, reference);
    QVERIFY(!path.isEmpty());
    SvgDrawingView view(QUrl::fromLocalFile(path));
    QSignalSpy loaded(&view, &SvgDrawingView::loaded);
    view.resize(232, 232);
    view.show();
    QVERIFY(loaded.wait(20'000));
    // A refused image does not fail the load: the drawing around it still counts as loaded.
    QCOMPARE(loaded.first().first().toBool(), true);
    // Half of the 232 set above, so the middle of the view.
    const QColor centre = view.grab().toImage().pixelColor(116, 116);
    // Blue means the image was drawn, strong red that it was not; a black centre fails in either
    // kind of row.
    QCOMPARE(centre.blue() > 200 && centre.red() < 60, drawn);
    QCOMPARE(centre.red() > 200, !drawn);
}

} // namespace Vorel

QTEST_MAIN(Vorel::SvgDrawingViewTest)
#include "SvgDrawingViewTest.moc"
