#pragma once

#include <QFont>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QTextOption>
#include <utility>
#include <vector>

namespace Vorel {

// The tab stop of the small texts' view, so that both show a file alike.
inline constexpr qreal tabStop = 80;
// Longer lines are not wrapped: laying out one in rows takes time that grows with the
// square of its length (a minified file's single line would hold the window for
// minutes). They show on one row and scroll sideways.
inline constexpr qsizetype wrappedLineLimit = 20'000;
// The text option of a line laid out wrapped or on one row.
QTextOption lineTextOption(bool wrap);
// Lays out `layout` in rows of `width` (0: one row however long), each `height` below
// the one before. Returns how many rows it took.
int layOutRows(QTextLayout &layout, qreal width, int height);
// A line's text as it is shown: a carriage return that ends no line shows, one
// character for one.
QString shownLineText(QStringView line);

// How many screen rows each line of a text takes, with the sums that map a row to its
// line and back in logarithmic time (a Fenwick tree over the counts).
class WrappedRows
{
public:
    // Every line one row.
    void reset(qsizetype lines);
    // Takes `rows` as the counts, one a line.
    void assign(std::vector<int> rows);
    // The counts, leaving none: their memory for the next ones.
    std::vector<int> take() { return std::move(m_rows); }
    qsizetype lineCount() const { return qsizetype(m_rows.size()); }
    int rowsOf(qsizetype line) const { return m_rows[size_t(line)]; }
    void setRows(qsizetype line, int rows);
    // The rows of the lines before `line`.
    qint64 rowsBefore(qsizetype line) const;
    qint64 total() const { return m_total; }
    // The line that holds `row`, and the row within it.
    std::pair<qsizetype, int> lineAtRow(qint64 row) const;
    // Replaces `removed` counts from `at` on by `inserted`.
    void splice(qsizetype at, qsizetype removed, const std::vector<int> &inserted);

private:
    void build();
    std::vector<int> m_rows;
    // Sums of counts: at most one row a character, so they fit the counts' type.
    std::vector<int> m_tree;
    qint64 m_total = 0;
};

// What a wrapped line's rows depend on: the font, the width they fill, and the widest
// advance of a printable ASCII character, which lets a short line be known to fit
// without laying it out.
struct WrapMetrics
{
    QFont font;
    qreal width = 0;
    qreal asciiAdvance = 0;

    // The rows `shown` (a line as it is laid out) takes.
    int rowsOf(QStringView shown) const;
    // An estimate from the line's length alone, for lines not measured yet.
    int estimateOf(qsizetype length) const;
};

} // namespace Vorel
