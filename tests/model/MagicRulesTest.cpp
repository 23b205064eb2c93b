/*
 * Checks that MagicRules names the type of some bytes just as QMimeDatabase does, using the
 * mime.cache file installed on the machine. The cache is loaded once and kept as raw bytes too,
 * because the tests read rules straight out of it to build data that meets them. ourAnswer turns
 * the result into the database's type names so that both can be compared as strings. The last test
 * damages copies of the cache and expects each to be refused.
 */
#include "model/MagicRules.h"

#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class MagicRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyRuleAnswersAsTheDatabase();
    void edgesOfTheTextTest_data();
    void edgesOfTheTextTest();
    void damagedCachesAreRefused_data();
    void damagedCachesAreRefused();

private:
    QString databaseAnswer(const QByteArray &data) const;
    QString ourAnswer(const QByteArray &data) const;

    // Kept beside the parsed rules: everyRuleAnswersAsTheDatabase walks it by offset, and
    // damagedCachesAreRefused works on copies of it.
    QByteArray m_cache;
    std::unique_ptr<const MagicRules> m_rules;
};

namespace {

// Reads a big-endian number: bytes 00 00 01 00 give 256. Past the end it gives 0, which the rule
// walk below takes as "no more tests".
quint32 u32(const QByteArray &b, quint32 at)
{
    if (qsizetype(at) + 4 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// The counterpart of u32, but without its bounds check: all four bytes must already lie inside the
// array.
void putU32(QByteArray &b, quint32 at, quint32 value)
{
    b[at] = char(value >> 24);
    b[at + 1] = char(value >> 16);
    b[at + 2] = char(value >> 8);
    b[at + 3] = char(value);
}

// Writes the matchlet at `at` of `cache` into `data` at `offset`, masked where it has a
// mask; grows `data` with `filler` as needed.
void place(QByteArray &data, const QByteArray &cache, quint32 at, quint32 offset, char filler)
{
    // Offsets 12, 16 and 20 of a matchlet hold the length of its value, where the value lies in
    // the cache, and where the mask lies, with 0 for no mask.
    const quint32 length = u32(cache, at + 12);
    const quint32 value = u32(cache, at + 16);
    const quint32 mask = u32(cache, at + 20);
    // Only ever grows the data, so what earlier tests of the same chain have placed stays.
    if (data.size() < qsizetype(offset + length))
        data.append(QByteArray(qsizetype(offset + length) - data.size(), filler));
    for (quint32 i = 0; i < length; ++i) {
        const char v = cache[value + i];
        const char m = mask ? cache[mask + i] : char(0xff);
        // Bits outside the mask keep what was there: 0x2A with mask 0xF0 and value 0x40 becomes
        // 0x4A.
        data[offset + i] = char((data[offset + i] & ~m) | (v & m));
    }
}

} // namespace

void MagicRulesTest::initTestCase()
{
    const QStringList folders = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, u"mime"_s, QStandardPaths::LocateDirectory);
    // With several folders the database merges them all, while the rules here come from a single
    // cache, and the answers could rightly differ. Skipping here skips every test of the class.
    if (folders.size() != 1)
        QSKIP("the MIME database is not one folder with a cache");
    QFile file(folders.front() + u"/mime.cache"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_cache = file.readAll();
    m_rules = MagicRules::fromCache(m_cache);
    QVERIFY(m_rules);
    // The same rules must also load from the folder's path, given in the file system's 8-bit
    // encoding.
    QVERIFY(MagicRules::load(QFile::encodeName(folders.front())));
}

QString MagicRulesTest::databaseAnswer(const QByteArray &data) const
{
    return QMimeDatabase().mimeTypeForData(data).name();
}

QString MagicRulesTest::ourAnswer(const QByteArray &data) const
{
    const MagicRules::Answer answer = m_rules->sniff(data);
    // Only a rule carries a type name of its own; the other results stand for the names the
    // database uses when no rule decides.
    switch (answer.basis) {
    case MagicRules::Basis::empty:
        return u"application/x-zerosize"_s;
    case MagicRules::Basis::rule: {
        // The database answers with the rule's own name, even where that name is
        // another type's alias.
        const QString name = QString::fromLatin1(answer.type);
        const QMimeType type = QMimeDatabase().mimeTypeForName(name);
        // mimeTypeForName resolves an alias to its type, so the rule's name is kept when it is an
        // alias or unknown to the database.
        return type.aliases().contains(name) || !type.isValid() ? name : type.name();
    }
    case MagicRules::Basis::text:
        return u"text/plain"_s;
    case MagicRules::Basis::unknown:
        break;
    }
    return u"application/octet-stream"_s;
}

// For every rule of the database, data made to meet it (through its first tests, through
// its last ones, at either end of their ranges, over text and over binary filler, and
// one byte short): each answer is the database's own.
void MagicRulesTest::everyRuleAnswersAsTheDatabase()
{
    // The header holds the offset of the rule list at byte 24. The list starts with the number of
    // rules and has the offset of the first at byte 8; each rule takes 16 bytes.
    const quint32 list = u32(m_cache, 24);
    const quint32 ruleCount = u32(m_cache, list);
    const quint32 firstRule = u32(m_cache, list + 8);
    // Without this, a misread or nearly empty cache would pass with hardly anything compared.
    QVERIFY(ruleCount > 100);
    int compared = 0;
    for (quint32 r = 0; r < ruleCount; ++r) {
        const quint32 rule = firstRule + r * 16;
        for (const bool last : {false, true}) {
            for (const bool atRangeEnd : {false, true}) {
                for (const char filler : {' ', '\0'}) {
                    QByteArray data;
                    quint32 count = u32(m_cache, rule + 8);
                    quint32 group = u32(m_cache, rule + 12);
                    qsizetype firstEnd = 0;
                    // Goes down one chain of nested tests, as a rule is met only when a test and
                    // one of its children match. The depth limit ends the walk whatever the
                    // offsets say.
                    for (int depth = 0; count > 0 && depth < 32; ++depth) {
                        // Tests of one level lie side by side, 32 bytes each; the walk takes the
                        // first or the last of them.
                        const quint32 at = group + (last ? count - 1 : 0) * 32;
                        const quint32 start = u32(m_cache, at);
                        const quint32 range = u32(m_cache, at + 4);
                        // The range counts the starting places allowed: start 4 with range 3
                        // allows 4, 5 and 6, so the last is 4 + 3 - 1 = 6.
                        const quint32 offset = atRangeEnd && range > 0 ? start + range - 1 : start;
                        // Keeps the data small; what has been placed so far is still compared.
                        if (offset > 20000)
                            break;
                        place(data, m_cache, at, offset, filler);
                        // Marks where the value of the outermost test ends, for the sample cut one
                        // byte short of it.
                        if (depth == 0)
                            firstEnd = qsizetype(offset + u32(m_cache, at + 12));
                        count = u32(m_cache, at + 24);
                        group = u32(m_cache, at + 28);
                    }
                    data.append(QByteArray(8, filler));
                    for (const QByteArray &sample : {data, data.left(firstEnd - 1)}) {
                        const QByteArray head = sample.left(16 * 1024);
                        QCOMPARE(ourAnswer(head), databaseAnswer(head));
                        ++compared;
                    }
                }
            }
        }
    }
    // Each rule gives 2 x 2 x 2 variants of two samples, so more than 100 rules mean at least 1616
    // comparisons.
    QVERIFY(compared > 1000);
}

void MagicRulesTest::edgesOfTheTextTest_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("plain words") << QByteArray("some words\n");
    QTest::newRow("tab, CR, LF") << QByteArray("a\tb\r\nc");
    QTest::newRow("form feed") << QByteArray("a\fb");
    QTest::newRow("escape") << QByteArray("a\x1b[0mb");
    // The length is given because the constructor would otherwise stop at the NUL and make an
    // empty array.
    QTest::newRow("NUL first") << QByteArray("\0abc", 4);
    QTest::newRow("DEL") << QByteArray("a\x7f");
    QTest::newRow("high bytes") << QByteArray("caf\xc3\xa9 \xff\xfe\x80");
    QTest::newRow("UTF-16 big-endian mark") << QByteArray("\xfe\xff\0a\0\x01", 6);
    // The literal is split because a hex escape takes in every hex digit that follows: "\xfea"
    // would be read as one character.
    QTest::newRow("UTF-16 little-endian mark") << QByteArray("\xff\xfe"
                                                             "a\0\x01\0",
                                                             6);
    // This row and the next put the same control byte in the 128th and the 129th place, on either
    // side of the border.
    QTest::newRow("control byte at 127") << QByteArray(127, 'a') + '\x01';
    QTest::newRow("control byte at 128") << QByteArray(128, 'a') + '\x01';
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("shebang") << QByteArray("#!/bin/sh\necho hi\n");
    QTest::newRow("XML declaration") << QByteArray("<?xml version=\"1.0\"?><a/>");
    QTest::newRow("JSON") << QByteArray("{\"a\": [1, 2]}\n");
}

void MagicRulesTest::edgesOfTheTextTest()
{
    QFETCH(QByteArray, data);
    QCOMPARE(ourAnswer(data), databaseAnswer(data));
}

void MagicRulesTest::damagedCachesAreRefused_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("cut after the header") << 0;
    QTest::newRow("rules beyond the end") << 1;
    QTest::newRow("a test's value beyond the end") << 2;
    QTest::newRow("a test that is its own child") << 3;
    QTest::newRow("another major version") << 4;
}

// A cache damaged in any of these ways is refused whole, without reading past its end
// (the sanitizer build checks that) or following a loop for ever.
void MagicRulesTest::damagedCachesAreRefused()
{
    QFETCH(int, damage);
    // Shares its data with m_cache until the first write detaches it, so the damage stays in the
    // copy.
    QByteArray cache = m_cache;
    const quint32 list = u32(cache, 24);
    const quint32 firstRule = u32(cache, list + 8);
    const quint32 firstMatchlet = u32(cache, firstRule + 12);
    switch (damage) {
    case 0:
        // Leaves the header readable, with an offset to the rule list that now points past the
        // end.
        cache.truncate(40);
        break;
    case 1:
        // Only 8 of the rule's 16 bytes are left before the end.
        putU32(cache, list + 8, quint32(cache.size()) - 8);
        break;
    case 2:
        // A value of 10 bytes that starts 2 bytes before the end runs 8 bytes past it.
        putU32(cache, firstMatchlet + 12, 10);
        putU32(cache, firstMatchlet + 16, quint32(cache.size()) - 2);
        break;
    case 3:
        // The test names itself as the first of its two children, so a walk that trusts the
        // offsets would go down without end.
        putU32(cache, firstMatchlet + 24, 2);
        putU32(cache, firstMatchlet + 28, firstMatchlet);
        break;
    case 4:
        // The cache starts with its major version as a big-endian 16-bit number, so byte 1 is the
        // low half.
        cache[1] = 2;
        break;
    }
    QVERIFY(!MagicRules::fromCache(cache));
}

QTEST_GUILESS_MAIN(MagicRulesTest)
#include "MagicRulesTest.moc"
