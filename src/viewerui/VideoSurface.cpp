/*
 * Draws one image fitted to the widget with its proportions kept, then magnified 1 to 8 times and
 * shifted by a pan offset. Pinch, smart zoom and Ctrl with the wheel all end in
 * setMagnification(), while a left drag changes m_pan directly; both paths clamp the pan before
 * they repaint. frameShown goes out for a new image and after a zoom or drag, so that overlays can
 * ask for the picture's place again.
 */
#include "viewerui/VideoSurface.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <cmath>

namespace Vorel {

VideoSurface::VideoSurface(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent() fills the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 36);
}

VideoSurface::~VideoSurface() = default;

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
    // A 1600x900 image in an 800x600 widget becomes 800x450 and starts at y = (600 - 450) / 2 =
    // 75.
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
    // At either limit a further zoom step ends here, without a repaint or a signal.
    if (qFuzzyCompare(next, m_magnification))
        return;
    // The point under `around` stays where it is.
    const QPointF centre = QRectF(pictureRect()).center() + m_pan;
    // With the centre at 400 and the pointer at 600, going from 1 to 2 adds 200 * (1 - 2) = -200.
    // The centre is then at 200, and the point once 200 to its right is 400 to its right, still at
    // 600.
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
    // Half the excess lies on each side: 800 pixels at magnification 2 allow a pan of 400 either
    // way. At 1 the spare is 0, which brings the picture back to the centre.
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
            // The gesture reports a relative change: 0.1 takes a magnification of 2 to 2.2.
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
    // A wheel notch is 120 units. The power makes partial notches from fine wheels add up to the
    // same factor as a whole one.
    const qreal notches = event->angleDelta().y() / 120.0;
    setMagnification(m_magnification * std::pow(1.25, notches), event->position());
    event->accept();
}

void VideoSurface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_magnification > 1) {
        // Holds a value just while a drag runs, so it also tells the move and release handlers
        // whether the event is theirs.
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
        // The next move counts from here; otherwise the distance already panned would be added
        // again.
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
    // The pan's limits depend on the fitted size, so a pan that was allowed before can lie outside
    // them now.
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
