/*
 * Shows one image in a scroll area by resizing a child canvas to the image's pixel size times the
 * magnification. Opening a URL starts two background jobs, a quick reduced preview and the full
 * decode, and a preview that comes after the full image is dropped. Zoom commands, gestures and
 * resizes end in applyMagnification, which sizes the canvas and asks a worker for a reduced copy
 * of that size. The fit flag decides whether a resize or a newly decoded image is fitted again or
 * keeps the present magnification.
 */
#include "viewerui/ImageViewerView.h"

#include "platform/LocalPath.h"
#include "viewerui/ImageDecoding.h"

#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <tuple>

namespace Vorel {

// Draws the image into its own size: a copy shrunk off the main thread when one
// matches, else the full image resampled for the exposed area only.
class ImageViewerView::Canvas final : public QWidget
{
public:
    explicit Canvas(QWidget *parent)
        : QWidget(parent)
    {
        // Stays off because paintEvent can return without drawing and an image may have
        // transparent parts: Qt then paints the background first.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    QImage image;
    QImage shrunk;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (image.isNull() && shrunk.isNull())
            return;
        QPainter painter(this);
        // Limits the work to the exposed part, so scrolling a much enlarged image does not
        // resample the whole canvas.
        painter.setClipRegion(event->region());
        const QRect target = rect();
        // A canvas of 400 by 300 at a ratio of 1.5 wants a copy of 600 by 450; one of 599 by 450
        // still counts as a match.
        const QSize devicePixels = target.size() * devicePixelRatioF();
        // Rounding of the device-pixel size may differ by a pixel from the shrunk copy.
        if (!shrunk.isNull() && qAbs(shrunk.width() - devicePixels.width()) <= 2
            && qAbs(shrunk.height() - devicePixels.height()) <= 2) {
            painter.drawImage(target, shrunk);
            return;
        }
        // Until the full decode arrives, the preview stands in at any size.
        const QImage &source = image.isNull() ? shrunk : image;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, source);
    }
};

// Delegates with a null image, so the canvas and the scroll area are set up before either job is
// started.
ImageViewerView::ImageViewerView(const QUrl &url, QWidget *parent)
    : ImageViewerView(QImage(), parent)
{
    // The first copy is shrunk to the size the window will most likely give the view,
    // so a fitted photo paints without resampling 24 million pixels on the main thread.
    const QSize bounds = (parent != nullptr ? parent->size() : QSize(960, 680))
                         * (parent != nullptr ? parent->devicePixelRatioF() : 1.0);
    m_preview = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [url, bounds](const IoExecutor::Token &) { return readImagePreview(url, bounds); },
        [this](ImagePreview preview) {
            if (preview.image.isNull() || !m_image.isNull())
                return;
            // The full size and not the preview's, so a magnification means the same before and
            // after the decode: a 6000 by 4000 photo in a 1500 by 1000 view is fitted at 0.25 both
            // times.
            m_pixelSize = preview.fullSize;
            m_canvas->shrunk = std::move(preview.image);
            if (m_isFitted)
                zoomToFit();
            else
                applyMagnification(m_magnification, false);
            Q_EMIT previewShown();
        });
    m_decode = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [url, bounds](const IoExecutor::Token &) {
            QSize tooLarge;
            QString missing;
            QImage image = readImageFile(url, &tooLarge, &missing);
            // Done in the same job, so the full image arrives with a copy ready to paint. A null
            // image gives a null copy.
            QImage shrunk = shrinkImage(image, bounds);
            return std::tuple{std::move(image), std::move(shrunk), tooLarge, std::move(missing)};
        },
        [this, name = displayName(fileNameBytes(url))](
            std::tuple<QImage, QImage, QSize, QString> result) {
            // A failed decode passes a null image here, which also clears a preview already shown;
            // the message then has an empty area to itself.
            setImage(std::get<0>(result), std::get<1>(result));
            if (const QString &missing = std::get<3>(result); !missing.isEmpty())
                showMessage(missing);
            else if (const QSize stated = std::get<2>(result); stated.isValid())
                showMessage(tr("The image \u201c%1\u201d is too large to be shown: it states %2 "
                               "\u00d7 %3 pixels.")
                                .arg(name)
                                .arg(stated.width())
                                .arg(stated.height()));
            // Emitted last, so a slot finds the image or the message already in place.
            Q_EMIT loaded(!m_image.isNull());
        });
}

ImageViewerView::ImageViewerView(const QImage &image, QWidget *parent)
    : QScrollArea(parent)
    , m_canvas(new Canvas(this))
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    // The canvas's size is the zoom, so the scroll area must not stretch it to the viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::Window);
    setWidget(m_canvas);
    m_canvas->resize(0, 0);
    // Events over the image go to the canvas first; the filter gives them the same zoom handling
    // as those over the empty area around it.
    m_canvas->installEventFilter(this);
    viewport()->grabGesture(Qt::PinchGesture);
    if (!image.isNull())
        setImage(image, QImage());
}

QString ImageViewerView::message() const
{
    return m_message != nullptr ? m_message->text() : QString();
}

// The label is made on first use. It belongs to the viewport but to no layout, so its geometry is
// set here and again in resizeEvent.
void ImageViewerView::showMessage(const QString &text)
{
    if (m_message == nullptr) {
        m_message = new QLabel(viewport());
        m_message->setObjectName(QStringLiteral("imageMessage"));
        // The name is the file's: shown as it is, never as markup.
        m_message->setTextFormat(Qt::PlainText);
        m_message->setWordWrap(true);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setForegroundRole(QPalette::PlaceholderText);
        m_message->setContentsMargins(24, 24, 24, 24);
    }
    m_message->setText(text);
    m_message->setGeometry(viewport()->rect());
    m_message->show();
}

ImageViewerView::~ImageViewerView()
{
    // The workers hold the URL or the image by value and not this view, so one already running
    // does not depend on it.
    m_decode.cancel();
    m_preview.cancel();
    m_shrink.cancel();
}

void ImageViewerView::setImage(const QImage &image, const QImage &shrunk)
{
    m_image = image;
    m_pixelSize = image.size();
    m_canvas->image = image;
    // A valid image that comes without a copy leaves the canvas's present one; a null image clears
    // it.
    if (!shrunk.isNull() || image.isNull())
        m_canvas->shrunk = shrunk;
    if (image.isNull()) {
        m_canvas->resize(0, 0); // an unreadable file leaves the area empty
        return;
    }
    if (m_isFitted)
        zoomToFit();
    else
        applyMagnification(m_magnification, false);
}

void ImageViewerView::setMagnification(double magnification)
{
    applyMagnification(magnification, true);
}

// While no pixel size is known the clamped value is just stored, to be applied when a preview or
// an image brings one.
void ImageViewerView::applyMagnification(double magnification, bool keepCentre)
{
    magnification = std::clamp(magnification, minimumMagnification, maximumMagnification);
    if (m_pixelSize.isEmpty()) {
        m_magnification = magnification;
        return;
    }
    // The point of the image at the middle of the visible area stays there.
    const QSizeF oldSize = m_canvas->size();
    const QPointF middle(horizontalScrollBar()->value() + viewport()->width() / 2.0,
                         verticalScrollBar()->value() + viewport()->height() / 2.0);
    // With the bar at 300, a viewport 400 wide and a canvas 1000 wide, the middle is at 500, a
    // fraction of 0.5. Zoomed to 2000 wide, the bar goes to 0.5 * 2000 - 200 = 800.
    const QPointF fraction(oldSize.width() > 0 ? middle.x() / oldSize.width() : 0.5,
                           oldSize.height() > 0 ? middle.y() / oldSize.height() : 0.5);
    m_magnification = magnification;
    // At least one pixel each way: 20 pixels at 0.02 would round to none.
    const QSize size(qMax(1, qRound(m_pixelSize.width() * magnification)),
                     qMax(1, qRound(m_pixelSize.height() * magnification)));
    m_canvas->resize(size);
    // Follows the resize because the bars clamp to their range, which grows with the canvas.
    if (keepCentre) {
        horizontalScrollBar()->setValue(
            qRound(fraction.x() * size.width() - viewport()->width() / 2.0));
        verticalScrollBar()->setValue(
            qRound(fraction.y() * size.height() - viewport()->height() / 2.0));
    }
    m_canvas->update();
    requestShrunkCopy();
}

void ImageViewerView::requestShrunkCopy()
{
    // An earlier request was for a size no longer shown.
    m_shrink.cancel();
    const QSize devicePixels = m_canvas->size() * m_canvas->devicePixelRatioF();
    // At or above the image's own width there is nothing to shrink, and the canvas draws the full
    // image.
    if (m_image.isNull() || m_canvas->shrunk.size() == devicePixels
        || devicePixels.width() >= m_image.width())
        return;
    m_shrink = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [image = m_image, devicePixels](const IoExecutor::Token &token) {
            return token.isCancelled() ? QImage() : shrinkImage(image, devicePixels);
        },
        [this](QImage shrunk) {
            m_canvas->shrunk = std::move(shrunk);
            m_canvas->update();
        });
}

void ImageViewerView::zoomIn()
{
    // Fit mode ends before the canvas grows: a scroll bar that appears resizes the viewport, and
    // resizeEvent would fit the image again.
    m_isFitted = false;
    setMagnification(m_magnification * 1.25);
}

void ImageViewerView::zoomOut()
{
    m_isFitted = false;
    // The inverse of zoomIn's 1.25, so a step each way returns to the start unless a limit was
    // met.
    setMagnification(m_magnification * 0.8);
}

void ImageViewerView::zoomToActualSize()
{
    m_isFitted = false;
    setMagnification(1.0);
}

void ImageViewerView::zoomToFit()
{
    // Set even without an image, so that the one that arrives is fitted.
    m_isFitted = true;
    if (m_pixelSize.isEmpty())
        return;
    // The size without scroll bars, so bars shown at the old zoom do not make the fit smaller.
    const QSize bounds = maximumViewportSize();
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return;
    // A small image is shown at its own size, never enlarged.
    const double fit = std::min({double(bounds.width()) / m_pixelSize.width(),
                                 double(bounds.height()) / m_pixelSize.height(), 1.0});
    // For 6000 by 4000 pixels in 1200 by 900 the ratios are 0.2 and 0.225, and the smaller one,
    // 0.2, lets both sides fit.
    applyMagnification(fit, false);
}

void ImageViewerView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (m_message != nullptr)
        m_message->setGeometry(viewport()->rect());
    if (m_isFitted)
        zoomToFit();
}

bool ImageViewerView::viewportEvent(QEvent *event)
{
    if (handleZoomEvent(event))
        return true;
    return QScrollArea::viewportEvent(event);
}

bool ImageViewerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas && handleZoomEvent(event))
        return true;
    // The scroll area watches its widget through this filter to keep the bars in step with its
    // size, so other events must reach it.
    return QScrollArea::eventFilter(watched, event);
}

bool ImageViewerView::handleZoomEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        if (m_isFitted)
            zoomToActualSize();
        else
            zoomToFit();
        return true;
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            return false;
        m_isFitted = false;
        // The gesture reports a relative change: 0.1 enlarges by a tenth.
        setMagnification(m_magnification * (1.0 + gesture->value()));
        return true;
    }
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            return false;
        const int delta = wheel->angleDelta().y();
        // A purely sideways turn with Ctrl held is used up here, so it does not scroll the image.
        if (delta == 0)
            return true;
        m_isFitted = false;
        // One wheel notch is 120 and gives 1.25; half a notch gives about 1.118, so two halves add
        // up to one whole step.
        setMagnification(m_magnification * std::pow(1.25, delta / 120.0));
        return true;
    }
    default:
        return false;
    }
}

} // namespace Vorel
