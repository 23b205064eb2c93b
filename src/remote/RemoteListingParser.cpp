#include "remote/RemoteListingParser.h"

#include "model/ListingDateParser.h"
#include "platform/AsciiText.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

bool isLineTerminator(char32_t c)
{
    return c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0x0b
           || c == 0x0c;
}

// Blanks as a Unicode-aware pattern's \s sees them: separators, and the horizontal
// and vertical spaces of the control range and beyond.
bool isBlank(char32_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    if (c == 0x85 || c == 0x180e)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isDigit(char32_t c)
{
    return c < 0x80 ? isAsciiDigit(c) : QChar::category(c) == QChar::Number_DecimalDigit;
}

// Letters, numbers of any kind and the underscore.
bool isWordCharacter(char32_t c)
{
    if (c < 0x80)
        return isAsciiLetterOrDigit(c) || c == u'_';
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Reads a line code point by code point; a lone surrogate stands for itself.
class LineReader
{
public:
    explicit LineReader(QStringView line)
        : m_line(line)
    {
    }

    qsizetype position() const { return m_at; }
    bool atEnd() const { return m_at >= m_line.size(); }
    // The code point at the position, and how many units it takes.
    char32_t peek(qsizetype *units = nullptr) const
    {
        const QChar c = m_line[m_at];
        if (c.isHighSurrogate() && m_at + 1 < m_line.size() && m_line[m_at + 1].isLowSurrogate()) {
            if (units)
                *units = 2;
            return QChar::surrogateToUcs4(c, m_line[m_at + 1]);
        }
        if (units)
            *units = 1;
        return c.unicode();
    }
    // Steps over one code point that passes `test`.
    template <typename Test> bool take(Test test)
    {
        if (atEnd())
            return false;
        qsizetype units = 1;
        if (!test(peek(&units)))
            return false;
        m_at += units;
        return true;
    }
    // Steps over every code point that passes `test`; how many there were.
    template <typename Test> int takeAll(Test test)
    {
        int count = 0;
        while (take(test))
            ++count;
        return count;
    }
    void skipUnits(qsizetype units) { m_at += units; }
    QStringView since(qsizetype start) const { return m_line.mid(start, m_at - start); }
    QStringView rest() const { return m_line.mid(m_at); }

private:
    QStringView m_line;
    qsizetype m_at = 0;
};

bool isNotBlank(char32_t c) { return !isBlank(c); }

// One field of non-blank code points and the blanks after it.
bool takeField(LineReader &reader)
{
    return reader.takeAll(isNotBlank) > 0 && reader.takeAll(isBlank) > 0;
}

// "1:23", "12:34" or "2024", followed by a blank.
bool takeTimeOrYear(LineReader &reader)
{
    LineReader probe(reader.rest());
    const int leading = probe.takeAll(isDigit);
    bool matched = false;
    if (leading >= 1 && leading <= 2 && probe.take([](char32_t c) { return c == u':'; }))
        matched = probe.take(isDigit) && probe.take(isDigit);
    else
        matched = leading == 4;
    if (!matched || probe.atEnd() || !isBlank(probe.peek()))
        return false;
    reader.skipUnits(probe.position());
    return true;
}

// Dates already read in this listing. Reading one converts local time, which asks the
// time-zone database each time; a folder's items share few distinct dates. Keys point
// into the listing's text, which outlives the cache.
using DateCache = QHash<QStringView, std::optional<QDateTime>>;

std::optional<RemoteEntry>
parseLine(QStringView line, const QString &folder, const QDateTime &now, DateCache *dates)
{
    // A trailing line terminator (a CR before the LF) is not part of the name.
    QStringView text = line;
    if (!text.isEmpty() && isLineTerminator(text.back().unicode()))
        text.chop(1);
    const std::optional<ListingLineFields> fields = scanListingLine(text);
    if (!fields)
        return std::nullopt;

    // A name holding a line break is no line this listing can carry.
    if (std::any_of(fields->name.cbegin(), fields->name.cend(),
                    [](QChar c) { return isLineTerminator(c.unicode()); }))
        return std::nullopt;
    QString name = fields->name.toString();
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (name.startsWith(prefix))
        name.remove(0, prefix.size());
    if (name.startsWith(u'/')) {
        QString trimmed = name;
        while (trimmed.endsWith(u'/'))
            trimmed.chop(1);
        name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    }
    // A name still holding a "/" (a listed "/dir/../x" leaves "../x") would reach
    // outside the folder through every path built from it.
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(u'/'))
        return std::nullopt;

    RemoteEntry entry;
    entry.name = name;
    entry.path = prefix + name;
    entry.isFolder = fields->type == u"d";
    entry.isLink = fields->type == u"l";
    bool fits = false;
    const qint64 size = fields->size.toLongLong(&fits);
    entry.size = fits ? size : 0;
    const auto readDate = [&] {
        return parseListingDate(fields->month.toString(), fields->day.toString(),
                                fields->timeOrYear.toString(), now);
    };
    if (!dates) {
        entry.modified = readDate();
        return entry;
    }
    // The three parts and the blanks between them, as written.
    const QStringView key(fields->month.data(),
                          fields->timeOrYear.data() + fields->timeOrYear.size());
    auto cached = dates->constFind(key);
    if (cached == dates->constEnd())
        cached = dates->insert(key, readDate());
    entry.modified = *cached;
    return entry;
}

} // namespace

std::optional<ListingLineFields> scanListingLine(QStringView line)
{
    // Every field but the name is a run of non-blanks between runs of blanks, so the
    // line reads from left to right without going back.
    LineReader reader(line);
    ListingLineFields fields;
    qsizetype start = reader.position();
    if (!reader.take([](char32_t c) {
            return c == u'd' || c == u'l' || c == u'b' || c == u'c' || c == u'p' || c == u's'
                   || c == u'-';
        }))
        return std::nullopt;
    fields.type = reader.since(start);
    for (int i = 0; i < 9; ++i) {
        if (!reader.take([](char32_t c) {
                return c == u'r' || c == u'w' || c == u'x' || c == u's' || c == u'S' || c == u't'
                       || c == u'T' || c == u'-';
            }))
            return std::nullopt;
    }
    reader.takeAll(isNotBlank); // an ACL's "+" or an attribute's "@"
    if (reader.takeAll(isBlank) == 0)
        return std::nullopt;
    // Links, owner and group.
    for (int i = 0; i < 3; ++i) {
        if (!takeField(reader))
            return std::nullopt;
    }
    start = reader.position();
    if (reader.takeAll(isDigit) == 0)
        return std::nullopt;
    fields.size = reader.since(start);
    if (reader.takeAll(isBlank) == 0)
        return std::nullopt;
    start = reader.position();
    if (reader.takeAll(isWordCharacter) != 3)
        return std::nullopt;
    fields.month = reader.since(start);
    if (reader.takeAll(isBlank) == 0)
        return std::nullopt;
    start = reader.position();
    const int dayDigits = reader.takeAll(isDigit);
    if (dayDigits < 1 || dayDigits > 2)
        return std::nullopt;
    fields.day = reader.since(start);
    if (reader.takeAll(isBlank) == 0)
        return std::nullopt;
    start = reader.position();
    if (!takeTimeOrYear(reader))
        return std::nullopt;
    fields.timeOrYear = reader.since(start);
    reader.take(isBlank); // exactly one: the name may start with blanks of its own
    // The name runs to the end of the line, or to an LF that ends it.
    start = reader.position();
    reader.takeAll([](char32_t c) { return c != u'\n'; });
    fields.name = reader.since(start);
    if (fields.name.isEmpty())
        return std::nullopt;
    const QStringView rest = reader.rest();
    if (!rest.isEmpty() && rest != u"\n")
        return std::nullopt;
    return fields;
}

std::optional<RemoteEntry>
parseRemoteListingLine(const QString &line, const QString &folder, const QDateTime &now)
{
    return parseLine(line, folder, now, nullptr);
}

QList<RemoteEntry>
parseRemoteListing(const QString &text, const QString &folder, const QDateTime &now)
{
    QList<RemoteEntry> entries;
    DateCache dates;
    for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        if (auto entry = parseLine(line, folder, now, &dates))
            entries.append(std::move(*entry));
    }
    return entries;
}

} // namespace Vorel
