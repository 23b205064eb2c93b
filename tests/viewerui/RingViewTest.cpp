/*
 * Checks a ring of level bars around a round cover, from its measurements to its painted pixels.
 * The geometry test fixes the radii that the painting test then probes in a grabbed 300 by 300
 * image. The two level tests feed updateLevels in sequence, because a bar's height depends on the
 * one before it.
 */
#include "viewerui/RingView.h"

#include <QTest>
#include <cmath>

using namespace Vorel;

class RingViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ringGeometry();
    void barsRiseAtOnceAndFallBackGently();
    void mirroredAndRestartedOnANewCount();
    void paintsCoverAndBars();
};

void RingViewTest::ringGeometry()
{
    const RingView::Geometry ring = RingView::geometry(QSizeF(300, 300));
    QCOMPARE(ring.discRadius, 106.0);
    QCOMPARE(ring.inner, 116.0);
    QCOMPARE(ring.base, 120.0);
    QCOMPARE(ring.full, 154.0);
    // A wide widget gives the same disc as the square one, so here the height of 300 decides.
    QCOMPARE(RingView::geometry(QSizeF(800, 300)).discRadius, 106.0);
}

void RingViewTest::barsRiseAtOnceAndFallBackGently()
{
    RingView ring;
    ring.updateLevels({0.0f});
    ring.updateLevels({1.0f});
    QCOMPARE(ring.levels()[0], 1.0);
    // Each silent update keeps 0.86 of the height: 1, 0.86, 0.7396, 0.636056.
    const QList<double> expected{0.86, 0.7396, 0.636056};
    for (double value : expected) {
        ring.updateLevels({0.0f});
        QVERIFY(std::abs(ring.levels()[0] - value) < 1e-6);
        // One level makes two mirrored bars, which must fall together.
        QCOMPARE(ring.levels()[1], ring.levels()[0]);
    }
    ring.updateLevels({0.2f});
    ring.updateLevels({0.9f});
    QVERIFY(std::abs(ring.levels()[0] - 0.9) < 1e-6);
}

void RingViewTest::mirroredAndRestartedOnANewCount()
{
    RingView ring;
    QVERIFY(ring.levels().isEmpty());
    ring.updateLevels({0.1f, 0.2f, 0.3f});
    QCOMPARE(ring.levels().size(), 6);
    const QList<double> mirrored{0.1, 0.2, 0.3, 0.3, 0.2, 0.1};
    for (int i = 0; i < 6; ++i)
        QVERIFY(std::abs(ring.levels()[i] - mirrored[i]) < 1e-6);
    // A different count starts every bar from zero: a fall would otherwise read old bars.
    ring.updateLevels({0.0f, 0.0f});
    // A fall from the old first bar would leave about 0.086 here, not 0.
    QCOMPARE(ring.levels(), QList<double>(4, 0.0));
}

void RingViewTest::paintsCoverAndBars()
{
    RingView ring;
    ring.resize(300, 300);
    QPalette palette = ring.palette();
    // Fixed colours keep the pixel checks independent of the desktop theme.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    ring.setPalette(palette);
    ring.setAutoFillBackground(true);
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ring.setArtwork(cover);
    QImage image = ring.grab().toImage();
    QCOMPARE(QColor(image.pixel(150, 150)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(150, 150 - 130)), QColor(Qt::white)); // no bars yet
    QCOMPARE(QColor(image.pixel(150, 150 - 100)), QColor(Qt::red));
    // Each offset of 100 is below the radius of 106, but the diagonal distance is about 141.
    QCOMPARE(QColor(image.pixel(150 - 100, 150 - 100)), QColor(Qt::white)); // clipped

    QList<float> levels(56, 0.0f);
    levels[0] = 1.0f; // bar 0 points straight up
    ring.updateLevels(levels);
    image = ring.grab().toImage();
    QVERIFY(qGray(image.pixel(150, 150 - 150)) < 128); // a full bar reaches 154
    QVERIFY(qGray(image.pixel(150, 150 + 140)) > 200); // the highest band at the bottom is quiet
    QVERIFY(qGray(image.pixel(150, 150 + 118)) < 200); // a silent stub from 116 to 120
}

QTEST_MAIN(RingViewTest)
#include "RingViewTest.moc"
