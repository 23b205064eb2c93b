/*
 * Fills a table of file names and sizes and checks that it gives back what went in, by lookup, by
 * iteration and from copies. Names enter as QString or as UTF-8 bytes, and both ways must lead to
 * the same entry. Each test builds its own tables, so the tests can run in any order. The bulk
 * test puts the same entries into a QHash and takes that as the right answer.
 */
#include "model/EntrySizes.h"

#include <QHash>
#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class EntrySizesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesSurvive_data();
    void namesSurvive();
    void manyEntriesAsAHash();
    void copiesKeepTheirOwnSizes();
};

void EntrySizesTest::namesSurvive_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"report.txt"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("accents and CJK") << u"naïve café 日本語"_s;
    // Each of these two symbols takes a surrogate pair in UTF-16 and four bytes in UTF-8.
    QTest::newRow("outside the BMP") << u"emoji 😀 𝄞"_s;
    // The backslashes are part of the name: a literal \xE9 must not come back as é.
    QTest::newRow("escapes as shown") << u"caf\\xE9 \\\\ back"_s;
    // The NUL stands before a last x, so a name cut at the NUL would lose its end.
    QTest::newRow("control and NUL") << QString::fromUtf8("tab\there\nnul", 12) + QChar(0) + u"x"_s;
    // namesSurvive() appends a letter, so this row and the next store names of 254, 255 and 256
    // bytes.
    QTest::newRow("254 bytes") << QString(254, u'a');
    QTest::newRow("255 bytes") << QString(255, u'b');
    QTest::newRow("long") << QString(200000, u'é');
}

// Every name comes back as it went in, beside names that share its bytes' start.
void EntrySizesTest::namesSurvive()
{
    QFETCH(QString, name);
    EntrySizes sizes;
    // The longer name goes in first, so a lookup that compared only the shorter length would find
    // the wrong entry.
    sizes.insert(name + u'a', 1);
    sizes.insert(name, 42);
    sizes.insert(u'b' + name, 2);
    QCOMPARE(sizes.size(), 3);
    QCOMPARE(sizes.value(name, -1), 42);
    QVERIFY(sizes.contains(name + u'a'));
    // Keys come in the order of insertion, not sorted.
    QCOMPARE(sizes.keys(), (QList<QString>{name + u'a', name, u'b' + name}));
    auto it = sizes.cbegin();
    ++it;
    QCOMPARE(it.key(), name);
    QCOMPARE(it.value(), 42);
    QVERIFY(!sizes.contains(name + u"y"_s));
}

// Past several blocks of records and of names, and through the index's growth, the
// table answers as a hash of the same entries does, replaced sizes included.
void EntrySizesTest::manyEntriesAsAHash()
{
    EntrySizes sizes;
    QHash<QString, qint64> expected;
    for (int i = 0; i < 30000; ++i) {
        // The run of n is 0 to 299 long, so names fall on both sides of 255 bytes.
        const QString name = u"entry-%1-%2"_s.arg(i).arg(QString(i % 300, u'n'));
        sizes.insertUtf8(name.toStdString(), i);
        expected.insert(name, i);
    }
    for (int i = 0; i < 30000; i += 7) {
        const QString name = u"entry-%1-%2"_s.arg(i).arg(QString(i % 300, u'n'));
        // These names went in as UTF-8 and now come as QString: the size is replaced and the count
        // stays at 30000.
        sizes.insert(name, -i);
        expected.insert(name, -i);
    }
    QCOMPARE(sizes.size(), expected.size());
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        QCOMPARE(it.value(), expected.value(it.key(), 1));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(sizes.value(it.key(), 1), it.value());
    // 30000 % 300 is 0, so this is exactly the name the first loop would have made next.
    QVERIFY(!sizes.contains(u"entry-30000-"_s));
}

// A copy handed out while the original grows keeps what it had, and the reverse.
void EntrySizesTest::copiesKeepTheirOwnSizes()
{
    EntrySizes original;
    for (int i = 0; i < 5000; ++i)
        original.insert(u"f%1"_s.arg(i), i);
    const EntrySizes snapshot = original;
    EntrySizes changed = original;
    for (int i = 5000; i < 9000; ++i)
        original.insert(u"f%1"_s.arg(i), i);
    // Each side replaces a different old entry, so a write leaking into another copy shows up in
    // f1 or f2.
    original.insert(u"f1"_s, 100);
    changed.insert(u"f2"_s, 200);
    changed.insert(u"new"_s, 7);

    QCOMPARE(snapshot.size(), 5000);
    QCOMPARE(snapshot.value(u"f1"_s), 1);
    QCOMPARE(snapshot.value(u"f2"_s), 2);
    QVERIFY(!snapshot.contains(u"f5000"_s));
    QCOMPARE(original.size(), 9000);
    QCOMPARE(original.value(u"f1"_s), 100);
    QCOMPARE(original.value(u"f2"_s), 2);
    QCOMPARE(original.value(u"f8999"_s), 8999);
    QVERIFY(!original.contains(u"new"_s));
    // 5000 copied entries plus "new"; f2 was replaced, not added.
    QCOMPARE(changed.size(), 5001);
    QCOMPARE(changed.value(u"f1"_s), 1);
    QCOMPARE(changed.value(u"f2"_s), 200);
    QCOMPARE(changed.keys().last(), u"new"_s);
}

QTEST_GUILESS_MAIN(EntrySizesTest)
#include "EntrySizesTest.moc"
