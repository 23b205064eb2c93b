#pragma once

#include "support/PngImages.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>

namespace Vorel::Test {

// What an icon drew: how many of its pixels are at least half opaque, and their mean
// colour (invalid when none are).
struct InkSummary
{
    int inkedPixels = 0;
    QColor meanColour;
};

inline InkSummary inkOf(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    InkSummary summary;
    qint64 red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() < 128)
                continue;
            ++summary.inkedPixels;
            red += colour.red();
            green += colour.green();
            blue += colour.blue();
        }
    }
    if (summary.inkedPixels > 0)
        summary.meanColour =
            QColor(int(red / summary.inkedPixels), int(green / summary.inkedPixels),
                   int(blue / summary.inkedPixels));
    return summary;
}

inline InkSummary inkOf(const QPixmap &pixmap) { return inkOf(pixmap.toImage()); }

// A square PNG of one colour, as an icon theme would ship it.
inline QByteArray solidPng(QColor colour, int side = 16)
{
    return solidPngOf(QSize(side, side), colour, QImage::Format_ARGB32);
}

} // namespace Vorel::Test
