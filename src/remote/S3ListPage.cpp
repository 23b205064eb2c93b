/*
 * Turns the XML body of a bucket listing into objects, folder prefixes and a continuation token,
 * and checks names and key paths before they are used as entries or local files. parseListPage
 * lets S3XMLReader split the body into elements, then passes each object's size and date text to
 * readSize and parseS3Date. A size or date that does not read costs that value, not the object. No
 * state is kept between calls, and the name checks stand apart from the parsing.
 */
#include "remote/S3ListPage.h"

#include "remote/S3XMLReader.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Takes exactly `count` ASCII digits from `at` on. `*out` is written only on success, so a caller
// must not read it after false.
bool readDigits(QStringView text, qsizetype at, qsizetype count, int *out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

// A signed decimal: optional "+" or "-", then digits only, within range.
std::optional<qint64> readSize(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-')
        ++i;
    // A sign alone is no number.
    if (i == text.size())
        return std::nullopt;
    // Checked digit by digit because toLongLong would also accept spaces around the number.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // A "+" is cut off first and a "-" is left in: "+12" gives 12, "-12" gives -12. A number
    // beyond qint64 clears `ok` and gives nothing.
    const qint64 value = QStringView(text).mid(text[0] == u'+' ? 1 : 0).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

std::optional<QDateTime> parseS3Date(QStringView text)
{
    int year, month, day, hour, minute, second;
    // The length test comes first: it keeps the fixed indexes here, and text[19] below, inside the
    // text.
    if (text.size() < 20 || !readDigits(text, 0, 4, &year) || text[4] != u'-'
        || !readDigits(text, 5, 2, &month) || text[7] != u'-' || !readDigits(text, 8, 2, &day)
        || text[10] != u'T' || !readDigits(text, 11, 2, &hour) || text[13] != u':'
        || !readDigits(text, 14, 2, &minute) || text[16] != u':'
        || !readDigits(text, 17, 2, &second))
        return std::nullopt;
    qsizetype at = 19;
    int millis = 0;
    if (text[at] == u'.') {
        ++at;
        const qsizetype start = at;
        // Each digit counts a tenth of the one before, and from the fourth on the scale is 0:
        // ".1234" gives 100 + 20 + 3 = 123, cut off and not rounded.
        int scale = 100;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            millis += (text[at].unicode() - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    // A fraction may have run to the end of the text, so the bound is tested before the character
    // is read.
    if (at < text.size() && text[at] == u'Z' && at + 1 == text.size()) {
        offsetSeconds = 0;
    } else if (at + 6 == text.size() && (text[at] == u'+' || text[at] == u'-')
               && text[at + 3] == u':') {
        int oh, om;
        if (!readDigits(text, at + 1, 2, &oh) || !readDigits(text, at + 4, 2, &om) || oh > 23
            || om > 59)
            return std::nullopt;
        // "+02:00" gives 7200 and "-05:30" gives -19800; toUTC below then turns 12:00+02:00 into
        // 10:00.
        offsetSeconds = (oh * 3600 + om * 60) * (text[at] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    // Digits in the right places can still name no real moment, such as February 30 or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result(date, time, Qt::OffsetFromUTC, offsetSeconds);
    return result.toUTC();
}

bool isPlainEntryName(const QString &name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/')
           && !name.contains(QChar(0));
}

std::optional<QStringList> keyPathComponents(const QString &relative)
{
    if (relative.contains(QChar(0)))
        return std::nullopt;
    QStringList components;
    for (const QString &part : relative.split(u'/')) {
        if (part.isEmpty())
            continue;
        // The whole key is refused, not just this component: "a/../b" gives nothing, neither "b"
        // nor "a/b".
        if (part == u"."_s || part == u".."_s)
            return std::nullopt;
        components.append(part);
    }
    return components;
}

S3ListPage parseListPage(const QByteArray &body)
{
    const S3XMLReader reader(body);
    S3ListPage page;
    for (const auto &element : reader.elements()) {
        if (element.path == u"ListBucketResult/Contents"_s) {
            const auto key = element.values.constFind(u"Key"_s);
            if (key == element.values.cend())
                continue;
            S3ListPage::Object object;
            object.key = *key;
            // A missing Size arrives as empty text, which readSize refuses, so it becomes 0 as an
            // unreadable one does.
            object.size = readSize(element.values.value(u"Size"_s)).value_or(0);
            const auto date = element.values.constFind(u"LastModified"_s);
            if (date != element.values.cend())
                object.modified = parseS3Date(*date);
            page.objects.append(std::move(object));
        } else if (element.path == u"ListBucketResult/CommonPrefixes"_s) {
            const auto prefix = element.values.constFind(u"Prefix"_s);
            if (prefix != element.values.cend())
                page.folders.append(*prefix);
        }
    }
    // The token counts only when the answer says it is truncated; otherwise nextToken stays
    // absent, which ends the walk over the pages.
    if (reader.topLevel().value(u"IsTruncated"_s) == u"true"_s) {
        const auto token = reader.topLevel().constFind(u"NextContinuationToken"_s);
        if (token != reader.topLevel().cend())
            page.nextToken = *token;
    }
    return page;
}

} // namespace Vorel
