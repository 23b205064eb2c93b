#pragma once

#include "platform/IoExecutor.h"
#include "viewerui/ViewerProtocols.h"

#include <QImage>
#include <QScrollArea>
#include <QUrl>

class QLabel;

namespace Vorel {

// One still image, fitted to the view until the user zooms, centred while it is
// smaller than the view. Decodes on a worker so a large photo never holds up the
// window; an image that cannot be read leaves the area empty, and one that states more
// pixels than the readers decode says so there.
class ImageViewerView final : public QScrollArea, public ZoomableViewer
{
    Q_OBJECT
public:
    static constexpr double minimumMagnification = 0.02;
    static constexpr double maximumMagnification = 16.0;

    // Starts reading `url`; `loaded` reports the outcome.
    explicit ImageViewerView(const QUrl &url, QWidget *parent = nullptr);
    // Shows an image already in memory.
    explicit ImageViewerView(const QImage &image, QWidget *parent = nullptr);
    ~ImageViewerView() override;

    const QImage &image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    bool isFitted() const { return m_isFitted; }
    // Why the area is empty, when the image is too large to be decoded.
    QString message() const;
    double magnification() const { return m_magnification; }
    // Clamped to the limits; keeps the middle of the visible area in place.
    void setMagnification(double magnification);

    // ZoomableViewer: zooming and actual size leave fit mode.
    void zoomIn() override;
    void zoomOut() override;
    void zoomToActualSize() override;
    void zoomToFit() override;

Q_SIGNALS:
    // The decode has finished; false when the file could not be read as an image.
    void loaded(bool ok);
    // A large JPEG's fitted copy is drawn while its full decode goes on.
    void previewShown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setImage(const QImage &image, const QImage &shrunk);
    void showMessage(const QString &text);
    void applyMagnification(double magnification, bool keepCentre);
    void requestShrunkCopy();
    // Double-click, pinch and Ctrl+wheel, from the image or the area around it.
    bool handleZoomEvent(QEvent *event);

    class Canvas;
    Canvas *m_canvas;
    QLabel *m_message = nullptr;
    QImage m_image;
    QSize m_pixelSize; // the full image's, known from a preview before the decode ends
    double m_magnification = 1.0;
    bool m_isFitted = true;
    IoExecutor::Request m_decode;
    IoExecutor::Request m_preview;
    IoExecutor::Request m_shrink;
};

} // namespace Vorel
