#include "remote/RemoteListingParser.h"

#include "model/ListingDateParser.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Unicode-aware classes, so \w, \d and \s read a line as they would in ICU; PCRE2's
// own are ASCII-only.
const QRegularExpression &listingLineExpression()
{
    static const QRegularExpression expression(
        u"^([dlbcps-])[rwxsStT-]{9}\\S*\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\w{3})\\s+"
        u"(\\d{1,2})\\s+(\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

bool isLineTerminator(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029)
           || c == QChar(0x0b) || c == QChar(0x0c);
}

// Dates already read in this listing. Reading one converts local time, which asks the
// time-zone database each time; a folder's items share few distinct dates.
using DateCache = QHash<QString, std::optional<QDateTime>>;

std::optional<RemoteEntry>
parseLine(const QString &line, const QString &folder, const QDateTime &now, DateCache *dates)
{
    // A line terminator ends the line for "$", and "." matches none: a trailing one
    // (a CR before the LF) is not part of the name, and a name holding one is no line
    // this listing can carry.
    QString text = line;
    if (!text.isEmpty() && isLineTerminator(text.back()))
        text.chop(1);
    const QRegularExpressionMatch match = listingLineExpression().match(text);
    if (!match.hasMatch())
        return std::nullopt;

    QString name = match.captured(6);
    if (std::any_of(name.cbegin(), name.cend(), isLineTerminator))
        return std::nullopt;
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
    const QString type = match.captured(1);
    entry.isFolder = type == u"d"_s;
    entry.isLink = type == u"l"_s;
    bool fits = false;
    const qint64 size = match.captured(2).toLongLong(&fits);
    entry.size = fits ? size : 0;
    if (!dates) {
        entry.modified =
            parseListingDate(match.captured(3), match.captured(4), match.captured(5), now);
        return entry;
    }
    const QString key = match.captured(3) + u' ' + match.captured(4) + u' ' + match.captured(5);
    auto cached = dates->constFind(key);
    if (cached == dates->constEnd()) {
        cached = dates->insert(
            key, parseListingDate(match.captured(3), match.captured(4), match.captured(5), now));
    }
    entry.modified = *cached;
    return entry;
}

} // namespace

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
        if (auto entry = parseLine(line.toString(), folder, now, &dates))
            entries.append(std::move(*entry));
    }
    return entries;
}

} // namespace Vorel
