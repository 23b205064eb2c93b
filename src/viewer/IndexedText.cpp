/*
 * Finds where the lines of a text start in one pass, then answers line and position lookups from
 * that sorted table without splitting the text. The starts found by the pass are handed to
 * `assign` with the same text, since nothing there checks that the two match. Each lookup relies
 * on the table holding at least one entry and rising strictly. `replace` keeps it so by patching
 * the table along with the text, and reports which line starts went and came.
 */
#include "viewer/IndexedText.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Vorel {

TextLineIndex TextLineIndex::of(QStringView text)
{
    TextLineIndex index;
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    index.starts.reserve(size / 32 + 1);
    qsizetype lineStart = 0;
    qsizetype tabs = 0;
    const auto endLine = [&](qsizetype newLine) {
        // A tab is already one character of the length, so it adds only seven more: "a\tb" is 3 +
        // 7 = 10 columns.
        index.widestColumns =
            std::max(index.widestColumns, newLine - lineStart + tabs * (textTabColumns - 1));
        if (newLine > lineStart && data[newLine - 1] == u'\r')
            index.endsLinesWithCrLf = true;
        index.starts.append(newLine + 1);
        lineStart = newLine + 1;
        tabs = 0;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight characters at a time: most runs of eight hold neither a line feed nor a tab.
    const __m128i lineFeeds = _mm_set1_epi16(u'\n');
    const __m128i tabStops = _mm_set1_epi16(u'\t');
    for (; i + 8 <= size; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        if (_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi16(eight, lineFeeds), _mm_cmpeq_epi16(eight, tabStops)))
            == 0)
            continue;
        // The block is walked in order, so that each tab counts towards the line it stands in.
        for (qsizetype k = i; k < i + 8; ++k) {
            if (data[k] == u'\n')
                endLine(k);
            else if (data[k] == u'\t')
                ++tabs;
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == u'\n')
            endLine(i);
        else if (data[i] == u'\t')
            ++tabs;
    }
    // The last line has no line feed to close it, so its width is taken here.
    index.widestColumns =
        std::max(index.widestColumns, size - lineStart + tabs * (textTabColumns - 1));
    index.starts.squeeze();
    return index;
}

void IndexedText::assign(QString text, QList<qsizetype> starts)
{
    m_text = std::move(text);
    m_starts = std::move(starts);
    // Keeps one line even for an empty table; the clamps below need an upper bound of at least 0.
    if (m_starts.isEmpty())
        m_starts.append(0);
}

qsizetype IndexedText::lineStart(qsizetype line) const
{
    return m_starts.at(std::clamp<qsizetype>(line, 0, m_starts.size() - 1));
}

qsizetype IndexedText::lineEnd(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_starts.size() - 1);
    if (line + 1 >= m_starts.size())
        return m_text.size();
    qsizetype end = m_starts.at(line + 1) - 1;
    if (end > m_starts.at(line) && m_text.at(end - 1) == u'\r')
        --end;
    return end;
}

qsizetype IndexedText::lineOf(qsizetype position) const
{
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), position);
    return std::max<qsizetype>(0, (after - m_starts.cbegin()) - 1);
}

QStringView IndexedText::line(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    return QStringView(m_text).mid(start, lineEnd(line) - start);
}

TextChange IndexedText::replace(qsizetype from, qsizetype length, const QString &inserted)
{
    TextChange change;
    change.from = from;
    change.removed = length;
    change.inserted = inserted.size();
    change.firstLine = lineOf(from);
    // The line starts inside what goes are gone; those after it move by the difference.
    auto begin = std::upper_bound(m_starts.begin(), m_starts.end(), from);
    // A start at `from` stays, as its line feed lies before the edit; one at `from + length` goes,
    // as its line feed is removed.
    auto end = std::upper_bound(begin, m_starts.end(), from + length);
    const qsizetype delta = inserted.size() - length;
    // Kept as an index because the erase and insert below invalidate iterators.
    const qsizetype at = begin - m_starts.begin();
    change.removedLines = end - begin;
    m_starts.erase(begin, end);
    for (auto it = m_starts.begin() + at; it != m_starts.end(); ++it)
        *it += delta;
    QList<qsizetype> added;
    for (qsizetype i = inserted.indexOf(u'\n'); i >= 0; i = inserted.indexOf(u'\n', i + 1))
        added.append(from + i + 1);
    // Makes room with zeros that the copy overwrites. The new starts lie past `from` and no
    // further than the end of the inserted text, and the shifted ones lie beyond that, so the
    // table stays sorted.
    if (!added.isEmpty())
        m_starts.insert(at, added.size(), 0);
    std::copy(added.cbegin(), added.cend(), m_starts.begin() + at);
    change.insertedLines = added.size();
    m_text.replace(from, length, inserted);
    return change;
}

} // namespace Vorel
