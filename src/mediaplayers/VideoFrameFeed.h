#pragma once

#include <QObject>
#include <QVideoFrame>
#include <optional>

class QVideoSink;

namespace Vorel {

class VideoSurface;

// Carries a media player's frames to a surface: the player draws into this sink, and each
// frame is turned into an image off the main thread and shown, the newest next. A child of
// the surface, so it follows the surface into another window.
class VideoFrameFeed final : public QObject
{
    Q_OBJECT
public:
    explicit VideoFrameFeed(VideoSurface *surface);
    ~VideoFrameFeed() override;

    // Hand this to QMediaPlayer::setVideoSink.
    QVideoSink *videoSink() const { return m_sink; }

private:
    void takeFrame(const QVideoFrame &frame);
    void convertNext();

    VideoSurface *m_surface;
    QVideoSink *m_sink = nullptr;
    // The newest frame not yet converted; older ones are skipped.
    std::optional<QVideoFrame> m_pending;
    bool m_isConverting = false;
};

} // namespace Vorel
