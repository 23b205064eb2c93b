#pragma once

#include <QObject>
#include <QUrl>

class QWidget;

namespace Vorel {

// The PDF view, made by the "pdfviewers" plugin: the program maps the PDF library only
// when the first PDF is shown. The view is the plugin's own widget; the viewer window
// reaches it through the protocols it implements.
class PdfViewers
{
public:
    virtual ~PdfViewers() = default;
    // A PDF's pages one under another, fitted to the view at first.
    virtual QWidget *makePdfView(const QUrl &fileUrl, QWidget *parent) = 0;
};

} // namespace Vorel

#define VorelPdfViewers_iid "app.vorel.Vorel.PdfViewers/1"
Q_DECLARE_INTERFACE(Vorel::PdfViewers, VorelPdfViewers_iid)
