#include "viewer/JsonFormatting.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>

namespace Vorel {

namespace {

// Walks a string by extended grapheme clusters. A run of ASCII is split without
// asking the boundary finder: an ASCII character followed by another ASCII
// character (or the end) is a cluster on its own. CR LF is the one ASCII pair that
// forms a single cluster; it is whitespace either way, so splitting it changes
// nothing in the output.
class Clusters
{
public:
    explicit Clusters(const QString &text)
        : m_text(text)
        , m_data(text.constData())
        , m_size(text.size())
    {
    }

    qsizetype size() const { return m_size; }

    // The end of the cluster starting at `i`.
    qsizetype next(qsizetype i)
    {
        if (m_data[i].unicode() < 0x80 && (i + 1 == m_size || m_data[i + 1].unicode() < 0x80))
            return i + 1;
        if (!m_finder)
            m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text);
        m_finder->setPosition(i);
        const qsizetype end = m_finder->toNextBoundary();
        return end < 0 ? m_size : end;
    }

    // The cluster at `i` is exactly the ASCII character `c`.
    bool is(qsizetype i, qsizetype end, char16_t c) const
    {
        return end == i + 1 && m_data[i].unicode() == c;
    }

    // White_Space of the cluster's first scalar; QChar::isSpace covers exactly
    // that property (Zs, Zl, Zp, TAB to CR and NEL).
    bool isWhitespace(qsizetype i) const
    {
        const QChar c = m_data[i];
        if (c.isHighSurrogate() && i + 1 < m_size && m_data[i + 1].isLowSurrogate())
            return QChar::isSpace(QChar::surrogateToUcs4(c, m_data[i + 1]));
        return c.isSpace();
    }

private:
    const QString &m_text;
    const QChar *m_data;
    qsizetype m_size;
    std::optional<QTextBoundaryFinder> m_finder;
};

// The cluster at `i` (ending at `end`) is one of the characters that end a scalar.
bool isStructural(const QString &text, qsizetype i, qsizetype end)
{
    if (end != i + 1)
        return false;
    switch (text[i].unicode()) {
    case u',':
    case u':':
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u'"':
        return true;
    default:
        return false;
    }
}

// Where the walk writes: the formatted text, or only its length.
class TextSink
{
public:
    explicit TextSink(qsizetype expected) { m_out.reserve(expected); }
    void append(QChar c) { m_out += c; }
    void append(QStringView text) { m_out.append(text); }
    void breakLine(qsizetype depth)
    {
        m_out += QLatin1Char('\n');
        m_out.resize(m_out.size() + depth * 2, QLatin1Char(' '));
    }
    bool isFull() const { return false; }
    QString take() { return std::move(m_out); }

private:
    QString m_out;
};

// Counts the formatted length, stopping once it passes `limit`: the indentation grows
// with the depth, so a file of nothing but openers would format to the square of its
// length (50 KB of "[" to five billion characters).
class LengthSink
{
public:
    explicit LengthSink(qsizetype limit)
        : m_limit(limit)
    {
    }
    void append(QChar) { ++m_length; }
    void append(QStringView text) { m_length += text.size(); }
    void breakLine(qsizetype depth) { m_length += 1 + depth * 2; }
    bool isFull() const { return m_length > m_limit; }

private:
    qsizetype m_limit;
    qsizetype m_length = 0;
};

template <typename Sink> void format(const QString &text, Sink &out)
{
    Clusters clusters(text);
    const qsizetype n = clusters.size();
    qsizetype depth = 0;
    qsizetype i = 0;
    while (i < n && !out.isFull()) {
        const qsizetype end = clusters.next(i);
        if (clusters.is(i, end, u'{') || clusters.is(i, end, u'[')) {
            const char16_t closer = text[i] == u'{' ? u'}' : u']';
            out.append(text[i]);
            qsizetype j = end;
            qsizetype after = j;
            while (j < n) {
                after = clusters.next(j);
                if (!clusters.isWhitespace(j))
                    break;
                j = after;
            }
            if (j < n && clusters.is(j, after, closer)) {
                out.append(QChar(closer)); // empty container stays on one line
                i = after;
            } else {
                ++depth;
                out.breakLine(depth);
                i = end;
            }
        } else if (clusters.is(i, end, u'}') || clusters.is(i, end, u']')) {
            depth = std::max<qsizetype>(depth - 1, 0);
            out.breakLine(depth);
            out.append(text[i]);
            i = end;
        } else if (clusters.is(i, end, u',')) {
            out.append(QChar(u','));
            out.breakLine(depth);
            i = end;
        } else if (clusters.is(i, end, u':')) {
            out.append(QStringView(u": "));
            i = end;
        } else if (clusters.is(i, end, u'"')) {
            qsizetype j = end;
            qsizetype stop = n; // an unclosed string runs to the end
            while (j < n) {
                const qsizetype e = clusters.next(j);
                if (clusters.is(j, e, u'\\')) {
                    j = e < n ? clusters.next(e) : e;
                    continue;
                }
                if (clusters.is(j, e, u'"')) {
                    stop = e;
                    break;
                }
                j = e;
            }
            out.append(QStringView(text).sliced(i, stop - i));
            i = stop;
        } else if (clusters.isWhitespace(i)) {
            i = end;
        } else {
            qsizetype j = end;
            while (j < n) {
                const qsizetype e = clusters.next(j);
                if (clusters.isWhitespace(j) || isStructural(text, j, e))
                    break;
                j = e;
            }
            out.append(QStringView(text).sliced(i, j - i));
            i = j;
        }
    }
}

} // namespace

qsizetype formattedJSONLimit(qsizetype inputLength)
{
    // Four times the input is more than any real file's indentation needs; small files
    // get room for deep nesting, since their formatted text is small whatever it is.
    constexpr qsizetype smallFile = qsizetype(1) << 20;
    constexpr qsizetype most = qsizetype(64) << 20;
    return std::min(std::max(inputLength * 4, smallFile), most);
}

QString prettyPrintJSON(const QString &text)
{
    LengthSink length(formattedJSONLimit(text.size()));
    format(text, length);
    if (length.isFull())
        return text;
    TextSink out(text.size() + text.size() / 2);
    format(text, out);
    return out.take();
}

} // namespace Vorel
