#pragma once

#include <QImage>
#include <QObject>
#include <QString>

namespace Vorel {

// PDF pages drawn by the "pdfviewers" plugin: the program maps the PDF library only when
// the first PDF is drawn or shown.
class PdfPages
{
public:
    virtual ~PdfPages() = default;
    // The first page of the PDF at `path`, drawn to fit a square of `pixels` on a side,
    // enlarged when it is smaller; null when it is no readable PDF. Blocking: any thread
    // but the main one.
    virtual QImage renderFirstPage(const QString &path, int pixels) = 0;
};

} // namespace Vorel

#define VorelPdfPages_iid "app.vorel.Vorel.PdfPages/1"
Q_DECLARE_INTERFACE(Vorel::PdfPages, VorelPdfPages_iid)
