/*
 * Reads delimited text into records and writes records back as text. parseCSV() moves a
 * ClusterScanner over the input, copies runs of plain ASCII in one go and decides on quotes,
 * separators and line breaks cluster by cluster. Text gathers in a record's open field until
 * endField() closes it, so a record is a single string plus the offsets where its fields end.
 * writeCSV() walks those fields and quotes the ones that could be misread.
 */
#include "viewer/CsvFormat.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <optional>

namespace Vorel {

CsvRecord::CsvRecord(const QStringList &fields)
{
    for (const QString &field : fields)
        append(field);
}

QStringView CsvRecord::fieldView(int index) const
{
    // A field runs from the previous field's end to its own. The fields "ab", "" and "c" are
    // stored as "abc" with ends 2, 2, 3, so field 1 spans 2 to 2 and is empty. The index must be
    // below size().
    const int start = index == 0 ? 0 : m_ends[std::size_t(index) - 1];
    return QStringView(m_text).mid(start, m_ends[std::size_t(index)] - start);
}

QString CsvRecord::field(int index) const { return fieldView(index).toString(); }

void CsvRecord::append(QStringView field)
{
    m_text.append(field);
    m_ends.push_back(int(m_text.size()));
}

void CsvRecord::setField(int index, const QString &value)
{
    // Missing fields are created first, so the index may lie past the end.
    padTo(index + 1);
    const int start = index == 0 ? 0 : m_ends[std::size_t(index) - 1];
    const int oldLength = m_ends[std::size_t(index)] - start;
    m_text.replace(start, oldLength, value);
    const int delta = int(value.size()) - oldLength;
    // This field's end and those after it shift by the change in length. With ends 2, 2, 3,
    // replacing "ab" by "xyz" gives 3, 3, 4.
    for (std::size_t i = std::size_t(index); i < m_ends.size(); ++i)
        m_ends[i] += delta;
}

void CsvRecord::padTo(int count)
{
    // A record that already has enough fields is left alone; this never shortens one.
    while (size() < count)
        m_ends.push_back(int(m_text.size()));
}

QStringList CsvRecord::toStringList() const
{
    QStringList fields;
    fields.reserve(size());
    for (int i = 0; i < size(); ++i)
        fields.append(field(i));
    return fields;
}

QChar csvDelimiter(const QUrl &url, QStringView sample)
{
    if (QFileInfo(url.path()).suffix().compare(QLatin1String("tsv"), Qt::CaseInsensitive) == 0)
        return QLatin1Char('\t');
    const qsizetype commas = sample.count(QLatin1Char(','));
    const qsizetype semicolons = sample.count(QLatin1Char(';'));
    // A tie, including a sample with neither character, gives a comma.
    return commas < semicolons ? QLatin1Char(';') : QLatin1Char(',');
}

namespace {

// Walks the text one extended grapheme cluster at a time. Pure ASCII pairs other
// than CR LF always break between them, so only text near other characters asks
// the boundary finder.
class ClusterScanner
{
public:
    explicit ClusterScanner(QStringView text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_position >= m_text.size(); }
    qsizetype position() const { return m_position; }

    // The next cluster's length from the current position.
    qsizetype nextLength()
    {
        // Reads the character at the current position, so callers check atEnd() first.
        const qsizetype n = m_text.size();
        const qsizetype i = m_position;
        const char16_t c = m_text[i].unicode();
        if (c < 0x80) {
            if (i + 1 >= n)
                return 1;
            const char16_t next = m_text[i + 1].unicode();
            if (next < 0x80)
                return c == u'\r' && next == u'\n' ? 2 : 1;
            // Controls never join what follows them.
            if (c == u'\r' || c == u'\n')
                return 1;
        }
        // The finder is made on first need, so text that is ASCII throughout never pays for one.
        if (!m_finder) {
            m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text.data(), int(m_text.size()));
        }
        // The scanner also moves without the finder, so its position is set afresh each time.
        m_finder->setPosition(int(i));
        const qsizetype end = m_finder->toNextBoundary();
        // A length of at least 1 keeps the parsing loop moving even when no further boundary is
        // found.
        return end > i ? end - i : 1;
    }

    void advance(qsizetype length) { m_position += length; }

private:
    QStringView m_text;
    qsizetype m_position = 0;
    std::optional<QTextBoundaryFinder> m_finder;
};

bool isLineBreakCluster(QStringView cluster)
{
    return cluster == u"\n" || cluster == u"\r\n" || cluster == u"\r";
}

} // namespace

CsvRecords parseCSV(QStringView text, QChar separator, qsizetype maximumRecords)
{
    CsvRecords records;
    if (maximumRecords < 1)
        return records;
    const QChar quote = QLatin1Char('"');
    const char16_t separatorUnit = separator.unicode();
    const qsizetype n = text.size();
    CsvRecord record;
    bool inQuotes = false;
    ClusterScanner scanner(text);

    auto endRecord = [&] {
        // The open field is closed even when empty, so a blank line becomes a record with one
        // empty field.
        record.endField();
        records.append(std::move(record));
        record = CsvRecord();
        record.reserveLike(records.last());
    };

    while (!scanner.atEnd()) {
        // Fast path: a run of characters that are plain text in the current state is
        // copied at once. A run stops short of a character that is not ASCII, since
        // that character may join the one before it into a single character.
        const qsizetype start = scanner.position();
        qsizetype end = start;
        if (inQuotes) {
            while (end < n && text[end].unicode() != u'"' && text[end].unicode() < 0x80)
                ++end;
        } else {
            while (end < n) {
                const char16_t c = text[end].unicode();
                if (c >= 0x80 || c == separatorUnit || c == u'"' || c == u'\r' || c == u'\n')
                    break;
                ++end;
            }
        }
        // Gives back the last ASCII character, which the next one may combine with. For "abe"
        // followed by a combining accent, "ab" is copied here and "e" with its accent goes through
        // the cluster path. A run of one character shrinks to nothing and takes that path too.
        if (end < n && end > start && text[end].unicode() >= 0x80)
            --end;
        if (end > start) {
            record.appendToOpenField(text.mid(start, end - start));
            scanner.advance(end - start);
            continue;
        }

        const qsizetype length = scanner.nextLength();
        const QStringView cluster = text.mid(scanner.position(), length);
        scanner.advance(length);
        const bool isQuote = length == 1 && cluster[0] == quote;
        if (inQuotes) {
            if (!isQuote) {
                record.appendToOpenField(cluster);
                continue;
            }
            if (scanner.atEnd()) {
                inQuotes = false;
                continue;
            }
            // Looks ahead without advancing. Two quotes in a row inside a quoted field stand for
            // one, so the second is consumed here; any other cluster stays for the next round.
            const qsizetype nextLength = scanner.nextLength();
            const QStringView next = text.mid(scanner.position(), nextLength);
            if (nextLength == 1 && next[0] == quote) {
                record.appendToOpenField(QStringView(&quote, 1));
                scanner.advance(1);
                continue;
            }
            // The closing quote: what follows is read outside quotes.
            inQuotes = false;
            continue;
        }
        // A quote opens quoting only while the field has no text yet; in 5"x the quote is ordinary
        // text.
        if (isQuote && record.openFieldIsEmpty()) {
            inQuotes = true;
        } else if (length == 1 && cluster[0] == separator) {
            record.endField();
        } else if (isLineBreakCluster(cluster)) {
            endRecord();
            if (records.size() >= maximumRecords)
                return records;
        } else {
            record.appendToOpenField(cluster);
        }
    }
    // Ends a last record that has no line break. "a\n" gives one record, since nothing is open
    // after the break, while "a," gives one with the fields "a" and "".
    if (!record.openFieldIsEmpty() || !record.isEmpty())
        endRecord();
    return records;
}

namespace {

bool needsQuotes(QStringView field, QChar separator)
{
    for (const QChar c : field) {
        // This set is wider than the LF, CR and CR LF that parseCSV() ends a record on.
        const char16_t u = c.unicode();
        if (c == separator || u == u'"' || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028
            || u == 0x2029)
            return true;
    }
    return false;
}

} // namespace

QString writeCSV(const CsvRecords &records, QChar separator, const QString &lineEnding)
{
    QString out;
    // No records still yields one line ending, not empty text.
    if (records.isEmpty())
        return lineEnding;
    for (const CsvRecord &record : records) {
        for (int i = 0; i < record.size(); ++i) {
            if (i > 0)
                out.append(separator);
            const QStringView field = record.fieldView(i);
            if (needsQuotes(field, separator)) {
                out.append(QLatin1Char('"'));
                for (const QChar c : field) {
                    if (c == QLatin1Char('"'))
                        out.append(QLatin1Char('"'));
                    out.append(c);
                }
                out.append(QLatin1Char('"'));
            } else {
                out.append(field);
            }
        }
        out.append(lineEnding);
    }
    return out;
}

} // namespace Vorel
