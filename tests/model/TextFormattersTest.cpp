/*
 * Pins down the texts made for dates, folder sizes and free space. Dates go in as UTC and must
 * come out in local time, so initTestCase first fixes the time zone and the default locale on
 * which the later expectations rest. RelativeDateFormatter is handed its locale and the current
 * moment, while dateText, folderSizeText and freeSpaceText are called without either. Free space
 * differs between machines, so there the shape of the text is checked instead of its value.
 */
#include "model/TextFormatters.h"

#include "model/RelativeDateFormatter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace Vorel {

class TextFormattersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void relativeDate_data();
    void relativeDate();
    void dateTextOfNoDate();
    void dateTextOfOldDate();
    void folderSize_data();
    void folderSize();
    void freeSpace();
    void freeSpaceUnknown_data();
    void freeSpaceUnknown();
};

namespace {

QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// Seconds matter just to the C locale rows; the other rows leave them at zero.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

// QTest calls this slot before the data and test slots. In a POSIX TZ value the sign counts
// westwards, so -5:30 means five and a half hours ahead of UTC.
void TextFormattersTest::initTestCase()
{
    // Half an hour off a whole hour and five and a half hours off UTC, so a date
    // shown in UTC would read differently, down to the day near midnight.
    qputenv("TZ", "IST-5:30");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TextFormattersTest::relativeDate_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("date"); // as a file's date is read: UTC
    QTest::addColumn<QString>("text");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    // 04:45 UTC plus 5:30 is 10:15 local time. The rows are judged against noon of March 10, 2025,
    // the moment relativeDate() passes in.
    QTest::newRow("today") << us << utc(2025, 3, 10, 4, 45) << u"Today at 10:15 AM"_s;
    // 20:00 UTC on March 9 is 01:30 on March 10 here, so the day has to be compared after the
    // conversion to local time.
    QTest::newRow("today here, yesterday in UTC")
        << us << utc(2025, 3, 9, 20, 0) << u"Today at 1:30 AM"_s;
    QTest::newRow("yesterday") << us << utc(2025, 3, 9, 14, 30) << u"Yesterday at 8:00 PM"_s;
    QTest::newRow("tomorrow") << us << utc(2025, 3, 11, 3, 30) << u"Tomorrow at 9:00 AM"_s;
    QTest::newRow("two days ago") << us << utc(2025, 3, 8, 2, 35) << u"Mar 8, 2025 at 8:05 AM"_s;
    // 18:29 UTC becomes 23:59, one minute before the local date would change.
    QTest::newRow("years ago") << us << utc(2019, 12, 24, 18, 29) << u"Dec 24, 2019 at 11:59 PM"_s;
    QTest::newRow("British order") << uk << utc(2025, 3, 8, 2, 35) << u"8 Mar 2025 at 08:05"_s;
    QTest::newRow("British today") << uk << utc(2025, 3, 10, 13, 0) << u"Today at 18:30"_s;
    // The weekday goes with the separators beside it, wherever the locale puts it.
    QTest::newRow("weekday first") << QLocale(QLocale::Finnish, QLocale::Finland)
                                   << utc(2025, 3, 8, 2, 35) << u"8. maalisk. 2025 at 8.05"_s;
    QTest::newRow("weekday last, after a comma")
        << QLocale(QLocale::Hungarian, QLocale::Hungary) << utc(2025, 3, 8, 2, 35)
        << u"2025. m\u00E1rc. 8. at 8:05"_s;
    QTest::newRow("weekday last, no separator")
        << QLocale(QLocale::Chinese, QLocale::China) << utc(2025, 3, 8, 2, 35)
        << u"2025\u5E743\u67088\u65E5 at 08:05"_s;
    QTest::newRow("weekday first, Arabic comma")
        << QLocale(QLocale::Arabic, QLocale::Egypt) << utc(2025, 3, 8, 2, 35)
        << u"\u0668 \u0645\u0627\u0631\u0633 \u0662\u0660\u0662\u0665 at \u0668:\u0660\u0665 \u0635"_s;
    // The C locale's short time carries seconds; a file list shows none.
    QTest::newRow("C locale today")
        << QLocale::c() << utc(2025, 3, 10, 11, 19, 7) << u"Today at 16:49"_s;
    // 02:35:59 UTC is 08:05:59 here. The seconds are cut off, not rounded up to 08:06.
    QTest::newRow("C locale older")
        << QLocale::c() << utc(2025, 3, 8, 2, 35, 59) << u"8 Mar 2025 at 08:05"_s;
}

void TextFormattersTest::relativeDate()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, date);
    QFETCH(QString, text);
    // A fixed "now" keeps words such as Today and Yesterday right on whatever day the test runs.
    const QDateTime now = local(2025, 3, 10, 12, 0);
    QCOMPARE(RelativeDateFormatter(locale).format(date, now), text);
}

// A missing date and an invalid QDateTime both give the placeholder.
void TextFormattersTest::dateTextOfNoDate()
{
    QCOMPARE(dateText(std::nullopt), u"--"_s);
    QCOMPARE(dateText(QDateTime()), u"--"_s);
}

// No "now" can be passed to dateText, so the date lies years back, where the text no longer
// depends on the day of the run.
void TextFormattersTest::dateTextOfOldDate()
{
    QCOMPARE(dateText(utc(2019, 12, 24, 18, 29)), u"Dec 24, 2019 at 11:59 PM"_s);
}

// The logical size is mentioned when it exceeds the size on disk by more than the slack, which is
// a tenth of that size but at least 100 MB.
void TextFormattersTest::folderSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<std::optional<qint64>>("logicalSize");
    QTest::addColumn<std::optional<qint64>>("itemCount");
    QTest::addColumn<QString>("text");
    // QTest checks each value against its column's type, so a bare std::nullopt would not fit; the
    // qint64 casts below are there for the same reason.
    const auto none = std::optional<qint64>();
    const QString note = u" if every cloud file were downloaded and virtual disks were full)"_s;
    QTest::newRow("size alone") << qint64(1'500'000) << none << none << u"1.5 MB on disk"_s;
    // A tenth of 1.5 GB is 150 MB. This row is 100 MB over and gets no note; the next is 200 MB
    // over and gets one.
    QTest::newRow("under a tenth more")
        << qint64(1'500'000'000) << std::optional<qint64>(1'600'000'000) << std::optional<qint64>(3)
        << u"1.5 GB on disk for 3 items"_s;
    QTest::newRow("over a tenth more")
        << qint64(1'500'000'000) << std::optional<qint64>(1'700'000'000) << std::optional<qint64>(3)
        << u"1.5 GB on disk for 3 items (1.7 GB"_s + note;
    // A tenth would be just 1 MB here, so the floor decides: 99 MB more stays silent, 101 MB more
    // in the next row is mentioned.
    QTest::newRow("under the 100 MB floor")
        << qint64(10'000'000) << std::optional<qint64>(109'000'000) << none << u"10 MB on disk"_s;
    QTest::newRow("over the 100 MB floor")
        << qint64(10'000'000) << std::optional<qint64>(111'000'000) << none
        << u"10 MB on disk (111 MB"_s + note;
    // The comparison is strict: exactly 100 MB more adds no note.
    QTest::newRow("exactly the slack more")
        << qint64(10'000'000) << std::optional<qint64>(110'000'000) << none << u"10 MB on disk"_s;
    QTest::newRow("one item") << qint64(4096) << none << std::optional<qint64>(1)
                              << u"4 KB on disk for 1 item"_s;
    QTest::newRow("no items") << qint64(0) << none << std::optional<qint64>(0)
                              << u"Zero KB on disk for 0 items"_s;
    QTest::newRow("grouped count")
        << qint64(4096) << none << std::optional<qint64>(1234) << u"4 KB on disk for 1,234 items"_s;
    // Adding the slack to this size would pass the largest qint64. A sum wrapped to a negative
    // number would bring up the note, though the two sizes differ by 10 bytes.
    QTest::newRow("sum beyond the range")
        << std::numeric_limits<qint64>::max() - 10
        << std::optional<qint64>(std::numeric_limits<qint64>::max()) << none
        << u"9.22 EB on disk"_s;
}

void TextFormattersTest::folderSize()
{
    QFETCH(qint64, size);
    QFETCH(std::optional<qint64>, logicalSize);
    QFETCH(std::optional<qint64>, itemCount);
    QFETCH(QString, text);
    QCOMPARE(folderSizeText(size, logicalSize, itemCount), text);
}

void TextFormattersTest::freeSpace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto text = freeSpaceText(QUrl::fromLocalFile(dir.path()));
    QVERIFY(text);
    QVERIFY2(text->endsWith(u" available"_s), qPrintable(*text));
    // Cuts off the ten characters of the suffix, so the unit is left at the end; "B" covers KB,
    // MB, GB and larger ones.
    const QString amount = text->chopped(int(qstrlen(" available")));
    QVERIFY2(amount.endsWith(u"B"_s) || amount.endsWith(u"bytes"_s) || amount.endsWith(u"byte"_s),
             qPrintable(*text));
}

void TextFormattersTest::freeSpaceUnknown_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("missing folder")
        << QUrl::fromLocalFile(QDir::tempPath() + u"/no-such-folder-for-free-space/x"_s);
    QTest::newRow("remote") << QUrl(u"sftp://example.org/home"_s);
    QTest::newRow("empty") << QUrl();
}

void TextFormattersTest::freeSpaceUnknown()
{
    QFETCH(QUrl, url);
    const auto text = freeSpaceText(url);
    // In the passing case there is no text, so the failure message must not dereference it.
    QVERIFY2(!text, qPrintable(text.value_or(QString())));
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::TextFormattersTest)
#include "TextFormattersTest.moc"
