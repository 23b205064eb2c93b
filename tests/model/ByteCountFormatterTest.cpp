/*
 * Checks the text made from a byte count. Qt Test runs initTestCase first, which sets the
 * process-wide default locale, then calls english once for each row that english_data adds. The
 * table and the German test hand their locale to a formatter of their own, so only the shared
 * formatter's test depends on that default.
 */
#include "model/ByteCountFormatter.h"

#include <QTest>
#include <limits>

using namespace Qt::StringLiterals;

namespace Vorel {

class ByteCountFormatterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void english_data();
    void english();
    void otherLocale();
    void sharedFormatterUsesDefaultLocale();
};

void ByteCountFormatterTest::initTestCase()
{
    // Before the shared formatter is first made, so it takes this locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void ByteCountFormatterTest::english_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << u"Zero KB"_s;
    QTest::newRow("one byte") << qint64(1) << u"1 byte"_s;
    QTest::newRow("bytes") << qint64(532) << u"532 bytes"_s;
    QTest::newRow("last byte count") << qint64(999) << u"999 bytes"_s;
    QTest::newRow("decimal kilobyte") << qint64(1000) << u"1 KB"_s;
    // Kilobytes carry no decimals: 1.499 goes down to 1, and the half in 1.5 goes up to 2.
    QTest::newRow("kilobytes round down") << qint64(1499) << u"1 KB"_s;
    QTest::newRow("kilobytes round up") << qint64(1500) << u"2 KB"_s;
    QTest::newRow("not 1024") << qint64(1024) << u"1 KB"_s;
    QTest::newRow("last kilobytes") << qint64(999'499) << u"999 KB"_s;
    // 999.5 KB would round to 1000 KB, so the unit has to follow the rounded value, not the raw
    // count.
    QTest::newRow("rounds into megabytes") << qint64(999'500) << u"1 MB"_s;
    QTest::newRow("whole megabyte") << qint64(1'000'000) << u"1 MB"_s;
    QTest::newRow("one megabyte digit") << qint64(1'500'000) << u"1.5 MB"_s;
    QTest::newRow("megabyte digit rounds") << qint64(123'456'789) << u"123.5 MB"_s;
    // The same step with one decimal: 999.96 MB rounds to 1000.0 MB, hence 1 GB.
    QTest::newRow("rounds into gigabytes") << qint64(999'960'000) << u"1 GB"_s;
    QTest::newRow("two gigabyte digits") << qint64(1'234'567'890) << u"1.23 GB"_s;
    QTest::newRow("trailing zero dropped") << qint64(1'500'000'000) << u"1.5 GB"_s;
    // The double nearest to 1.005 lies just below it, so rounding that exact value to two digits
    // would give 1.00.
    QTest::newRow("inner zero kept") << qint64(1'005'000'000) << u"1.01 GB"_s;
    QTest::newRow("terabytes") << qint64(2'000'000'000'000) << u"2 TB"_s;
    QTest::newRow("petabytes") << qint64(3'450'000'000'000'000) << u"3.45 PB"_s;
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << u"9.22 EB"_s;
    // Halves round away from zero, so -1.5 mirrors 1.5.
    QTest::newRow("negative") << qint64(-1500) << u"-2 KB"_s;
    // This value has no positive counterpart in qint64, so it cannot simply be negated.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << u"-9.22 EB"_s;
}

void ByteCountFormatterTest::english()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ByteCountFormatter(QLocale(QLocale::English, QLocale::UnitedStates)).format(bytes),
             text);
}

void ByteCountFormatterTest::otherLocale()
{
    const ByteCountFormatter german(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(german.format(1'500'000), u"1,5 MB"_s);
    QCOMPARE(german.format(1'234'567'890), u"1,23 GB"_s);
}

void ByteCountFormatterTest::sharedFormatterUsesDefaultLocale()
{
    QCOMPARE(byteCountFormatter().format(1'234'567'890), u"1.23 GB"_s);
    // Compares addresses: both calls must return the same object, not equal copies.
    QCOMPARE(&byteCountFormatter(), &byteCountFormatter());
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::ByteCountFormatterTest)
#include "ByteCountFormatterTest.moc"
