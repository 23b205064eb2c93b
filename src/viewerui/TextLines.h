#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class QTextDocument;

namespace Vorel {

// A file's text as lines, each with the terminator it had on disk (CR LF, LF, a
// lone CR or U+2029; the last line has none). A text document drops the
// terminators when it splits the text into blocks, so the editor keeps them here
// and puts them back on save: an unedited line keeps its exact bytes.
// The lines are views into the one text (shared with whoever holds it): a string
// per line would cost several times a large file's size.
class TextLines final
{
public:
    TextLines() = default;
    explicit TextLines(const QString &text);

    qsizetype count() const { return m_starts.size(); }
    QStringView content(qsizetype line) const;
    const QString &terminator(qsizetype line) const;
    // What a new line ends with: CR LF when the file has any, LF otherwise.
    QString newLineEnding() const { return m_newLine; }
    bool hasLoneCarriageReturn() const { return m_hasLoneCR; }

    // The text for `contents` (one entry per document block): the lines equal at
    // the start and at the end keep their terminators, the changed run between
    // takes the terminators of the lines it replaced and the file's ending for the
    // lines it adds.
    QString rebuild(const QStringList &contents) const;
    // The terminators `rebuild` gives each of `contents`.
    QStringList terminatorsFor(const QStringList &contents) const;

private:
    QString m_text;
    // Where each line starts in the text, and its terminator's kind (an index into
    // the terminator table).
    QList<qsizetype> m_starts;
    QByteArray m_terminators;
    QString m_newLine = QStringLiteral("\n");
    bool m_hasLoneCR = false;
};

// The block texts of a document, exactly as typed (no U+00A0 or line separator
// turned into something else).
QStringList blockTexts(const QTextDocument &document);

} // namespace Vorel
