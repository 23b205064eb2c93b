#include "FuzzSupport.h"
#include "model/SvgConfinement.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Confining an SVG's references, then drawing the result as the viewer would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Vorel::Fuzz::ensureGuiApplication();
    const auto confined = Vorel::confinedSvg(Vorel::Fuzz::bytesOf(data, size), "/nonexistent");
    if (!confined)
        return 0;
    if (confined->contains("file:") && !confined->contains("data:"))
        __builtin_trap(); // a reference left for the library to open
    QSvgRenderer renderer(*confined);
    if (renderer.isValid()) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return 0;
}
