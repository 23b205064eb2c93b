/*
 * Checks how a VideoSurface places a picture in a widget of another shape, and which menu row a
 * playback rate is matched to. Each test reads its rows from the matching _data function, and the
 * picture test compares both the computed rectangle and the pixels painted.
 */
#include "media/PlaybackRates.h"
#include "viewerui/VideoSurface.h"

#include <QSignalSpy>
#include <QTest>

using namespace Vorel;

class VideoSurfaceTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void picturePlacement_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("expected");
        // 400 × 200 widget: a wide frame fills the width, a tall one the height.
        QTest::newRow("same shape") << QSize(800, 400) << QRect(0, 0, 400, 200);
        // The scale is 400 / 800 = 0.5, so the picture is 400 × 100 and the 100 left over is split
        // into 50 above and 50 below.
        QTest::newRow("wider") << QSize(800, 200) << QRect(0, 50, 400, 100);
        QTest::newRow("taller") << QSize(100, 200) << QRect(150, 0, 100, 200);
    }
    void picturePlacement()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, expected);
        VideoSurface surface;
        surface.resize(400, 200);
        QImage image(frame, QImage::Format_RGB32);
        image.fill(Qt::red);
        surface.setImage(image);
        QCOMPARE(surface.pictureRect(), expected);
        QCOMPARE(surface.videoSize(), frame);
        const QImage shown = surface.grab().toImage();
        QCOMPARE(shown.pixelColor(expected.center()), QColor(Qt::red));
        // Only the wider row has a bar on top; y = 2 lies inside its 50 pixels.
        if (expected.top() > 0)
            QCOMPARE(shown.pixelColor(200, 2), QColor(Qt::black));
    }

    void ratesNearAMenuRow_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("title");
        QTest::newRow("normal") << 1.0f << QStringLiteral("Normal");
        QTest::newRow("within a hundredth") << 1.995f << QStringLiteral("2\u00d7");
        QTest::newRow("between rows") << 1.1f << QString();
    }
    void ratesNearAMenuRow()
    {
        QFETCH(float, rate);
        QFETCH(QString, title);
        const PlaybackRate *row = playbackRateNear(rate);
        // No matching row counts as an empty title, which is what 1.1 expects.
        QCOMPARE(row ? row->title : QString(), title);
        QCOMPARE(playbackRates().size(), 7);
    }
};

QTEST_MAIN(VideoSurfaceTest)
#include "VideoSurfaceTest.moc"
