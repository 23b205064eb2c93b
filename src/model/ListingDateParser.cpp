#include "model/ListingDateParser.h"

#include <array>
#include <limits>

namespace Vorel {

namespace {

constexpr qint64 secondsPerDay = 86400;
constexpr qint64 minutesPerDay = 1440;

// An optional sign and one or more ASCII digits, nothing else; overflow fails.
std::optional<qint64> parseInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative end, which holds one value more.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (qMulOverflow(value, qint64(10), &value)
            || qSubOverflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

std::optional<int> monthNumber(const QString &month)
{
    static const std::array<QLatin1StringView, 12> names{
        QLatin1StringView("Jan"), QLatin1StringView("Feb"), QLatin1StringView("Mar"),
        QLatin1StringView("Apr"), QLatin1StringView("May"), QLatin1StringView("Jun"),
        QLatin1StringView("Jul"), QLatin1StringView("Aug"), QLatin1StringView("Sep"),
        QLatin1StringView("Oct"), QLatin1StringView("Nov"), QLatin1StringView("Dec")};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (month == names[i])
            return int(i + 1);
    }
    return std::nullopt;
}

std::optional<QDate> addDays(QDate date, qint64 days)
{
    qint64 julianDay = 0;
    if (!date.isValid() || qAddOverflow(date.toJulianDay(), days, &julianDay))
        return std::nullopt;
    const QDate result = QDate::fromJulianDay(julianDay);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// The local time of the given fields, resolved leniently: a day beyond the month's
// end runs into the next month, day 0 is the last of the month before, and hours
// and minutes beyond a day run into the following days.
std::optional<QDateTime>
makeLocalDate(qint64 year, int month, qint64 day, qint64 hour, qint64 minute)
{
    if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max())
        return std::nullopt;
    qint64 dayOffset = 0;
    qint64 totalMinutes = 0;
    if (qSubOverflow(day, qint64(1), &dayOffset) || qMulOverflow(hour, qint64(60), &totalMinutes)
        || qAddOverflow(totalMinutes, minute, &totalMinutes))
        return std::nullopt;
    qint64 extraDays = totalMinutes / minutesPerDay;
    qint64 minuteOfDay = totalMinutes % minutesPerDay;
    if (minuteOfDay < 0) {
        minuteOfDay += minutesPerDay;
        --extraDays;
    }
    if (qAddOverflow(dayOffset, extraDays, &dayOffset))
        return std::nullopt;
    const auto date = addDays(QDate(int(year), month, 1), dayOffset);
    if (!date)
        return std::nullopt;
    const QTime time(int(minuteOfDay / 60), int(minuteOfDay % 60));

    const QDateTime local(*date, time, Qt::LocalTime);
    if (local.isValid())
        return local;
    // The clock skipped this time (a daylight-saving change). Read it with the offset
    // in force before the change, which lands as far past the change as the time lies
    // inside the skipped hour, instead of losing the date.
    const QDateTime wall(*date, time, Qt::UTC);
    const int offsetBefore = wall.addSecs(-secondsPerDay).toLocalTime().offsetFromUtc();
    const QDateTime shifted = wall.addSecs(-offsetBefore).toLocalTime();
    if (!shifted.isValid())
        return std::nullopt;
    return shifted;
}

} // namespace

std::optional<QDateTime> listingDate(int month,
                                     qint64 day,
                                     std::optional<qint64> year,
                                     qint64 hour,
                                     qint64 minute,
                                     const QDateTime &now)
{
    if (month < 1 || month > 12)
        return std::nullopt;
    std::optional<QDateTime> result;
    if (!year) {
        const int nowYear = now.toLocalTime().date().year();
        result = makeLocalDate(nowYear, month, day, hour, minute);
        if (result && now.secsTo(*result) > secondsPerDay)
            result = makeLocalDate(qint64(nowYear) - 1, month, day, hour, minute);
    } else {
        result = makeLocalDate(*year, month, day, 0, 0);
    }
    if (!result)
        return std::nullopt;
    return result->toUTC();
}

std::optional<QDateTime> parseListingDate(const QString &month,
                                          const QString &day,
                                          const QString &yearOrTime,
                                          const QDateTime &now)
{
    const auto monthValue = monthNumber(month);
    const auto dayValue = parseInteger(day);
    if (!monthValue || !dayValue)
        return std::nullopt;

    if (yearOrTime.contains(QLatin1Char(':'))) {
        // Recent files show a time instead of a year. Pieces that are not numbers are
        // skipped; seconds, where a listing shows them, are ignored.
        QList<qint64> numbers;
        for (const QStringView piece :
             QStringView(yearOrTime).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (const auto number = parseInteger(piece))
                numbers.append(*number);
        }
        const qint64 hour = numbers.size() > 0 ? numbers[0] : 0;
        const qint64 minute = numbers.size() > 1 ? numbers[1] : 0;
        return listingDate(*monthValue, *dayValue, std::nullopt, hour, minute, now);
    }
    // Without a year there is no telling which one was meant.
    const auto year = parseInteger(yearOrTime);
    if (!year)
        return std::nullopt;
    return listingDate(*monthValue, *dayValue, *year, 0, 0, now);
}

} // namespace Vorel
