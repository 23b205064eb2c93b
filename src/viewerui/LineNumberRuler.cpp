/*
 * Numbers the lines of a code view and supplies the helpers that find line starts, look lines up
 * and size the numbers' font and margin. The ruler maps document blocks to lines through an
 * optional table, using the same binary search that serves text offsets. Each paint walks down
 * from the first visible block and asks the text view for geometry, font, palette and caret, so
 * only the table and the background are kept here.
 */
#include "viewerui/LineNumberRuler.h"

#include "viewerui/CodeTextView.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace Vorel {

QList<qsizetype> lineStartOffsets(QStringView text)
{
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts.append(i + 1);
    }
    return starts;
}

// Binary search for the last start at or before `position`, so the table must be ascending. With
// starts 0, 4 and 9 and position 5, mid 1 moves lo to 1, mid 2 moves hi to 1, and the answer is 2.
qsizetype lineNumberIn(const QList<qsizetype> &lineStarts, qsizetype position)
{
    if (lineStarts.size() <= 1)
        return 1;
    qsizetype lo = 0;
    qsizetype hi = lineStarts.size() - 1;
    while (lo < hi) {
        // Rounded up: with hi one above lo, a mid rounded down would equal lo and `lo = mid` would
        // loop for ever.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (position < lineStarts.at(mid))
            hi = mid - 1;
        else
            lo = mid;
    }
    return lo + 1;
}

QFont rulerLabelFont(const QFont &editorFont)
{
    QFont font = editorFont;
    // A font sized in pixels reports a point size of -1, hence the fixed 11.
    const qreal size = editorFont.pointSizeF() > 0 ? editorFont.pointSizeF() - 2 : 11;
    font.setPointSizeF(std::max<qreal>(9, size));
    font.setWeight(QFont::Normal);
    return font;
}

int rulerThickness(const QFont &labelFont, qsizetype lineCount)
{
    int digits = 1;
    for (qsizetype n = lineCount; n >= 10; n /= 10)
        ++digits;
    const qreal eight = QFontMetricsF(labelFont).horizontalAdvance(QStringLiteral("8"));
    // The floor of three digits keeps the margin from widening at 10 and 100 lines; paintEvent
    // leaves 12 of the 28 to the right of the number.
    return int(std::ceil(eight * std::max(digits, 3) + 28));
}

LineNumberRuler::LineNumberRuler(CodeTextView *textView)
    : QWidget(textView)
    , m_textView(textView)
    , m_background(textView->palette().color(QPalette::Base))
{
    setObjectName(QStringLiteral("lineNumberRuler"));
}

void LineNumberRuler::setLineTable(QList<qsizetype> lineStartBlocks)
{
    m_lineStartBlocks = std::move(lineStartBlocks);
    update();
}

qsizetype LineNumberRuler::lineCount() const
{
    if (m_lineStartBlocks.isEmpty())
        return std::max(1, m_textView->document()->blockCount());
    return m_lineStartBlocks.size();
}

qsizetype LineNumberRuler::lineNumberOfBlock(int blockNumber) const
{
    if (m_lineStartBlocks.isEmpty())
        return blockNumber + 1;
    return lineNumberIn(m_lineStartBlocks, blockNumber);
}

int LineNumberRuler::thickness() const
{
    return rulerThickness(rulerLabelFont(m_textView->font()), lineCount());
}

void LineNumberRuler::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void LineNumberRuler::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_background);
    const QFont font = rulerLabelFont(m_textView->font());
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QPalette palette = m_textView->palette();
    QColor dim = palette.color(QPalette::Text);
    dim.setAlphaF(0.35);
    const QColor strong = palette.color(QPalette::Text);
    const qsizetype current = lineNumberOfBlock(m_textView->textCursor().blockNumber());

    QTextBlock block = m_textView->firstVisibleBlock();
    const QPointF offset = m_textView->contentOffset();
    const int bottom = event->rect().bottom();
    while (block.isValid()) {
        const QRectF box = m_textView->blockBoundingGeometry(block).translated(offset);
        if (box.top() > bottom)
            break;
        const int number = block.blockNumber();
        const qsizetype line = lineNumberOfBlock(number);
        // Only the block that starts a line carries its number, on its first
        // visual line.
        const bool startsLine =
            m_lineStartBlocks.isEmpty() || m_lineStartBlocks.value(line - 1, -1) == number;
        if (block.isVisible() && startsLine) {
            const QString label = QString::number(line);
            const qreal lineHeight = block.layout() && block.layout()->lineCount() > 0
                                         ? block.layout()->lineAt(0).height()
                                         : box.height();
            const qreal x = width() - metrics.horizontalAdvance(label) - 12;
            const qreal y = box.top() + (lineHeight - metrics.height()) * 0.5 + metrics.ascent();
            painter.setPen(line == current ? strong : dim);
            painter.drawText(QPointF(x, y), label);
        }
        block = block.next();
    }
}

} // namespace Vorel
