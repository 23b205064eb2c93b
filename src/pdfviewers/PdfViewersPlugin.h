#pragma once

#include "guimodel/PdfPages.h"
#include "viewerui/PdfViewers.h"

#include <QObject>

namespace Vorel {

// The plugin's root object: the PDF view for the viewer window and the first pages for
// the thumbnails. Made by whichever thread first needs a PDF, then kept by the main one.
class PdfViewersPlugin final : public QObject, public PdfViewers, public PdfPages
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VorelPdfViewers_iid)
    Q_INTERFACES(Vorel::PdfViewers Vorel::PdfPages)
public:
    QWidget *makePdfView(const QUrl &fileUrl, QWidget *parent) override;
    QImage renderFirstPage(const QString &path, int pixels) override;
};

} // namespace Vorel
