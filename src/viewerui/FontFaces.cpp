/*
 * Asks FreeType to describe each face held in a font file's bytes. A first opening yields only the
 * number of faces; the loop then opens them one at a time, copies names, weight and slant into Qt
 * values and closes each before the next. A missing full name is replaced step by step from
 * family, style and PostScript name.
 */
#include "viewerui/FontFaces.h"

#include <QStringDecoder>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <memory>

namespace Vorel {

namespace {

// The name table's full name (ID 4): the Unicode records first, as they hold every
// script, then the Macintosh Roman ones.
QString fullName(FT_Face face)
{
    // Holds the fallback: the first non-empty Macintosh name or Microsoft name in a language other
    // than US English, returned when no record ends the loop early.
    QString roman;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name{};
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != TT_NAME_ID_FULL_NAME)
            continue;
        const QByteArray bytes(reinterpret_cast<const char *>(name.string),
                               qsizetype(name.string_len));
        if (name.platform_id == TT_PLATFORM_MICROSOFT
            || name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
            QStringDecoder decoder(QStringDecoder::Utf16BE);
            const QString text = decoder.decode(bytes);
            if (!text.isEmpty()
                && (name.platform_id == TT_PLATFORM_APPLE_UNICODE
                    || name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES))
                return text;
            if (roman.isEmpty())
                roman = text;
        } else if (name.platform_id == TT_PLATFORM_MACINTOSH && roman.isEmpty()) {
            roman = QString::fromLatin1(bytes);
        }
    }
    return roman;
}

} // namespace

QList<FontFace> readFontFaces(const QByteArray &bytes)
{
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        return {};
    // Frees the library on every return below; the faces are closed by hand before that.
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> library(rawLibrary,
                                                                         FT_Done_FreeType);
    // FreeType reads a memory face from the caller's buffer without copying it, so `bytes` has to
    // stay unchanged until FT_Done_Face.
    const auto open = [&](FT_Long index) -> FT_Face {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte *>(bytes.constData()),
                               FT_Long(bytes.size()), index, &face)
            != 0)
            return nullptr;
        return face;
    };
    FT_Face probe = open(-1); // index -1 only counts the faces
    if (probe == nullptr)
        return {};
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    QList<FontFace> faces;
    for (FT_Long index = 0; index < count; ++index) {
        FT_Face face = open(index);
        // A face that fails is left out but later ones keep their number: if face 1 of three
        // fails, the entries carry index 0 and 2.
        if (face == nullptr)
            continue;
        FontFace entry;
        entry.index = int(index);
        entry.family = QString::fromUtf8(face->family_name);
        entry.style = QString::fromUtf8(face->style_name);
        if (const char *postScript = FT_Get_Postscript_Name(face))
            entry.postScriptName = QString::fromLatin1(postScript);
        entry.isItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        // A weight class outside 1 to 1000 counts as absent. With 0 in the table and the bold flag
        // set the weight is 700; without the flag it stays at 400.
        if (const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 != nullptr && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
            entry.weight = os2->usWeightClass;
        else if (face->style_flags & FT_STYLE_FLAG_BOLD)
            entry.weight = 700;
        entry.displayName = fullName(face);
        if (entry.displayName.isEmpty() && !entry.family.isEmpty())
            entry.displayName =
                entry.style.isEmpty() ? entry.family : entry.family + u' ' + entry.style;
        if (entry.displayName.isEmpty())
            entry.displayName = entry.postScriptName;
        FT_Done_Face(face);
        faces.append(entry);
    }
    return faces;
}

} // namespace Vorel
