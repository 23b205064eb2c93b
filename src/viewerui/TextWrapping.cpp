/*
 * Lays lines out in rows and keeps count of the rows each line takes. WrapMetrics gives a line's
 * rows, either estimated from its length or measured, with a real layout only when a quick width
 * check cannot settle it. WrappedRows holds such counts and a tree of partial sums over them;
 * setRows() updates both in place, while assign() and splice() build the tree anew.
 */
#include "viewerui/TextWrapping.h"

#include <QTextLine>
#include <algorithm>
#include <cmath>

namespace Vorel {

QTextOption lineTextOption(bool wrap)
{
    QTextOption option;
    // Words go whole to the next row; a word longer than a row breaks anywhere, as in
    // the small texts' view.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(tabStop);
    return option;
}

int layOutRows(QTextLayout &layout, qreal width, int height)
{
    layout.beginLayout();
    int rows = 0;
    for (;;) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        // Without a width the row is made so wide that it does not wrap.
        row.setLineWidth(width > 0 ? width : 1e7);
        row.setPosition(QPointF(0, qreal(rows) * height));
        ++rows;
    }
    layout.endLayout();
    return std::max(1, rows);
}

QString shownLineText(QStringView line)
{
    QString shown = line.toString();
    shown.replace(u'\r', QChar(0x240D));
    return shown;
}

void WrappedRows::reset(qsizetype lines)
{
    // In the memory the counts had: fresh pages cost more than filling them.
    std::vector<int> rows = std::move(m_rows);
    // Even no lines leave one count, so there is a line to find.
    rows.assign(size_t(std::max<qsizetype>(1, lines)), 1);
    assign(std::move(rows));
}

void WrappedRows::assign(std::vector<int> rows)
{
    m_rows = std::move(rows);
    build();
}

void WrappedRows::build()
{
    // Node i, counted from 1, sums the counts ending at i, as many as its lowest set bit says.
    // Each node hands its sum to its parent, so one pass is enough: counts 2, 1, 3 give nodes 2,
    // 3, 3.
    const size_t n = m_rows.size();
    m_tree.assign(n + 1, 0);
    m_total = 0;
    for (size_t i = 1; i <= n; ++i) {
        m_tree[i] += m_rows[i - 1];
        m_total += m_rows[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
}

void WrappedRows::setRows(qsizetype line, int rows)
{
    const qint64 delta = rows - m_rows[size_t(line)];
    if (delta == 0)
        return;
    m_rows[size_t(line)] = rows;
    m_total += delta;
    // Climbs through the nodes that include this line, by the same step as build().
    for (size_t i = size_t(line) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

qint64 WrappedRows::rowsBefore(qsizetype line) const
{
    qint64 sum = 0;
    // Clearing the lowest bit goes to the sum before this one: 6, 4, then 0. A line past the end
    // gives the total.
    for (size_t i = size_t(std::clamp<qsizetype>(line, 0, lineCount())); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

std::pair<qsizetype, int> WrappedRows::lineAtRow(qint64 row) const
{
    if (m_rows.empty() || row <= 0)
        return {0, 0};
    // Rows past the end map to the last row of the last line.
    if (row >= m_total)
        return {lineCount() - 1, std::max(0, m_rows.back() - 1)};
    // Down the tree: the most lines whose rows together stay within `row`.
    size_t line = 0;
    qint64 left = row;
    size_t step = 1;
    while (step * 2 < m_tree.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        if (line + step < m_tree.size() && m_tree[line + step] <= left) {
            line += step;
            left -= m_tree[line];
        }
    }
    return {qsizetype(line), int(left)};
}

void WrappedRows::splice(qsizetype at, qsizetype removed, const std::vector<int> &inserted)
{
    const auto from = m_rows.begin() + at;
    const auto to = from + std::min<qsizetype>(removed, m_rows.end() - from);
    // An equal number of counts is overwritten in place, without moving those behind.
    if (to - from == qsizetype(inserted.size())) {
        std::copy(inserted.begin(), inserted.end(), from);
    } else {
        m_rows.erase(from, to);
        m_rows.insert(m_rows.begin() + at, inserted.begin(), inserted.end());
    }
    build();
}

int WrapMetrics::estimateOf(qsizetype length) const
{
    if (width <= 0 || length <= 0 || length > wrappedLineLimit)
        return 1;
    // 100 characters of advance 8 in a width of 300 make 2.67, so 3 rows. The upper bound keeps a
    // tiny width from overflowing the int.
    return int(std::clamp<qreal>(std::ceil(qreal(length) * asciiAdvance / width), 1, 1 << 24));
}

int WrapMetrics::rowsOf(QStringView line) const
{
    if (width <= 0 || line.size() > wrappedLineLimit)
        return 1;
    // Printable ASCII and tabs, in the widest such character, that end short of the
    // width fit on one row however the font sets them: most lines of code.
    qreal x = 0;
    bool fits = true;
    for (const QChar c : line) {
        const char16_t code = c.unicode();
        // A tab goes to the next stop, a whole one further when already on a stop: 85 and 80 both
        // become 160.
        if (code == u'\t')
            x = (std::floor(x / tabStop) + 1) * tabStop;
        else if (code >= 0x20 && code < 0x7f)
            x += asciiAdvance;
        else
            fits = false;
        if (!fits || x > width - 1) {
            fits = false;
            break;
        }
    }
    if (fits)
        return 1;
    QTextLayout layout(shownLineText(line), font);
    layout.setTextOption(lineTextOption(true));
    // Only the number of rows matters here, so any height will do.
    return layOutRows(layout, width, 1);
}

} // namespace Vorel
