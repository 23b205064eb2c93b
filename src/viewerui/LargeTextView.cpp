/*
 * Shows and edits a plain text line by line: the text is kept with a table of line starts, and
 * lines are laid out when painted or asked about, then cached. A row table maps lines to screen
 * rows, and the vertical scroll bar counts those rows, not pixels. With wrapping on, rows are
 * first estimated from line lengths, then measured by a worker and corrected by each layout made.
 * Keys, mouse and input methods move the cursor model or go through edit, after which changed
 * brings rows, colours, layouts and scroll bars up to date.
 */
#include "viewerui/LargeTextView.h"

#include "viewerui/LineNumberRuler.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <algorithm>

namespace Vorel {

namespace {

// Room between the margin and the text, and above the first line.
constexpr qreal textPadding = 8;
constexpr int topPadding = 4;
// Laid-out lines kept beyond those on screen.
constexpr std::size_t spareLayouts = 200;

} // namespace

// The line numbers, in the view's left margin.
class LargeTextView::Ruler final : public QWidget
{
public:
    explicit Ruler(LargeTextView *view)
        : QWidget(view)
        , m_view(view)
    {
        setObjectName(QStringLiteral("lineNumberRuler"));
    }

    QColor background;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), background);
        const QFont font = rulerLabelFont(m_view->font());
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QColor strong = m_view->palette().color(QPalette::Text);
        QColor dim = strong;
        dim.setAlphaF(0.35);
        const qsizetype caretLine = m_view->lineOf(m_view->position());
        const int height = m_view->lineHeight();
        // A wrapped line has its number on its first row only.
        qsizetype line = m_view->firstVisibleLine();
        // The ruler and the viewport are both children of the view, so the difference of their
        // tops turns viewport positions into the ruler's own. With 20-pixel rows and one row of
        // the first line scrolled off, that line begins at 4 - 20 = -16 when the tops are level.
        int top = m_view->viewport()->geometry().top() - geometry().top() + topPadding
                  - m_view->firstVisibleRowOffset() * height;
        for (; line < m_view->lineCount() && top < this->height(); ++line) {
            const int rows = m_view->rowsOfLine(line);
            // When the first row is above the ruler its number is left out, but the line's height
            // still counts for the lines below.
            if (top + height > 0) {
                const QString label = QString::number(line + 1);
                const qreal x = width() - metrics.horizontalAdvance(label) - 12;
                const qreal y = top + (height - metrics.height()) * 0.5 + metrics.ascent();
                painter.setPen(line == caretLine ? strong : dim);
                painter.drawText(QPointF(x, y), label);
            }
            top += rows * height;
        }
    }

private:
    LargeTextView *m_view;
};

LargeTextView::LargeTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_ruler(new Ruler(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    m_currentLineColor = palette().color(QPalette::Text);
    m_currentLineColor.setAlphaF(0.06);
    m_ruler->background = palette().color(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A text this long always has more rows than a screen; a scroll bar that came and
    // went would change the width and wrap everything again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // An empty text counts as one line, so the row table has an entry to look up from the start.
    m_rows.reset(1);
    layoutRuler();
    updateScrollBars();
}

LargeTextView::~LargeTextView() { m_wrapPass.cancel(); }

void LargeTextView::setColouring(const SyntaxRules *rules, const SyntaxTheme &theme)
{
    m_theme = theme;
    // A layout holds its colours, so it has to be made again under another theme or other rules.
    m_layouts.clear();
    viewport()->update();
    m_colouring.setRules(rules);
}

void LargeTextView::colouringSettled()
{
    // Layouts made before the colouring settled may lack their colours; the next paint makes them
    // anew from the finished scan.
    m_layouts.clear();
    viewport()->update();
    Q_EMIT colouringFinished();
}

void LargeTextView::setTheme(const SyntaxTheme &theme)
{
    m_theme = theme;
    m_layouts.clear();
    viewport()->update();
}

QList<QTextLayout::FormatRange> LargeTextView::lineFormats(qsizetype line)
{
    // Lays the line out if it is not cached, which may also correct its entry in the row table.
    return line >= 0 && line < lineCount() ? layoutOf(line)->formats()
                                           : QList<QTextLayout::FormatRange>();
}

// The index must have been made from this same text: its line starts are taken over as they are
// and are used to cut out the lines from then on.
void LargeTextView::setText(QString text, TextLineIndex index)
{
    m_text.assign(std::move(text), std::move(index.starts));
    m_widestColumns = index.widestColumns;
    m_layouts.clear();
    // Gives the table its new length before rewrap looks up the line at the top.
    m_rows.reset(lineCount());
    rewrap();
    m_colouring.restart();
    // The recorded steps hold positions in the old text and would not fit the new one.
    m_undo.clear();
    m_cursor.moveTo(0, false);
    m_cursor.forgetPreferredX();
    ++m_revision;
    layoutRuler();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    m_ruler->update();
    Q_EMIT textChanged();
    Q_EMIT cursorPositionChanged();
}

// At least 1, since visibleLineCount and positionAt divide by it.
int LargeTextView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// Where the text begins in the viewport: 8 at rest, and -42 once scrolled sideways by 50.
qreal LargeTextView::textLeft() const { return textPadding - horizontalScrollBar()->value(); }

qsizetype LargeTextView::firstVisibleLine() const
{
    // lineAtRow gives a line and the row within it. The line is capped at the last one, so callers
    // can use it as an index.
    return std::min(m_rows.lineAtRow(verticalScrollBar()->value()).first, lineCount() - 1);
}

int LargeTextView::firstVisibleRowOffset() const
{
    return m_rows.lineAtRow(verticalScrollBar()->value()).second;
}

int LargeTextView::rowsOfLine(qsizetype line) const
{
    // A line the table does not hold counts as one row.
    return line >= 0 && line < m_rows.lineCount() ? m_rows.rowsOf(line) : 1;
}

void LargeTextView::setLineWrapping(bool wrap)
{
    if (m_wrap == wrap)
        return;
    m_wrap = wrap;
    // Wrapped text starts at the left edge, and an old sideways offset would shift it out of view.
    horizontalScrollBar()->setValue(0);
    rewrap();
    ensureCaretVisible();
}

WrapMetrics LargeTextView::wrapMetrics() const
{
    WrapMetrics metrics;
    metrics.font = font();
    const QFontMetricsF fontMetrics(metrics.font);
    // Takes the widest printable ASCII character, so that an estimate by line length errs towards
    // too many rows for ordinary text and not too few.
    for (char16_t c = 0x20; c < 0x7f; ++c)
        metrics.asciiAdvance =
            std::max(metrics.asciiAdvance, fontMetrics.horizontalAdvance(QChar(c)));
    // Four characters is the least width, which keeps it above zero in a window narrower than the
    // padding. Without wrapping the width keeps its default.
    if (m_wrap)
        metrics.width =
            std::max<qreal>(viewport()->width() - 2 * textPadding, metrics.asciiAdvance * 4);
    return metrics;
}

QString LargeTextView::shownLine(qsizetype line) const { return shownLineText(m_text.line(line)); }

void LargeTextView::scrollToRow(qint64 row)
{
    QScrollBar *bar = verticalScrollBar();
    // Clamped in 64 bits before the cast, so a row number beyond an int cannot turn into a wrong
    // one.
    bar->setValue(int(std::clamp<qint64>(row, bar->minimum(), bar->maximum())));
}

void LargeTextView::dropWrappedLayouts()
{
    // A line too long to wrap is laid out alike at any width, and takes long to lay out.
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        if (it->second->text().size() <= wrappedLineLimit)
            it = m_layouts.erase(it);
        else
            ++it;
    }
}

// Marks the wrapping as out of date and leaves the work to settleWrap, which the next paint or the
// zero timer calls, whichever comes first. Without wrapping there is nothing to measure and all is
// settled here.
void LargeTextView::rewrap()
{
    m_wrapPass.cancel();
    m_wrapLater.stop();
    // A pass that finished before it could be cancelled still carries the old number, and its
    // result is dropped.
    ++m_wrapGeneration;
    dropWrappedLayouts();
    if (m_rows.lineCount() != lineCount())
        m_rows.reset(lineCount());
    // Without wrapping a line is one row, so the table is exact at once and no pass is needed.
    if (!m_wrap) {
        m_rewrapSoon.stop();
        m_rewrapPending = false;
        m_wrapWidth = 0;
        m_rows.reset(lineCount());
        m_rowsExact = true;
        updateScrollBars();
        viewport()->update();
        m_ruler->update();
        return;
    }
    // What asks for this several times over in one go (a new text, its font, the margin
    // that widens for its line numbers, the window's size) gets it done once, before
    // the next paint.
    if (!m_rewrapPending) {
        m_rewrapPending = true;
        // Noted by the first of several calls; by the later ones the table may no longer tell
        // which line was at the top.
        m_pendingTop = firstVisibleLine();
        m_pendingRowOffset = firstVisibleRowOffset();
    }
    m_rowsExact = false;
    // A hidden view has no width worth measuring. The -1 makes showEvent ask again.
    m_wrapWidth = isVisible() ? wrapMetrics().width : -1;
    m_rewrapSoon.start(0, this);
    updateScrollBars();
    viewport()->update();
    m_ruler->update();
}

// Returns at once unless rewrap has asked for it, so paintEvent can call it before each paint.
void LargeTextView::settleWrap()
{
    if (!m_rewrapPending)
        return;
    m_rewrapPending = false;
    m_rewrapSoon.stop();
    if (!isVisible()) {
        m_wrapWidth = -1; // measured once shown, at the width it has then
        return;
    }
    dropWrappedLayouts();
    const WrapMetrics metrics = wrapMetrics();
    m_wrapWidth = metrics.width;
    // With a widest line of 60 columns at 8 pixels, 480 fits a width of 500 and each line starts
    // with one row.
    if (qreal(m_widestColumns) * metrics.asciiAdvance <= metrics.width - 1) {
        // No line is long enough to wrap but for wide characters, which the pass finds.
        m_rows.reset(lineCount());
    } else {
        // Estimated from the lengths at once: a few milliseconds for the largest text.
        std::vector<int> rows = m_rows.take();
        // The loop and the line after it set each entry, so what the vector held before does not
        // matter.
        rows.resize(size_t(lineCount()));
        // A width of 800 at 8 pixels a character gives 100 a row, so 250 characters take (250 +
        // 99) / 100 = 3 rows, and an empty line still takes 1.
        const qsizetype perRow = std::max<qsizetype>(
            1, qsizetype(metrics.width / std::max<qreal>(1, metrics.asciiAdvance)));
        const qsizetype *starts = m_text.lineStarts().constData();
        const qsizetype lines = lineCount();
        for (qsizetype line = 0; line + 1 < lines; ++line) {
            // The 1 taken off is the line feed. A carriage return before it is still counted,
            // which the measuring pass leaves out.
            const qsizetype length = starts[line + 1] - 1 - starts[line];
            // A line past the limit is laid out unwrapped, so it has one row however long it is.
            rows[size_t(line)] = length > wrappedLineLimit
                                     ? 1
                                     : int(std::max<qsizetype>(1, (length + perRow - 1) / perRow));
        }
        // The last line has no line start after it, so its length runs to the end of the text.
        rows[size_t(lines - 1)] = metrics.estimateOf(m_text.size() - starts[lines - 1]);
        m_rows.assign(std::move(rows));
    }
    startWrapPass();
    // The range has to be set before scrollToRow, which clamps to it.
    updateScrollBars();
    // The line that was at the top stays there.
    const qsizetype top = std::min(m_pendingTop, lineCount() - 1);
    // If the third row of a line was at the top and the line now has two rows, the offset of 2
    // becomes 1, and the screen still starts within that line.
    scrollToRow(m_rows.rowsBefore(top) + std::min(m_pendingRowOffset, m_rows.rowsOf(top) - 1));
    viewport()->update();
    m_ruler->update();
}

void LargeTextView::startWrapPass()
{
    m_wrapPass.cancel();
    m_wrapLater.stop();
    if (!m_wrap)
        return;
    // The text and its line table are shared, not copied, until the next edit.
    m_wrapPass = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [metrics = wrapMetrics(), text = m_text.text(),
         starts = m_text.lineStarts()](const IoExecutor::Token &token) {
            std::vector<int> rows;
            rows.reserve(size_t(starts.size()));
            for (qsizetype line = 0; line < starts.size(); ++line) {
                // Asked once in 1024 lines: often enough to stop soon, seldom enough to cost
                // little. The empty result cannot match lineCount(), so it is never taken for a
                // measurement.
                if ((line & 1023) == 0 && token.isCancelled())
                    return std::vector<int>();
                const qsizetype from = starts.at(line);
                qsizetype to = line + 1 < starts.size() ? starts.at(line + 1) - 1 : text.size();
                // The carriage return of a line ending takes no room and must not cause another
                // row.
                if (to > from && text.at(to - 1) == u'\r')
                    --to;
                rows.push_back(metrics.rowsOf(QStringView(text).mid(from, to - from)));
            }
            return rows;
        },
        [this, generation = m_wrapGeneration](std::vector<int> rows) {
            if (generation != m_wrapGeneration || qsizetype(rows.size()) != lineCount())
                return; // the width or the text changed meanwhile
            // Read while the old table is still in place, since the bar's value means another line
            // once the rows have changed.
            const qsizetype top = firstVisibleLine();
            const int offset = firstVisibleRowOffset();
            m_rows.assign(std::move(rows));
            m_rowsExact = true;
            updateScrollBars();
            scrollToRow(m_rows.rowsBefore(top) + std::min(offset, m_rows.rowsOf(top) - 1));
            viewport()->update();
            m_ruler->update();
            Q_EMIT wrapMeasured();
        });
}

// Takes the real row count of a line just laid out or measured. An unchanged count returns early,
// so painting settled text leaves the scroll bars alone.
void LargeTextView::noteRows(qsizetype line, int rows)
{
    if (line >= m_rows.lineCount() || m_rows.rowsOf(line) == rows)
        return;
    const qsizetype top = firstVisibleLine();
    const int offset = firstVisibleRowOffset();
    m_rows.setRows(line, rows);
    updateScrollBars();
    // A line above the screen that turned out longer or shorter leaves the screen as it is.
    if (line < top)
        scrollToRow(m_rows.rowsBefore(top) + offset);
    m_ruler->update();
}

// False means that time ran out; lines not reached keep their estimates, and the caller arranges a
// pass for them.
bool LargeTextView::measureRowsFrom(qsizetype line, qsizetype count)
{
    // A few milliseconds at most: a paste of many lines leaves the rest to a pass.
    QElapsedTimer clock;
    clock.start();
    const WrapMetrics metrics = wrapMetrics();
    for (qsizetype at = line; at < std::min(lineCount(), line + count); ++at) {
        if (clock.elapsed() >= 4)
            return false;
        noteRows(at, metrics.rowsOf(m_text.line(at)));
    }
    return true;
}

qsizetype LargeTextView::visibleLineCount() const
{
    // Whole rows only: a height of 604 with 20-pixel rows gives (604 - 4) / 20 = 30. At least one,
    // so paging still moves in a very low window.
    return std::max(1, (viewport()->height() - topPadding) / lineHeight());
}

qsizetype LargeTextView::lineColumns(qsizetype line) const
{
    qsizetype columns = 0;
    // A tab counts in full wherever it stands, so the sum can exceed the columns the line really
    // fills.
    for (const QChar c : m_text.line(line))
        columns += c == u'\t' ? textTabColumns : 1;
    return columns;
}

// The cache owns the layout. The pointer holds until the cache is cleared or trimmed, so callers
// use it at once and do not keep it across another call.
QTextLayout *LargeTextView::layoutOf(qsizetype line)
{
    auto found = m_layouts.find(line);
    if (found != m_layouts.end())
        return found->second.get();
    const QString shown = shownLine(line);
    auto layout = std::make_unique<QTextLayout>(shown, font());
    const bool wrapped = m_wrap && shown.size() <= wrappedLineLimit;
    layout->setTextOption(lineTextOption(wrapped));
    layout->setCacheEnabled(true);
    // If the scan returns false the line is laid out without colours; colouringSettled drops such
    // layouts later.
    if (QList<TokenSpan> spans; m_colouring.scan(line, shown, spans)) {
        QList<QTextLayout::FormatRange> formats;
        formats.reserve(spans.size());
        for (const TokenSpan &span : std::as_const(spans))
            formats.append({span.start, span.length, m_theme.format(span.tokenClass)});
        layout->setFormats(formats);
    }
    const int rows = layOutRows(*layout, wrapped ? m_wrapWidth : 0, lineHeight());
    // The real count replaces an estimate at once, so the table agrees with what is drawn.
    noteRows(line, rows);
    if (m_layouts.size() > std::size_t(visibleLineCount()) + spareLayouts) {
        // Keep the lines around the screen; the far ones go first.
        const qsizetype first = firstVisibleLine();
        const qsizetype last = first + visibleLineCount();
        for (auto it = m_layouts.begin(); it != m_layouts.end();) {
            if (it->first < first - 50 || it->first > last + 50)
                it = m_layouts.erase(it);
            else
                ++it;
        }
    }
    // Added after the trimming, so a line far from the screen, such as the caret's, is not dropped
    // before its caller gets it.
    return m_layouts.emplace(line, std::move(layout)).first->second.get();
}

void LargeTextView::paintEvent(QPaintEvent *event)
{
    // Comes first because it can change the row table and the scroll position, which the lines
    // below read.
    settleWrap();
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int height = lineHeight();
    const qsizetype first = firstVisibleLine();
    // Negative when rows of the first line are scrolled off: the whole line is drawn from its own
    // top and the viewport cuts it.
    int y = topPadding - firstVisibleRowOffset() * height;
    const qsizetype caretLine = lineOf(position());
    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const qreal left = textLeft();
    const bool showCaret = m_caretShown && hasFocus();
    painter.setPen(text);
    for (qsizetype line = first; line < lineCount() && y <= area.bottom(); ++line) {
        QTextLayout *layout = layoutOf(line);
        const int rows = std::max(1, layout->lineCount());
        const int lineTop = y;
        y += rows * height;
        // y is already the line's lower edge here, so a line that ends above the exposed area is
        // passed over with its height counted.
        if (y < area.top())
            continue;
        const qsizetype start = lineStart(line);
        const qsizetype end = lineEnd(line);
        // The caret's row is banded, as in the small texts' view.
        if (line == caretLine && !hasSelection())
            painter.fillRect(
                QRect(0,
                      lineTop + TextCursorModel::rowOfColumn(*layout, position() - start) * height,
                      viewport()->width(), height),
                m_currentLineColor);
        QList<QTextLayout::FormatRange> selections;
        // A selection that begins at the very end of a line is let in too: its range is empty, and
        // just the strip for the line break is drawn.
        if (selStart < selEnd && selStart <= end && selEnd > start) {
            QTextLayout::FormatRange range;
            // Positions become columns within the line. For a selection from 95 to 130 and a line
            // from 100 to 120, the start is 0 and the length 20.
            range.start = int(std::max(selStart, start) - start);
            range.length = int(std::min(selEnd, end) - start) - range.start;
            range.format.setBackground(colours.brush(QPalette::Highlight));
            range.format.setForeground(colours.brush(QPalette::HighlightedText));
            selections.append(range);
            // A selected line break shows as a little of the highlight after the text.
            if (selEnd > end && line + 1 < lineCount()) {
                // The strip goes after the last row's text, since that is where a wrapped line
                // ends.
                const qreal after = layout->lineCount() > 0
                                        ? layout->lineAt(layout->lineCount() - 1).naturalTextWidth()
                                        : 0;
                painter.fillRect(QRectF(left + after, lineTop + (rows - 1) * height,
                                        fontMetrics().horizontalAdvance(u' '), height),
                                 colours.brush(QPalette::Highlight));
            }
        }
        layout->draw(&painter, QPointF(left, lineTop), selections);
        // Drawn after the text and its selection, so that neither covers it.
        if (showCaret && line == caretLine)
            layout->drawCursor(&painter, QPointF(left, lineTop), int(position() - start), 1);
    }
}

void LargeTextView::updateScrollBars()
{
    const qint64 rows = m_rows.total();
    const qsizetype page = visibleLineCount();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(int(page));
    // For 1000 rows and 30 visible the range ends at 970, which puts the last row at the bottom of
    // the screen.
    vertical->setRange(0, int(std::clamp<qint64>(rows - page, 0, INT_MAX)));
    QScrollBar *horizontal = horizontalScrollBar();
    // Wrapped, only lines too long to wrap scroll sideways.
    const bool sideways = !m_wrap || m_widestColumns > wrappedLineLimit;
    const Qt::ScrollBarPolicy policy = sideways ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    // Set on a change alone: another policy can resize the viewport, and resizeEvent leads back
    // here.
    if (horizontalScrollBarPolicy() != policy)
        setHorizontalScrollBarPolicy(policy);
    if (!sideways) {
        horizontal->setRange(0, 0);
        return;
    }
    // An estimate from the widest line's columns, capped at 2^28 pixels so that it fits an int.
    // ensureCaretVisible widens the range if the caret turns out to lie beyond it.
    const int width = int(std::min<qsizetype>(
        m_widestColumns * fontMetrics().horizontalAdvance(u'x') + 2 * textPadding, 1 << 28));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(fontMetrics().horizontalAdvance(u'x') * 4);
    horizontal->setRange(0, std::max(0, width - viewport()->width()));
}

void LargeTextView::layoutRuler()
{
    const int thickness = rulerWidth();
    // New margins resize the viewport, which calls resizeEvent and this method again; the
    // comparison ends that round.
    if (viewportMargins().left() != thickness)
        setViewportMargins(thickness, 0, 0, 0);
    const QRect contents = contentsRect();
    m_ruler->setGeometry(QRect(contents.left(), contents.top(), thickness, contents.height()));
    m_ruler->update();
}

int LargeTextView::rulerWidth() const
{
    return rulerThickness(rulerLabelFont(font()), lineCount());
}

void LargeTextView::setRulerBackground(const QColor &color)
{
    m_ruler->background = color;
    m_ruler->update();
}

void LargeTextView::setCurrentLineColor(const QColor &color)
{
    m_currentLineColor = color;
    viewport()->update();
}

void LargeTextView::setReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    // A read-only view takes no text, so input methods are turned off with it.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    // As the text editors do: whoever keeps a view read only hears of the change.
    QEvent change(QEvent::ReadOnlyChange);
    QCoreApplication::sendEvent(this, &change);
}

void LargeTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ruler's margin settles the viewport's width, which is compared below.
    layoutRuler();
    // Another width wraps the lines again: the screen's lines at once, the rest from
    // their lengths until the pass has measured them.
    if (m_wrap && isVisible() && wrapMetrics().width != m_wrapWidth)
        rewrap();
    else
        updateScrollBars();
}

void LargeTextView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Catches a text set while the view was hidden as well as a width that has changed since.
    if (m_wrap && (m_wrapWidth < 0 || wrapMetrics().width != m_wrapWidth))
        rewrap();
}

// The distances given are in rows, not pixels, so the view is repainted instead of having its
// picture moved.
void LargeTextView::scrollContentsBy(int, int)
{
    viewport()->update();
    m_ruler->update();
}

void LargeTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Clears all layouts, since rewrap keeps those of lines too long to wrap, and these hold
        // the old font too.
        m_layouts.clear();
        m_cursor.forgetPreferredX();
        layoutRuler();
        rewrap();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange) {
        m_ruler->update();
    }
}

void LargeTextView::select(qsizetype anchor, qsizetype position)
{
    caretMoved(m_cursor.select(anchor, position));
}

void LargeTextView::goToLine(qsizetype line)
{
    // Lines are counted from 1 here. Zero or less goes to the first line, a number past the end to
    // the last.
    const qsizetype target = lineStart(std::clamp<qsizetype>(line - 1, 0, lineCount() - 1));
    // The line goes to the top of the screen unless it is on it already.
    const qint64 row = m_rows.rowsBefore(lineOf(target));
    const qint64 top = verticalScrollBar()->value();
    if (row < top || row >= top + visibleLineCount())
        scrollToRow(row);
    moveCaret(target, false);
}

// Ignores case and does not go round the ends of the text. A forward match may start at `from`
// itself, a backward one must start before it, so repeated searches backwards move on.
std::optional<std::pair<qsizetype, qsizetype>>
LargeTextView::find(QStringView needle, qsizetype from, bool backwards) const
{
    if (needle.isEmpty())
        return std::nullopt;
    const QStringView text(m_text.text());
    qsizetype at = -1;
    if (backwards) {
        if (from <= 0)
            return std::nullopt;
        // The part searched reaches just far enough for a match to start one before `from`: with
        // 10 and a needle of 3 it is the first 12 characters, where the last possible start is 9.
        at = text.left(std::min(from, text.size()) - 1 + needle.size())
                 .lastIndexOf(needle, -1, Qt::CaseInsensitive);
        if (at >= from)
            at = -1;
    } else {
        at = text.indexOf(needle, std::clamp<qsizetype>(from, 0, text.size()), Qt::CaseInsensitive);
    }
    if (at < 0)
        return std::nullopt;
    return std::pair{at, at + needle.size()};
}

void LargeTextView::moveCaret(qsizetype position, bool extend)
{
    caretMoved(m_cursor.moveTo(position, extend));
}

// Even a caret that did not move is brought back into view and shown solid, as after an arrow key
// at the end of the text. The signal goes out for real moves alone.
void LargeTextView::caretMoved(bool moved)
{
    restartBlink();
    ensureCaretVisible();
    if (moved) {
        viewport()->update();
        m_ruler->update();
        Q_EMIT cursorPositionChanged();
    }
}

// In the viewport's coordinates; the rectangle lies outside it when the caret is scrolled away.
QRect LargeTextView::caretRect(qsizetype position)
{
    position = m_cursor.clamp(position);
    const qsizetype line = lineOf(position);
    QTextLayout *layout = layoutOf(line);
    const int column = int(position - lineStart(line));
    const int row = TextCursorModel::rowOfColumn(*layout, column);
    const qint64 onScreen = m_rows.rowsBefore(line) + row - verticalScrollBar()->value();
    const qreal x =
        layout->lineCount() > 0 ? layout->lineAt(row).cursorToX(column) + textLeft() : textLeft();
    return QRect(int(x), topPadding + int(onScreen) * lineHeight(), 1, lineHeight());
}

void LargeTextView::ensureCaretVisible()
{
    const qsizetype line = lineOf(position());
    // Made before the row is worked out, because making it can correct the row table and move the
    // scroll bar.
    QTextLayout *layout = layoutOf(line);
    const int column = int(position() - lineStart(line));
    const qint64 row = m_rows.rowsBefore(line) + TextCursorModel::rowOfColumn(*layout, column);
    const qint64 top = verticalScrollBar()->value();
    const qsizetype page = visibleLineCount();
    // Scrolls by the least that shows the caret's row: for row 50 with 30 visible the top becomes
    // 21, so that rows 21 to 50 are shown.
    if (row < top)
        scrollToRow(row);
    else if (row >= top + page)
        scrollToRow(row - page + 1);
    // Wrapped lines fit the width, so sideways scrolling is left to lines laid out as one
    // unwrapped row.
    if (layout->lineCount() != 1 || (m_wrap && lineEnd(line) - lineStart(line) <= wrappedLineLimit))
        return;
    const qreal x = layout->lineAt(0).cursorToX(column) + textPadding;
    QScrollBar *horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    // Past the left edge the caret lands a third of the way across, past the right edge two
    // thirds, so there is text to see on both sides and the next few moves need no scrolling.
    if (x < horizontal->value() + textPadding)
        horizontal->setValue(int(std::max<qreal>(0, x - width / 3)));
    else if (x > horizontal->value() + width - textPadding) {
        // The range is an estimate and may end short of the caret; setValue would then stop too
        // early.
        if (horizontal->maximum() < int(x))
            horizontal->setRange(0, int(x));
        horizontal->setValue(int(x - width * 2 / 3));
    }
}

qsizetype LargeTextView::positionAt(const QPoint &point)
{
    const int height = lineHeight();
    // Integer division rounds towards zero, so points above the first row need 1 - height added to
    // round down: 5 pixels above it with 20-pixel rows gives (-5 - 19) / 20 = -1, not 0.
    const qint64 row =
        verticalScrollBar()->value()
        + (point.y() - topPadding + (point.y() < topPadding ? 1 - height : 0)) / height;
    if (row < 0)
        return 0;
    auto [line, rowInLine] = m_rows.lineAtRow(row);
    if (row >= m_rows.total())
        return m_text.size(); // below the last row
    QTextLayout *layout = layoutOf(line);
    if (layout->lineCount() == 0)
        return lineStart(line);
    // The table may count more rows than the fresh layout has, so the row is capped to one that
    // exists.
    rowInLine = std::min(rowInLine, layout->lineCount() - 1);
    return m_cursor.positionOnRow(line, *layout, rowInLine, point.x() - textLeft());
}

// Called once m_text already holds the new text, whether from an edit, an append or an undo step.
// It leaves the signals and the caret to its callers.
void LargeTextView::changed(const TextChange &change)
{
    const qsizetype firstLine = change.firstLine;
    const qsizetype added = change.insertedLines;
    // The width grows here but does not shrink: after the widest line is deleted it stays until
    // the next setText.
    for (qsizetype line = firstLine; line <= firstLine + added; ++line)
        m_widestColumns = std::max(m_widestColumns, lineColumns(line));
    // Layouts are kept by line number, which shifts when lines come or go.
    m_layouts.clear();
    // The edited lines' rows: estimated, then measured at once when they are few. A pass
    // under way read the text before the edit: a new one follows once typing pauses.
    {
        const WrapMetrics metrics = wrapMetrics();
        std::vector<int> rows(size_t(added) + 1);
        for (qsizetype line = firstLine; line <= firstLine + added; ++line)
            rows[size_t(line - firstLine)] =
                m_wrap ? metrics.estimateOf(lineEnd(line) - lineStart(line)) : 1;
        // The first line is replaced along with the removed ones. Joining two lines removes one
        // and inserts none, so two entries give way to one.
        m_rows.splice(firstLine, change.removedLines + 1, rows);
        ++m_wrapGeneration;
        // Read before the pass is cancelled: one cut short leaves estimates elsewhere in the text,
        // so another has to follow.
        const bool wasExact = m_rowsExact && !m_wrapPass.isActive();
        m_wrapPass.cancel();
        // The measuring stands first in the condition, so the edited lines get their real rows
        // even when a pass is due anyway.
        if (m_wrap && (!measureRowsFrom(firstLine, added + 1) || !wasExact)) {
            m_rowsExact = false;
            m_wrapLater.start(250, this);
        }
    }
    m_cursor.forgetPreferredX();
    ++m_revision;
    m_colouring.textChanged(change);
    layoutRuler();
    updateScrollBars();
    viewport()->update();
    m_ruler->update();
}

void LargeTextView::edit(qsizetype from, qsizetype to, const QString &inserted, bool typed)
{
    if (m_readOnly || (from == to && inserted.isEmpty()))
        return;
    // The removed text, the anchor and the caret are noted before the replacement, which changes
    // the text they are read from.
    TextEdit step;
    step.from = from;
    step.removed = text().mid(from, to - from);
    step.inserted = inserted;
    step.anchorBefore = anchor();
    step.positionBefore = position();
    step.typed = typed;
    changed(m_text.replace(from, to - from, inserted));
    m_undo.record(std::move(step));
    // Moved after the text has changed, since the new place may lie beyond the old end.
    m_cursor.moveTo(from + inserted.size(), false);
    // Given false so that the cursor signal is sent below, after textChanged.
    caretMoved(false);
    Q_EMIT textChanged();
    Q_EMIT cursorPositionChanged();
}

void LargeTextView::insertText(const QString &text)
{
    // Marked as typed, unlike a paste or a cut, so the undo history can tell them apart.
    edit(selectionStart(), selectionEnd(), text, true);
}

// Adds at the end without an undo step and without moving the caret or the selection. It works on
// a read-only view too, which edit refuses.
void LargeTextView::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    changed(m_text.replace(m_text.size(), 0, text));
    Q_EMIT textChanged();
}

void LargeTextView::undo()
{
    if (!m_readOnly)
        replayed(m_undo.undo(m_text, m_cursor));
}

void LargeTextView::redo()
{
    if (!m_readOnly)
        replayed(m_undo.redo(m_text, m_cursor));
}

// The history has already changed the text and the cursor, so what remains is to refresh the view.
// No change means that there was no step to replay.
void LargeTextView::replayed(const std::optional<TextChange> &change)
{
    if (!change)
        return;
    changed(*change);
    caretMoved(false);
    Q_EMIT textChanged();
    Q_EMIT cursorPositionChanged();
}

void LargeTextView::copy()
{
    // Without a selection the clipboard keeps what it has.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LargeTextView::cut()
{
    if (m_readOnly || !hasSelection())
        return;
    copy();
    edit(selectionStart(), selectionEnd(), QString(), false);
}

void LargeTextView::paste()
{
    if (m_readOnly)
        return;
    QString pasted = QGuiApplication::clipboard()->text();
    if (pasted.isEmpty())
        return;
    // Pasted lines end as the file's do.
    pasted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The endings were first brought to a plain line feed; otherwise a pasted "\r\n" would become
    // "\r\r\n" in a text that uses "\r\n".
    if (m_newLine != u"\n")
        pasted.replace(QStringLiteral("\n"), m_newLine);
    edit(selectionStart(), selectionEnd(), pasted, false);
}

void LargeTextView::selectAll() { select(0, text().size()); }

QMenu *LargeTextView::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    // The small texts' view's entries, in Qt's own words for them, so that both views
    // read alike in every language.
    const auto add = [this, menu](const char *text, QKeySequence::StandardKey key,
                                  const QString &name, bool enabled, auto slot) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QKeySequence shortcut(key);
        if (!QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)
            && QGuiApplication::styleHints()->showShortcutsInContextMenus() && !shortcut.isEmpty())
            label += u'\t' + shortcut.toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(label, this, slot);
        action->setObjectName(name);
        action->setIcon(QIcon::fromTheme(name));
        action->setEnabled(enabled);
        return action;
    };
    const bool editable = !m_readOnly;
    // A read-only view offers just Copy and Select All.
    if (editable) {
        add("&Undo", QKeySequence::Undo, QStringLiteral("edit-undo"), isUndoAvailable(),
            &LargeTextView::undo);
        add("&Redo", QKeySequence::Redo, QStringLiteral("edit-redo"), isRedoAvailable(),
            &LargeTextView::redo);
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, QStringLiteral("edit-cut"), hasSelection(),
            &LargeTextView::cut);
    }
    add("&Copy", QKeySequence::Copy, QStringLiteral("edit-copy"), hasSelection(),
        &LargeTextView::copy);
    if (editable) {
        add("&Paste", QKeySequence::Paste, QStringLiteral("edit-paste"),
            !QGuiApplication::clipboard()->text().isEmpty(), &LargeTextView::paste);
        // There is no standard key given for this entry, so its shortcut is empty and the label
        // stays bare.
        add("Delete", QKeySequence::UnknownKey, QStringLiteral("edit-delete"), hasSelection(),
            [this] {
                // Asked again when chosen, since the text or its state may have changed while the
                // menu was open.
                if (!m_readOnly && hasSelection())
                    edit(selectionStart(), selectionEnd(), QString(), false);
            });
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, QStringLiteral("select-all"), !text().isEmpty(),
        &LargeTextView::selectAll);
    return menu;
}

void LargeTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Tells which keys the view claims ahead of the window's shortcuts. handleKey uses it as well, to
// decide whether printable text may be inserted.
bool LargeTextView::isKeyOfOurs(QKeyEvent *event) const
{
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::SelectAll,
        QKeySequence::Delete,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine,
        QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage,
        QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectNextLine,
        QKeySequence::SelectPreviousLine,
        QKeySequence::SelectNextPage,
        QKeySequence::SelectPreviousPage,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
    };
    for (QKeySequence::StandardKey key : keys) {
        if (event->matches(key))
            return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Shift is allowed, so Shift+Enter still breaks a line.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab)
        return !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QString text = event->text();
    // Ctrl, Meta and plain Alt mark a command and not text. Alt together with the group switch is
    // let through, because some layouts type characters that way.
    return !text.isEmpty() && text.at(0).isPrint()
           && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier))
           && (!(modifiers & Qt::AltModifier) || (modifiers & Qt::GroupSwitchModifier));
}

bool LargeTextView::event(QEvent *event)
{
    // The keys a text field answers to are not the window's shortcuts while it has
    // the focus.
    // Tab indents an editable text instead of moving the focus on.
    if (event->type() == QEvent::KeyPress && !m_readOnly) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            // Called directly, since the base class would use Tab to move the focus before
            // keyPressEvent saw it.
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isKeyOfOurs(key)) {
            // Accepting the override makes Qt deliver the key as an ordinary press instead of
            // running a shortcut.
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// One row less than a screenful, so a row of the old page stays in sight: 30 visible rows move by
// 29.
qsizetype LargeTextView::pageRows() const { return std::max<qsizetype>(1, visibleLineCount() - 1); }

// Moves, copying and selecting come before the read-only check and edits after it. False hands the
// key on to the base class.
bool LargeTextView::handleKey(QKeyEvent *event)
{
    if (const auto move = TextCursorModel::moveOfKey(*event)) {
        const auto [kind, extend] = *move;
        const bool moved = m_cursor.move(kind, extend, *this);
        // The screen moves by the same number of rows as a page, so the caret stays at about the
        // same height; caretMoved then corrects it near the ends.
        if (kind == TextMove::nextPage || kind == TextMove::previousPage) {
            QScrollBar *bar = verticalScrollBar();
            const qsizetype page = pageRows();
            bar->setValue(int(bar->value() + (kind == TextMove::nextPage ? page : -page)));
        }
        caretMoved(moved);
        return true;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return true;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return true;
    }
    if (m_readOnly)
        return false;
    if (event == QKeySequence::Cut) {
        cut();
        return true;
    }
    if (event == QKeySequence::Paste) {
        paste();
        return true;
    }
    if (event == QKeySequence::Undo) {
        undo();
        return true;
    }
    if (event == QKeySequence::Redo) {
        redo();
        return true;
    }
    if (const auto deletion = TextCursorModel::deletionOfKey(*event)) {
        edit(m_cursor.deletion(*deletion), QString(), false);
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        edit(selectionStart(), selectionEnd(), m_cursor.lineBreak(m_newLine), false);
        return true;
    }
    // An editable view gets Tab from event(), and the indent replaces a selection as typed text
    // would.
    if (event->key() == Qt::Key_Tab && plain) {
        insertText(m_indentUnit);
        return true;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && isKeyOfOurs(event)) {
        insertText(text);
        return true;
    }
    return false;
}

void LargeTextView::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void LargeTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_selectingByMouse = true;
    // Shift keeps the anchor and extends the selection to the point clicked.
    moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    // A click picks a new column, so the x kept for moves up and down no longer applies.
    m_cursor.forgetPreferredX();
}

void LargeTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selectingByMouse || !(event->buttons() & Qt::LeftButton))
        return;
    // A drag past the upper or lower edge also scrolls, because moveCaret brings the caret into
    // view.
    moveCaret(positionAt(event->position().toPoint()), true);
    m_cursor.forgetPreferredX();
}

void LargeTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_selectingByMouse = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void LargeTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto [start, end] = m_cursor.wordAt(positionAt(event->position().toPoint()));
    select(start, end);
}

void LargeTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void LargeTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The caret is drawn with the focus alone, so the timer has no work without it.
    m_blink.stop();
    viewport()->update();
}

void LargeTextView::restartBlink()
{
    m_caretShown = true;
    // The flash time covers a full cycle of on and off: 1000 ms gives 500 for each half. At zero
    // or below the caret stays on without blinking.
    const int interval = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (hasFocus() && interval > 0)
        m_blink.start(interval, this);
    else
        m_blink.stop();
    viewport()->update();
}

void LargeTextView::timerEvent(QTimerEvent *event)
{
    // These timers repeat until stopped: startWrapPass stops this one and settleWrap the next.
    if (event->timerId() == m_wrapLater.timerId()) {
        startWrapPass();
        return;
    }
    if (event->timerId() == m_rewrapSoon.timerId()) {
        settleWrap();
        return;
    }
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    const QRect caret = caretRect(position());
    // Repaints just the caret's row, so blinking does not draw the whole screen each time.
    viewport()->update(QRect(0, caret.top(), viewport()->width(), caret.height()));
}

void LargeTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_readOnly && !event->commitString().isEmpty())
        insertText(event->commitString());
    event->accept();
}

QVariant LargeTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorPosition:
        // Counted from the start of the caret's line, to match the surrounding text given below,
        // which is that line alone.
        return int(position() - lineStart(lineOf(position())));
    case Qt::ImAnchorPosition:
        return int(anchor() - lineStart(lineOf(position())));
    case Qt::ImSurroundingText: {
        return m_text.line(lineOf(position())).toString();
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace Vorel
