#include "FuzzSupport.h"
#include "platform/SvgConfinement.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

// Confining an SVG's references, then drawing the result as the viewer would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Vorel::Fuzz::ensureGuiApplication();
    const auto confined = Vorel::confinedSvg(Vorel::Fuzz::bytesOf(data, size), "/nonexistent");
    if (!confined)
        return 0;
    // No reference is left for the library to open: every href is internal or data.
    QXmlStreamReader reader(*confined);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            const QStringView name = attribute.qualifiedName();
            const QStringView value = attribute.value();
            if ((name == u"href" || name.endsWith(u":href")) && !value.startsWith(u'#')
                && !value.startsWith(u"data:"))
                __builtin_trap();
        }
    }
    QSvgRenderer renderer(*confined);
    if (renderer.isValid()) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return 0;
}
