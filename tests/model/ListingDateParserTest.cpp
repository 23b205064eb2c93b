/*
 * Checks how the month, day and year-or-time columns of a file listing become a UTC date, with
 * "now" passed in so that the results do not depend on the day of the run. The table holds the
 * three texts, the current time and the local time expected; an invalid expected date stands for
 * input that must be refused. A time without a year takes the current year unless that lies more
 * than a day ahead, and then the year before. Numbers out of range roll over, while malformed or
 * overflowing ones give no date.
 */
#include "model/ListingDateParser.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

class ListingDateParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parse_data();
    void parse();
};

namespace {

// Uses the zone of the process, so the results follow the TZ set in initTestCase.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

} // namespace

// Qt Test runs this before it builds any table, so the rows' local times are already worked out in
// this zone.
void ListingDateParserTest::initTestCase()
{
    // A zone with daylight saving, so a skipped hour can be tried.
    qputenv("TZ", "Europe/Berlin");
}

void ListingDateParserTest::parse_data()
{
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("yearOrTime");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected"); // invalid: none

    const QDateTime noon = local(2025, 3, 10, 12, 0);
    const QDateTime none;
    QTest::newRow("year") << u"May"_s << u"3"_s << u"2021"_s << noon << local(2021, 5, 3);
    QTest::newRow("time this year")
        << u"Mar"_s << u"9"_s << u"10:15"_s << noon << local(2025, 3, 9, 10, 15);
    // 24 December 2025 would be months after noon on 10 March 2025, so the year before is meant.
    QTest::newRow("time would be in the future")
        << u"Dec"_s << u"24"_s << u"10:15"_s << noon << local(2024, 12, 24, 10, 15);
    // 21 hours ahead of noon: within the day allowed, so the year stays 2025.
    QTest::newRow("within a day ahead")
        << u"Mar"_s << u"11"_s << u"09:00"_s << noon << local(2025, 3, 11, 9, 0);
    // 45 hours ahead, past the day allowed, so the date falls back to 2024.
    QTest::newRow("beyond a day ahead")
        << u"Mar"_s << u"12"_s << u"09:00"_s << noon << local(2024, 3, 12, 9, 0);
    QTest::newRow("new year's morning") << u"Dec"_s << u"31"_s << u"23:59"_s
                                        << local(2025, 1, 1, 0, 30) << local(2024, 12, 31, 23, 59);
    QTest::newRow("seconds ignored")
        << u"Mar"_s << u"9"_s << u"14:05:33"_s << noon << local(2025, 3, 9, 14, 5);
    QTest::newRow("hour alone") << u"Mar"_s << u"9"_s << u"14:"_s << noon << local(2025, 3, 9, 14);
    // Hour and minute each count as 0 when their digits are missing; the colon alone marks the
    // column as a time.
    QTest::newRow("no number in the time")
        << u"Mar"_s << u"9"_s << u":"_s << noon << local(2025, 3, 9);
    QTest::newRow("signed day") << u"May"_s << u"+3"_s << u"2021"_s << noon << local(2021, 5, 3);
    // Days are counted on from the start of the month: the 31st of April is one day past the 30th.
    // Day 0 in the same way is the last day of the month before.
    QTest::newRow("day past the month's end")
        << u"Apr"_s << u"31"_s << u"2021"_s << noon << local(2021, 5, 1);
    QTest::newRow("day zero") << u"Mar"_s << u"0"_s << u"2021"_s << noon << local(2021, 2, 28);
    // 25 hours are one day and one hour, which gives 01:00 on the 10th.
    QTest::newRow("hour past the day's end")
        << u"Mar"_s << u"9"_s << u"25:00"_s << noon << local(2025, 3, 10, 1, 0);
    // Last year's change to summer time, 31 March 2024: 02:00 became 03:00.
    QTest::newRow("skipped hour") << u"Mar"_s << u"31"_s << u"02:30"_s << noon
                                  << QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC);

    QTest::newRow("lower-case month") << u"may"_s << u"3"_s << u"2021"_s << noon << none;
    QTest::newRow("month spelt out") << u"March"_s << u"3"_s << u"2021"_s << noon << none;
    QTest::newRow("day with a comma") << u"May"_s << u"3,"_s << u"2021"_s << noon << none;
    QTest::newRow("day with a space") << u"May"_s << u" 3"_s << u"2021"_s << noon << none;
    QTest::newRow("empty day") << u"May"_s << QString() << u"2021"_s << noon << none;
    QTest::newRow("sign alone") << u"May"_s << u"-"_s << u"2021"_s << noon << none;
    QTest::newRow("overflowing day")
        << u"May"_s << u"99999999999999999999"_s << u"2021"_s << noon << none;
    // Fits a signed 64-bit integer, unlike the row before, but no date lies that many days on; the
    // check has to come after the parsing.
    QTest::newRow("day beyond the calendar")
        << u"May"_s << u"9223372036854775807"_s << u"2021"_s << noon << none;
    // The same for hours, where turning them into minutes or seconds would overflow as well.
    QTest::newRow("hours beyond the calendar")
        << u"May"_s << u"3"_s << u"9223372036854775807:59"_s << noon << none;
    QTest::newRow("year not a number") << u"May"_s << u"3"_s << u"20x1"_s << noon << none;
    QTest::newRow("empty year") << u"May"_s << u"3"_s << QString() << noon << none;
}

void ListingDateParserTest::parse()
{
    QFETCH(QString, month);
    QFETCH(QString, day);
    QFETCH(QString, yearOrTime);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);

    const auto date = parseListingDate(month, day, yearOrTime, now);
    // Refused input must give no value at all; the text shows which date came back instead.
    if (!expected.isValid()) {
        QVERIFY2(!date, qPrintable(date ? date->toString(Qt::ISODate) : QString()));
        return;
    }
    QVERIFY(date);
    // Compared as moments. The skipped 02:30 is expected as 01:30 UTC, which is 02:30 by the
    // winter offset of one hour and shows as 03:30 on the summer clock.
    QCOMPARE(date->toUTC(), expected.toUTC());
    // The comparison above converts both sides and would accept a local time, so the UTC form is
    // checked on its own.
    QCOMPARE(date->timeSpec(), Qt::UTC);
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::ListingDateParserTest)
#include "ListingDateParserTest.moc"
