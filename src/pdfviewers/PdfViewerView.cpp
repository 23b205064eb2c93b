/*
 * Shows a PDF in a zoomable view, with the file's bytes read on a worker and parsed from memory.
 * The constructor starts the read, and its callback fills a buffer, loads the document from it and
 * reports the outcome through loaded.
 */
#include "pdfviewers/PdfViewerView.h"

#include "platform/FileBytes.h"

#include <QBuffer>
#include <QPdfDocument>

namespace Vorel {

namespace {

// Larger PDFs exist, but none a viewer window should hold in memory whole.
constexpr qint64 maximumPdfBytes = 1024LL * 1024 * 1024;

} // namespace

PdfViewerView::PdfViewerView(const QUrl &url, QWidget *parent)
    : QPdfView(parent)
    , m_document(new QPdfDocument(this))
    , m_buffer(new QBuffer(this))
{
    setPageMode(QPdfView::PageMode::MultiPage);
    setZoomMode(QPdfView::ZoomMode::FitInView);
    setDocument(m_document);
    m_read = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) { return readFileBytes(url, maximumPdfBytes); },
        [this](std::optional<QByteArray> bytes) {
            if (!bytes) {
                Q_EMIT loaded(false);
                return;
            }
            // The document goes on reading from the buffer, so the buffer is a member that stays
            // open.
            m_buffer->setData(*bytes);
            m_buffer->open(QIODevice::ReadOnly);
            m_document->load(m_buffer);
            Q_EMIT loaded(m_document->status() == QPdfDocument::Status::Ready
                          && m_document->pageCount() > 0);
        });
}

PdfViewerView::~PdfViewerView()
{
    m_read.cancel();
    // The document is a child, deleted only after QPdfView's own destructor has run, so the view
    // lets go of it first.
    setDocument(nullptr);
}

void PdfViewerView::setCustomZoom(double factor)
{
    setZoomMode(QPdfView::ZoomMode::Custom);
    setZoomFactor(std::clamp(factor, minimumZoom, maximumZoom));
}

// 1.25 and 0.8 multiply to 1, so a step in and a step out cancel unless a limit cut in.
void PdfViewerView::zoomIn() { setCustomZoom(zoomFactor() * 1.25); }

void PdfViewerView::zoomOut() { setCustomZoom(zoomFactor() * 0.8); }

void PdfViewerView::zoomToActualSize() { setCustomZoom(1.0); }

void PdfViewerView::zoomToFit() { setZoomMode(QPdfView::ZoomMode::FitInView); }

} // namespace Vorel
