#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringView>
#include <QWidget>

namespace Vorel {

class CodeTextView;

// The UTF-16 offsets at which lines start: 0, and one past each line feed. A lone
// carriage return starts no line; a final line feed starts an empty last line.
QList<qsizetype> lineStartOffsets(QStringView text);
// The 1-based line holding `position` in a table of line starts.
qsizetype lineNumberIn(const QList<qsizetype> &lineStarts, qsizetype position);
// The numbers' font: two points under the editor's, at least 9.
QFont rulerLabelFont(const QFont &editorFont);
// The width of "8" times the larger of the digit count and 3, plus 28.
int rulerThickness(const QFont &labelFont, qsizetype lineCount);

// The line numbers at the left of a code view, in its viewport margin. Its table
// counts document blocks: a block starts a numbered line unless the block before
// it ended with a lone carriage return, so the numbers follow line feeds only.
// Without such blocks there is no table: every block is a line, and the numbers
// follow the document as it is typed without a pass over its blocks.
class LineNumberRuler final : public QWidget
{
    Q_OBJECT
public:
    explicit LineNumberRuler(CodeTextView *textView);

    // `lineStartBlocks` empty: every block starts a line.
    void setLineTable(QList<qsizetype> lineStartBlocks);
    qsizetype lineCount() const;
    // The line that holds a document block.
    qsizetype lineNumberOfBlock(int blockNumber) const;
    int thickness() const;
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CodeTextView *m_textView;
    QList<qsizetype> m_lineStartBlocks; // empty: one line per block
    QColor m_background;
};

} // namespace Vorel
