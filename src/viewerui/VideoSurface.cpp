#include "viewerui/VideoSurface.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>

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

VideoSurface::~VideoSurface()
{
    // The sink is a child, so it goes with the base class, after this object's members,
    // while a player may still hand it frames: none may reach what is left of this.
    disconnect(m_sink, nullptr, this, nullptr);
}

namespace {

// One long-lived thread: a frame's conversion may set up a graphics context for that
// thread on first use, which should happen once, not for every frame.
QThreadPool &conversionPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

} // namespace

void VideoSurface::takeFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    m_pending = frame;
    if (!m_isConverting)
        convertNext();
}

// The player's pipeline waits for each frame to be handed over on this thread, and
// converting a frame may first set up a graphics context (slow under a software GL):
// done here it stalls the pipeline until the player gives up. So frames are converted
// on a thread of their own, the newest one next.
void VideoSurface::convertNext()
{
    if (!m_pending)
        return;
    QVideoFrame frame = std::move(*m_pending);
    m_pending.reset();
    m_isConverting = true;
    QPointer<VideoSurface> self(this);
    conversionPool().start([self, frame]() mutable {
        QImage image = frame.toImage();
        QMetaObject::invokeMethod(
            qApp,
            [self, image = std::move(image)] {
                if (!self)
                    return;
                self->m_isConverting = false;
                // The player may hand out an empty frame when it stops; keep the last picture.
                if (!image.isNull())
                    self->setImage(image);
                self->convertNext();
            },
            Qt::QueuedConnection);
    });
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

QRectF VideoSurface::shownPictureRect() const
{
    const QRectF fitted(pictureRect());
    const QSizeF size = fitted.size() * m_magnification;
    return QRectF(fitted.center() + m_pan - QPointF(size.width(), size.height()) / 2, size);
}

std::optional<QPointF> VideoSurface::framePoint(QPointF widgetPoint) const
{
    const QRectF shown = shownPictureRect();
    if (m_image.isNull() || !shown.contains(widgetPoint))
        return std::nullopt;
    return QPointF((widgetPoint.x() - shown.x()) * m_image.width() / shown.width(),
                   (widgetPoint.y() - shown.y()) * m_image.height() / shown.height());
}

QRectF VideoSurface::widgetRectOfFrame(const QRectF &frameRect) const
{
    const QRectF shown = shownPictureRect();
    if (m_image.isNull())
        return {};
    const qreal sx = shown.width() / m_image.width();
    const qreal sy = shown.height() / m_image.height();
    return QRectF(shown.x() + frameRect.x() * sx, shown.y() + frameRect.y() * sy,
                  frameRect.width() * sx, frameRect.height() * sy);
}

void VideoSurface::setMagnification(qreal magnification, QPointF around)
{
    const qreal next = std::clamp(magnification, 1.0, 8.0);
    if (qFuzzyCompare(next, m_magnification))
        return;
    // The point under `around` stays where it is.
    const QPointF centre = QRectF(pictureRect()).center() + m_pan;
    m_pan += (around - centre) * (1 - next / m_magnification);
    m_magnification = next;
    clampPan();
    update();
    Q_EMIT frameShown(); // overlays follow the picture
}

void VideoSurface::clampPan()
{
    // A magnified picture always covers what it covered fitted: no black edge pans in.
    const QRectF fitted(pictureRect());
    const qreal spareX = (fitted.width() * m_magnification - fitted.width()) / 2;
    const qreal spareY = (fitted.height() * m_magnification - fitted.height()) / 2;
    m_pan.setX(std::clamp(m_pan.x(), -spareX, spareX));
    m_pan.setY(std::clamp(m_pan.y(), -spareY, spareY));
}

bool VideoSurface::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            setMagnification(m_magnification * (1 + gesture->value()), gesture->position());
            return true;
        }
        if (gesture->gestureType() == Qt::SmartZoomNativeGesture) {
            setMagnification(m_magnification > 1 ? 1 : 2, gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void VideoSurface::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QWidget::wheelEvent(event);
        return;
    }
    const qreal notches = event->angleDelta().y() / 120.0;
    setMagnification(m_magnification * std::pow(1.25, notches), event->position());
    event->accept();
}

void VideoSurface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_magnification > 1) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VideoSurface::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragFrom) {
        m_pan += event->position() - *m_dragFrom;
        m_dragFrom = event->position();
        clampPan();
        update();
        Q_EMIT frameShown();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void VideoSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragFrom) {
        m_dragFrom.reset();
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoSurface::resizeEvent(QResizeEvent *event)
{
    clampPan();
    QWidget::resizeEvent(event);
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shownPictureRect(), m_image);
}

} // namespace Vorel
