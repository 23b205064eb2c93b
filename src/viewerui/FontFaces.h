#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Vorel {

// One face of a font file as FreeType reads it.
struct FontFace
{
    int index = 0;       // within a collection
    QString displayName; // the full name, else family and style, else the PostScript name
    QString family;
    QString style;
    QString postScriptName;
    int weight = 400; // CSS-style weight class, from the OS/2 table where there is one
    bool isItalic = false;
};

// The faces of a font file's bytes, a collection's in its order; empty when the
// bytes hold no font FreeType reads.
QList<FontFace> readFontFaces(const QByteArray &bytes);

} // namespace Vorel
