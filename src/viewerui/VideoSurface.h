#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

namespace Vorel {

// Paints the last complete video frame scaled to fit on black. Frames arrive either
// through its sink (a QMediaPlayer's video output) or as images (decoders of our
// own); children such as subtitles and a control bar lie on top of the picture.
class VideoSurface final : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSurface(QWidget *parent = nullptr);
    ~VideoSurface() override;

    // Hand this to QMediaPlayer::setVideoSink or setVideoOutput.
    QVideoSink *videoSink() const { return m_sink; }

    // Shows a frame made elsewhere; main thread only.
    void setImage(const QImage &image);
    // Back to black, as before the first frame.
    void clear();

    QImage currentImage() const { return m_image; }
    // The size of the source's frames; empty before the first one.
    QSize videoSize() const { return m_image.size(); }
    // Where the picture lies inside the widget, for overlays placed against it.
    QRect pictureRect() const;

Q_SIGNALS:
    void frameShown();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void takeFrame(const QVideoFrame &frame);
    void showPendingFrame();

    QVideoSink *m_sink = nullptr;
    QImage m_image;
    QVideoFrame m_pendingFrame; // the newest frame not yet turned into an image
};

} // namespace Vorel
