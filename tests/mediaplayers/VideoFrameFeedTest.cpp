#include "mediaplayers/VideoFrameFeed.h"

#include "viewerui/VideoSurface.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>

using namespace Vorel;

// A media player's frames reach the surface through the feed's sink.
class VideoFrameFeedTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void framesFromTheSink()
    {
        VideoSurface surface;
        auto *feed = new VideoFrameFeed(&surface);
        QSignalSpy shown(&surface, &VideoSurface::frameShown);
        // Qt 6.4 makes frames only from a format: fill a mapped BGRA frame.
        QVideoFrame frame(QVideoFrameFormat(QSize(32, 16), QVideoFrameFormat::Format_BGRA8888));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        for (int y = 0; y < 16; ++y) {
            auto *line = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
            std::fill(line, line + 32, 0xff00ff00u);
        }
        frame.unmap();
        feed->videoSink()->setVideoFrame(frame);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 5000);
        QCOMPARE(surface.videoSize(), QSize(32, 16));
        // A player that stops hands out an empty frame: the last picture stays.
        feed->videoSink()->setVideoFrame(QVideoFrame());
        QCOMPARE(surface.videoSize(), QSize(32, 16));
    }

    // A player still holding the sink may hand over a frame while the surface goes (its
    // own teardown, or the sink's); the frame must not reach the half-destroyed surface.
    // Reaching it is undefined behaviour that the sanitizer build stops on.
    void frameWhileTheSurfaceGoes()
    {
        auto *surface = new VideoSurface;
        QPointer<QVideoSink> sink = (new VideoFrameFeed(surface))->videoSink();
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
};

QTEST_MAIN(VideoFrameFeedTest)
#include "VideoFrameFeedTest.moc"
