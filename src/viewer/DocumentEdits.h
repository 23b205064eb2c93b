#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

class QTextDocument;

namespace Vorel {

// How a stretch of text looks, as far as the rich text editor lets the user change it.
struct CharacterLook
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    QString family;
    double size = 0; // points; 0 when not set
    QColor color;    // invalid when not set

    bool operator==(const CharacterLook &other) const = default;
};

// One paragraph of a document as the editor showed it: its text and the look of each
// of its characters (one entry per UTF-16 unit).
struct ParagraphRecord
{
    QString text;
    QList<CharacterLook> looks;
    // The look new text takes in the paragraph when it has none.
    CharacterLook emptyLook;
    // The paragraph's alignment (Qt::AlignLeft, AlignHCenter, AlignRight, AlignJustify;
    // 0 when it sets none) and its list: a QTextListFormat::Style, 0 for none, and the
    // list's level from 0.
    int alignment = 0;
    int listStyle = 0;
    int listLevel = 0;

    bool operator==(const ParagraphRecord &other) const = default;
};

// The paragraphs of a document in reading order (table cells row by row, as the
// document's blocks come).
QList<ParagraphRecord> paragraphRecords(const QTextDocument &document);

// The edits that turn the paragraphs `before` into `after`, as the office script takes
// them (JSON): paragraphs that are the same in both are left out; one whose text or look
// changed is a "change" of the paragraph it was, so the document keeps its style; the
// rest are insertions after a paragraph of `before`, or removals. A change names only the
// looks that differ from what the text had there before, so typing in a heading adds no
// formatting of its own, and the alignment and list only where they changed ("align",
// "list": null for none); an insertion names them where they differ from the paragraph
// it follows, whose alignment and list the office suite gives it. Empty `ops` when
// nothing changed.
QByteArray documentEdits(const QList<ParagraphRecord> &before, const QList<ParagraphRecord> &after);

} // namespace Vorel
