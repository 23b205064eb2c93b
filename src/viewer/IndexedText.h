#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace Vorel {

// Where each line of a text starts (line feeds only, as the ruler counts them), with
// the widest line in columns (a tab counted as eight). Made on a worker:
// for a text of millions of characters the pass takes a while.
struct TextLineIndex
{
    QList<qsizetype> starts{0};
    qsizetype widestColumns = 0;
    bool endsLinesWithCrLf = false; // some line ends with a carriage return and line feed

    static TextLineIndex of(QStringView text);
};

// The columns a tab counts for in TextLineIndex::widestColumns.
inline constexpr qsizetype textTabColumns = 8;

// What one replacement did to a text and its lines.
struct TextChange
{
    qsizetype from = 0;
    qsizetype removed = 0;  // characters
    qsizetype inserted = 0; // characters
    // The line holding `from`, and the line starts that went and came after it.
    qsizetype firstLine = 0;
    qsizetype removedLines = 0;
    qsizetype insertedLines = 0;
};

// A text held once, as read, line endings included, with the table of where its lines
// start kept through edits: a large file's text is never split into lines.
class IndexedText final
{
public:
    // `starts` is TextLineIndex::of(text).starts.
    void assign(QString text, QList<qsizetype> starts);

    const QString &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    // Where each line starts, the first at 0.
    const QList<qsizetype> &lineStarts() const { return m_starts; }
    qsizetype lineCount() const { return m_starts.size(); }
    // Lines count from 0 and are capped to the text's. A line's end is where its text
    // ends, before its terminator (a carriage return before a line feed belongs to the
    // terminator).
    qsizetype lineStart(qsizetype line) const;
    qsizetype lineEnd(qsizetype line) const;
    qsizetype lineOf(qsizetype position) const;
    QStringView line(qsizetype line) const;

    // Replaces `length` characters at `from` by `inserted`.
    TextChange replace(qsizetype from, qsizetype length, const QString &inserted);

private:
    QString m_text;
    QList<qsizetype> m_starts{0};
};

} // namespace Vorel
