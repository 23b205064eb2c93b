#include "viewerui/VideoSurface.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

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
    if (!frame.isValid())
        return;
    // The player may hand out an empty frame when it stops; keep the last picture.
    QImage image = frame.toImage();
    if (image.isNull())
        return;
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
