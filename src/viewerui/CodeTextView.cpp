/*
 * Extends a plain text editor for code with a current-line band, a line-number ruler in the left
 * viewport margin and indentation keys, and guesses a text's indentation unit. Cursor and
 * selection signals lead to updateBand; block count changes, resizes and a new line-count hint
 * lead to layoutRuler, which sizes margin and ruler together. takeDocument sets m_incomingBlocks
 * for the length of the swap, so that layouts running meanwhile use the new document's count.
 */
#include "viewerui/CodeTextView.h"

#include "viewerui/LineNumberRuler.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <algorithm>
#include <map>

namespace Vorel {

EditorTextView::EditorTextView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
}

CodeTextView::CodeTextView(QWidget *parent)
    : EditorTextView(parent)
    , m_ruler(new LineNumberRuler(this))
{
    QColor band = palette().color(QPalette::Text);
    band.setAlphaF(0.06);
    m_currentLineColor = band;
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeTextView::updateBand);
    connect(this, &QPlainTextEdit::selectionChanged, this, &CodeTextView::updateBand);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        // A scroll moves the ruler's pixels by the same dy; otherwise just the strip level with
        // the changed rectangle is repainted.
        if (dy != 0)
            m_ruler->scroll(0, dy);
        else
            m_ruler->update(0, rect.y(), m_ruler->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_ruler, qOverload<>(&QWidget::update));
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeTextView::layoutRuler);
    layoutRuler();
    updateBand();
}

void CodeTextView::setCurrentLineColor(const QColor &color)
{
    m_currentLineColor = color;
    updateBand();
}

bool CodeTextView::showsCurrentLineBand() const { return !extraSelections().isEmpty(); }

void CodeTextView::updateBand()
{
    QList<QTextEdit::ExtraSelection> selections;
    if (!textCursor().hasSelection()) {
        QTextEdit::ExtraSelection band;
        band.format.setBackground(m_currentLineColor);
        band.format.setProperty(QTextFormat::FullWidthSelection, true);
        band.cursor = textCursor();
        band.cursor.clearSelection();
        selections.append(band);
    }
    // This replaces the whole list, so an empty one takes the band away while text is selected.
    setExtraSelections(selections);
}

void CodeTextView::layoutRuler()
{
    // Resizing the viewport lays the ruler out again, and while a document is being
    // taken the ruler still counts the old one.
    const qsizetype lines = m_incomingBlocks > 0 ? m_incomingBlocks : m_ruler->lineCount();
    const int thickness =
        rulerThickness(rulerLabelFont(font()), std::max(lines, m_rulerLineCountHint));
    // Changing the margin resizes the viewport, which comes back here through resizeEvent; by then
    // the margin matches, and the comparison ends the recursion.
    if (viewportMargins().left() != thickness)
        setViewportMargins(thickness, 0, 0, 0);
    const QRect contents = contentsRect();
    m_ruler->setGeometry(QRect(contents.left(), contents.top(), thickness, contents.height()));
    m_ruler->update();
}

void CodeTextView::setRulerLineCountHint(qsizetype lines)
{
    m_rulerLineCountHint = lines;
    layoutRuler();
}

void CodeTextView::takeDocument(QTextDocument *document)
{
    m_incomingBlocks = std::max(1, document->blockCount());
    layoutRuler();
    // Likewise the scroll bar that a document longer than the view needs: shown
    // after the layout, it would narrow the view and lay every block out again.
    const Qt::ScrollBarPolicy policy = verticalScrollBarPolicy();
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    // With a viewport 600 pixels high and lines of 20, 30 blocks fit and the 31st calls for the
    // bar; wrapped lines are not counted.
    const bool needsBar = policy == Qt::ScrollBarAsNeeded
                          && m_incomingBlocks > viewport()->height() / lineHeight;
    if (needsBar)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setDocument(document);
    if (needsBar)
        setVerticalScrollBarPolicy(policy);
    // Cleared before the last layout, which then goes by the ruler's own count again.
    m_incomingBlocks = 0;
    layoutRuler();
}

void CodeTextView::resizeEvent(QResizeEvent *event)
{
    EditorTextView::resizeEvent(event);
    layoutRuler();
}

void CodeTextView::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        EditorTextView::keyPressEvent(event);
        return;
    }
    // Shift is left out of the mask because Return and Tab test it themselves: with Shift, both go
    // to the base class.
    const bool plainKey =
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plainKey && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & Qt::ShiftModifier)) {
        // The whole line's leading run, wherever the caret stands in it.
        const QString line = textCursor().block().text();
        // For a line of one tab, two spaces and "x" the run is 3, and the new line starts with
        // those same three characters.
        qsizetype run = 0;
        while (run < line.size() && (line.at(run) == u' ' || line.at(run) == u'\t'))
            ++run;
        QTextCursor cursor = textCursor();
        // One edit block makes the break and the indentation a single undo step.
        cursor.beginEditBlock();
        cursor.insertBlock();
        if (run > 0)
            cursor.insertText(line.left(run));
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    if (plainKey && event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier)) {
        insertPlainText(m_indentUnit);
        return;
    }
    EditorTextView::keyPressEvent(event);
}

QString detectIndentUnit(const QString &text)
{
    int tabLines = 0;
    int spaceLines = 0;
    std::map<int, int> widths;
    int lines = 0;
    qsizetype start = 0;
    const qsizetype length = text.size();
    // Equality gives empty text, or text ending in a newline, one last pass that finds an empty
    // line and counts nothing.
    while (start <= length && lines < 2000) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = length;
        qsizetype lineEnd = end;
        if (lineEnd > start && text.at(lineEnd - 1) == u'\r')
            --lineEnd;
        if (lineEnd > start) {
            ++lines;
            if (text.at(start) == u'\t') {
                ++tabLines;
            } else {
                qsizetype spaces = 0;
                while (start + spaces < lineEnd && text.at(start + spaces) == u' ')
                    ++spaces;
                // A line of nothing but spaces does not count as indented.
                if (spaces > 0 && start + spaces < lineEnd) {
                    ++spaceLines;
                    ++widths[int(spaces)];
                }
            }
        }
        start = end + 1;
    }
    // A tie goes to spaces, and so does text with no indentation (0 against 0). One line suffices
    // for a width: widths 4, 8 and 12 give 4, while 3 alone gives the four-space fallback.
    if (spaceLines >= tabLines) {
        for (int width : {2, 4, 8}) {
            if (widths.count(width) != 0)
                return QString(width, u' ');
        }
        return QStringLiteral("    ");
    }
    return QStringLiteral("\t");
}

} // namespace Vorel
