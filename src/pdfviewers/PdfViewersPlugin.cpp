/*
 * Makes the PDF view widget and renders first pages, each from a document of its own.
 */
#include "pdfviewers/PdfViewersPlugin.h"

#include "pdfviewers/PdfViewerView.h"

#include <QPdfDocument>

namespace Vorel {

QWidget *PdfViewersPlugin::makePdfView(const QUrl &fileUrl, QWidget *parent)
{
    return new PdfViewerView(fileUrl, parent);
}

QImage PdfViewersPlugin::renderFirstPage(const QString &path, int pixels)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const QSize pageSize = document.pagePointSize(0).toSize();
    // A 600 by 800 point page at 256 pixels gives 192 by 256; the minimum of 1 keeps a very narrow
    // page from a zero width.
    const QSize size =
        pageSize.isEmpty()
            ? QSize(pixels, pixels)
            : pageSize.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return document.render(0, size);
}

} // namespace Vorel
