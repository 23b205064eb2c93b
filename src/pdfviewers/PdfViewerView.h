#pragma once

#include "platform/IoExecutor.h"
#include "viewerui/ViewerProtocols.h"

#include <QPdfView>
#include <QUrl>

class QBuffer;
class QPdfDocument;

namespace Vorel {

// A PDF's pages one under another, fitted to the view at first. The file is read on a
// worker and parsed from memory; one that cannot be read leaves the view empty.
class PdfViewerView final : public QPdfView, public ZoomableViewer
{
    Q_OBJECT
public:
    static constexpr double minimumZoom = 0.02;
    static constexpr double maximumZoom = 16.0;

    explicit PdfViewerView(const QUrl &url, QWidget *parent = nullptr);
    ~PdfViewerView() override;

    QPdfDocument *pdf() const { return m_document; }

    void zoomIn() override;
    void zoomOut() override;
    void zoomToActualSize() override;
    void zoomToFit() override;

Q_SIGNALS:
    // The document has been read; false when it is no readable PDF.
    void loaded(bool ok);

private:
    void setCustomZoom(double factor);

    QPdfDocument *m_document;
    QBuffer *m_buffer;
    IoExecutor::Request m_read;
};

} // namespace Vorel
