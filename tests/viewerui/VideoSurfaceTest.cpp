#include "media/PlaybackRates.h"
#include "viewerui/VideoSurface.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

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
        if (expected.top() > 0)
            QCOMPARE(shown.pixelColor(200, 2), QColor(Qt::black));
    }

    void framesFromTheSink()
    {
        VideoSurface surface;
        QSignalSpy shown(&surface, &VideoSurface::frameShown);
        // Qt 6.4 makes frames only from a format: fill a mapped BGRA frame.
        QVideoFrame frame(QVideoFrameFormat(QSize(32, 16), QVideoFrameFormat::Format_BGRA8888));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        for (int y = 0; y < 16; ++y) {
            auto *line = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
            std::fill(line, line + 32, 0xff00ff00u);
        }
        frame.unmap();
        surface.videoSink()->setVideoFrame(frame);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 5000);
        QCOMPARE(surface.videoSize(), QSize(32, 16));
        // A player that stops hands out an empty frame: the last picture stays.
        surface.videoSink()->setVideoFrame(QVideoFrame());
        QCOMPARE(surface.videoSize(), QSize(32, 16));
    }

    // A player still holding the sink may hand over a frame while the surface goes (its
    // own teardown, or the sink's); the frame must not reach the half-destroyed surface.
    // Reaching it is undefined behaviour that the sanitizer build stops on.
    void frameWhileTheSurfaceGoes()
    {
        auto *surface = new VideoSurface;
        QPointer<QVideoSink> sink = surface->videoSink();
        QVideoFrame frame(QVideoFrameFormat(QSize(8, 8), QVideoFrameFormat::Format_BGRA8888));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        std::fill(frame.bits(0), frame.bits(0) + frame.mappedBytes(0), uchar(0x80));
        frame.unmap();
        QSignalSpy gone(surface, &QObject::destroyed);
        connect(surface, &QObject::destroyed, this, [sink, frame] {
            if (sink)
                sink->setVideoFrame(frame);
        });
        delete surface;
        QCOMPARE(gone.count(), 1);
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
        QCOMPARE(row ? row->title : QString(), title);
        QCOMPARE(playbackRates().size(), 7);
    }
};

QTEST_MAIN(VideoSurfaceTest)
#include "VideoSurfaceTest.moc"
