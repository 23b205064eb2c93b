#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace Vorel {

// Paints the last complete video frame scaled to fit on black. Frames arrive as images,
// from our own decoders or from a media player's feed; children such as subtitles and a
// control bar lie on top of the picture.
class VideoSurface final : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSurface(QWidget *parent = nullptr);
    ~VideoSurface() override;

    // Shows a frame made elsewhere; main thread only.
    void setImage(const QImage &image);
    // Back to black, as before the first frame.
    void clear();

    QImage currentImage() const { return m_image; }
    // The size of the source's frames; empty before the first one.
    QSize videoSize() const { return m_image.size(); }
    // Where the picture lies inside the widget, for overlays placed against it.
    QRect pictureRect() const;

    // Magnification (at least 1, the picture fitted) and where it is centred: a pinch or
    // Ctrl and the wheel magnify around the pointer; a drag pans a magnified picture.
    qreal magnification() const { return m_magnification; }
    void setMagnification(qreal magnification, QPointF around);
    // Where the picture is drawn now: pictureRect() magnified and panned.
    QRectF shownPictureRect() const;
    // A point of the widget in the frame's own pixels; none outside the picture.
    QRectF widgetRectOfFrame(const QRectF &frameRect) const;

Q_SIGNALS:
    void frameShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_image;
    qreal m_magnification = 1.0;
    QPointF m_pan; // the magnified picture's offset from its fitted centre, in pixels
    std::optional<QPointF> m_dragFrom;

    void clampPan();
};

} // namespace Vorel
