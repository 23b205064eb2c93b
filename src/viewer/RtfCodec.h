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
struct RtfDocumentAttributes
{
    QByteArray infoGroup;
    QList<QPair<QByteArray, int>> pageControls;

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
// colours, character and paragraph formats, lists, tables, PNG and JPEG pictures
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
