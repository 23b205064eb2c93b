#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QTextDocument;
class QUrl;

namespace Vorel {

// What an RTF file says about the document as a whole rather than its text: the
// information group (title, author, dates) as written, and the page set-up words
// (paper size, margins, orientation) with their values. Kept so that saving
// writes them back.
// One entry of an RTF font table: the name, the family class word ("froman",
// "fswiss"…) and the character set, written back for the fonts the text still uses.
struct RtfFont
{
    QString name;
    QByteArray family;
    int charset = 0;

    bool operator==(const RtfFont &other) const = default;
};

struct RtfDocumentAttributes
{
    QByteArray infoGroup;
    QList<QPair<QByteArray, int>> pageControls;
    QList<RtfFont> fonts;
    // The default font (\deff): font 0 of what is written, so that text without a
    // font of its own keeps it in other readers.
    QString defaultFont;

    bool operator==(const RtfDocumentAttributes &other) const = default;
};

struct RtfReadResult
{
    // Empty when the text was read.
    QString failure;
    RtfDocumentAttributes attributes;
    // Content the document holds that the editor cannot keep, in the user's words
    // ("footnotes", "headers"); saving such a document would lose it.
    QStringList unkept;
};

// Reads RTF into `document` (cleared first): code pages and Unicode escapes, fonts,
// colours, character and paragraph formats (alignment, indents, spacing, keeping
// together and with the next, page breaks), lists, tables, PNG and JPEG pictures
// and hyperlinks. Pictures become resources of the document holding their bytes.
RtfReadResult readRtf(const QByteArray &data, QTextDocument *document);

// Writes a document as RTF with the given attributes.
QByteArray writeRtf(const QTextDocument *document, const RtfDocumentAttributes &attributes);

// How a word-processing file is read, by its extension in any case; an extension
// not known here is read as RTF.
enum class RichTextType
{
    rtf,
    word,
    openDocument,
};
RichTextType richTextType(const QUrl &url);

// "footnotes and headers", "a, b and c".
QString joinedList(const QStringList &items);

} // namespace Vorel
