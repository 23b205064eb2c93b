#include "viewerui/VideoSurface.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <utility>

namespace Vorel {

VideoSurface::VideoSurface(QWidget *parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 36);
    // The sink lives on this thread, so frames reach takeFrame queued from the
    // player's pipeline thread.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoSurface::takeFrame);
}

VideoSurface::~VideoSurface() = default;

void VideoSurface::takeFrame(const QVideoFrame &frame)
{
    // The player may hand out an empty frame when it stops; keep the last picture.
    if (!frame.isValid())
        return;
    // The player's pipeline waits while this runs and stops with a stream error when
    // that takes too long, and the first conversion may set up a GPU context (seconds
    // on a software renderer). So the frame is only kept here and converted on the
    // next turn of the event loop; frames arriving meanwhile replace it.
    const bool isScheduled = m_pendingFrame.isValid();
    m_pendingFrame = frame;
    if (!isScheduled)
        QMetaObject::invokeMethod(this, &VideoSurface::showPendingFrame, Qt::QueuedConnection);
}

void VideoSurface::showPendingFrame()
{
    const QVideoFrame frame = std::exchange(m_pendingFrame, QVideoFrame());
    const QImage image = frame.toImage();
    if (!image.isNull())
        setImage(image);
}

void VideoSurface::setImage(const QImage &image)
{
    m_image = image;
    update();
    Q_EMIT frameShown();
}

void VideoSurface::clear()
{
    m_image = QImage();
    update();
}

QRect VideoSurface::pictureRect() const
{
    if (m_image.isNull())
        return rect();
    QSize size = m_image.size();
    size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), m_image);
}

} // namespace Vorel
