#include "model/PlainNameKey.h"

#include "model/FileItem.h"
#include "model/SortOrder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

using namespace Vorel;
using namespace Qt::StringLiterals;

class PlainNameKeyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ordersAsTheCollation_data();
    void ordersAsTheCollation();
    void randomNamesOrderAsTheCollation();
    void otherNamesHaveNoKey_data();
    void otherNamesHaveNoKey();
    void longListSortsAsOneStableSort();
    void listingOrderMatchesCollationKeys_data();
    void listingOrderMatchesCollationKeys();
};

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

int compareKeys(const QString &a, const QString &b)
{
    const auto keyA = plainNameSortKey(a);
    const auto keyB = plainNameSortKey(b);
    Q_ASSERT(keyA && keyB);
    return sign(keyA->compare(*keyB));
}

} // namespace

void PlainNameKeyTest::initTestCase()
{
    // Thread-local collators are made on first use, under this locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(plainNameKeysApply());
}

void PlainNameKeyTest::ordersAsTheCollation_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("case ignored") << u"Report"_s << u"report"_s;
    QTest::newRow("numbers by value") << u"file9"_s << u"file10"_s;
    QTest::newRow("leading zeros ignored") << u"a01b"_s << u"a1b"_s;
    QTest::newRow("zero and zeros") << u"x0"_s << u"x000"_s;
    QTest::newRow("prefix first") << u"file"_s << u"file.txt"_s;
    QTest::newRow("number after the end") << u"a"_s << u"a0"_s;
    QTest::newRow("space before punctuation") << u"a b"_s << u"a_b"_s;
    QTest::newRow("punctuation order") << u"a_b"_s << u"a-b"_s;
    QTest::newRow("punctuation before digits") << u"a$"_s << u"a0"_s;
    QTest::newRow("digits before letters") << u"a9"_s << u"aa"_s;
    QTest::newRow("decimal-looking numbers") << u"v1.5"_s << u"v1.10"_s;
    QTest::newRow("long numbers") << u"n123456789012345678901234567890"_s
                                  << u"n99999999999999999999999999999"_s;
}

void PlainNameKeyTest::ordersAsTheCollation()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(compareKeys(a, b), sign(compareNames(a, b)));
    QCOMPARE(compareKeys(b, a), sign(compareNames(b, a)));
}

void PlainNameKeyTest::randomNamesOrderAsTheCollation()
{
    // Every printable ASCII character, with digits and a few letters often, so that
    // numbers, leading zeros and near-equal names come up.
    QString alphabet;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        alphabet.append(QChar(c));
    alphabet += u"0000111999aAbB  .."_s;
    QRandomGenerator random(20240615);
    const auto randomName = [&] {
        QString name;
        const int length = random.bounded(1, 9);
        for (int i = 0; i < length; ++i)
            name.append(alphabet.at(random.bounded(int(alphabet.size()))));
        return name;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString a = randomName();
        // Half the pairs share a beginning, where the fine points of the order lie.
        const QString b = random.bounded(2) == 0
                              ? randomName()
                              : a.left(random.bounded(int(a.size()) + 1)) + randomName();
        if (compareKeys(a, b) != sign(compareNames(a, b)))
            QFAIL(qPrintable(u"\u201c%1\u201d and \u201c%2\u201d: key %3, collation %4"_s.arg(
                a, b, QString::number(compareKeys(a, b)), QString::number(compareNames(a, b)))));
    }
}

void PlainNameKeyTest::otherNamesHaveNoKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("accented letter") << u"caf\u00e9"_s;
    QTest::newRow("tab") << u"a\tb"_s;
    QTest::newRow("newline") << u"a\nb"_s;
    QTest::newRow("delete") << u"a\u007f"_s;
    QTest::newRow("wide digit") << u"\uff11"_s;
    QTest::newRow("very long number") << u"n"_s + QString(300, u'7');
}

void PlainNameKeyTest::otherNamesHaveNoKey()
{
    QFETCH(QString, name);
    QVERIFY(!plainNameSortKey(name));
}

// Lists long enough to be sorted in slices on several threads, plain and other names
// mixed, many equal names and first keys: the order is one stable sort's, by first
// key and then as the collation orders the names.
void PlainNameKeyTest::longListSortsAsOneStableSort()
{
    QStringList pool;
    for (int i = 1; i <= 150; ++i) {
        pool.append(u"report %1.txt"_s.arg(i));
        pool.append(u"r\u00e9sum\u00e9 %1.txt"_s.arg(i));
        pool.append(u"photo_%1-b"_s.arg(i * 7));
        pool.append(u"\u00e9t\u00e9 %1"_s.arg(i * 3));
    }
    // The pool's own order, checked to hold no two names the collation calls equal.
    std::vector<int> byName(size_t(pool.size()));
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(),
              [&](int a, int b) { return compareNames(pool.at(a), pool.at(b)) < 0; });
    std::vector<int> nameRank(size_t(pool.size()));
    for (size_t i = 0; i < byName.size(); ++i) {
        nameRank[size_t(byName[i])] = int(i);
        if (i > 0)
            QVERIFY(compareNames(pool.at(byName[i - 1]), pool.at(byName[i])) != 0);
    }
    QRandomGenerator random(20261216);
    const qsizetype count = 60000;
    std::vector<int> nameOf(static_cast<size_t>(count));
    std::vector<qint64> firstKeys(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        nameOf[size_t(i)] = random.bounded(int(pool.size()));
        firstKeys[size_t(i)] = random.bounded(4) - 1;
    }
    const NameSortKeys keys(count, [&](qsizetype i) { return QStringView(pool.at(nameOf[size_t(i)])); });
    // Coming in shuffled, so that the place each came in matters for equal names.
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<qsizetype> expected = order;
    std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
        if (firstKeys[size_t(a)] != firstKeys[size_t(b)])
            return firstKeys[size_t(a)] < firstKeys[size_t(b)];
        return nameRank[size_t(nameOf[size_t(a)])] < nameRank[size_t(nameOf[size_t(b)])];
    });
    keys.sort(order, firstKeys);
    QVERIFY(order == expected);
}

void PlainNameKeyTest::listingOrderMatchesCollationKeys_data()
{
    QTest::addColumn<QStringList>("stems");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("numbered");
    // Names of both kinds, many that differ only in case or leading zeros (equal
    // keys, told apart by their paths), and stems longer than eight and sixteen
    // key bytes, so that ties go several words deep.
    const QStringList mixed{u"report "_s,
                            u"Report "_s,
                            u"report 0"_s,
                            u"r\u00e9sum\u00e9 "_s,
                            u"a long shared name that goes on "_s,
                            u"A long shared name that goes on-"_s,
                            u"\u65e5\u672c "_s,
                            u"x"_s,
                            u"na\u00efve "_s,
                            u"notes_"_s};
    QTest::newRow("mixed names in several slices") << mixed << 20000 << true;
    // More names sharing their first eight key bytes than one thread sorts alone.
    QTest::newRow("one long run of ties")
        << QStringList{u"photograph "_s, u"Photograph-"_s} << 70000 << true;
    // As many of one name, each key read to its end: only their paths tell them apart.
    QTest::newRow("one long run of equal names") << QStringList{u"same name"_s} << 70000 << false;
}

// A listing sorted by name with plain keys where names have them, against the
// same records sorted by collation keys alone, in every direction, folders first
// or not.
void PlainNameKeyTest::listingOrderMatchesCollationKeys()
{
    QFETCH(QStringList, stems);
    QFETCH(int, count);
    QFETCH(bool, numbered);
    std::mt19937 random(20261216);
    QList<FileItem> items;
    for (int i = 0; i < count; ++i) {
        FileItem item;
        item.name = stems.at(int(random() % stems.size()));
        if (numbered) {
            item.name += QString::number(random() % 9000) + (i % 4 == 0 ? u".txt"_s : QString());
            item.name += u" "_s + QString::number(i % 7); // a few repeats of every name
        }
        item.setUrl(QUrl::fromLocalFile(u"/f/%1 %2"_s.arg(item.name).arg(i)));
        item.isFolder = random() % 3 == 0;
        items.append(item);
    }
    // The order the collation keys give, names that compare equal by their paths.
    std::vector<QCollatorSortKey> keys;
    std::vector<QByteArray> paths;
    for (const FileItem &item : std::as_const(items)) {
        keys.push_back(nameSortKey(item.name));
        paths.push_back(QFile::encodeName(item.url().toLocalFile()));
    }
    for (const bool ascending : {true, false}) {
        for (const bool foldersFirst : {true, false}) {
            const FileSortOrder order{SortKey::Name, ascending, foldersFirst};
            std::vector<qsizetype> expected(static_cast<size_t>(count));
            std::iota(expected.begin(), expected.end(), qsizetype(0));
            std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
                if (foldersFirst && items.at(a).isFolder != items.at(b).isFolder)
                    return items.at(a).isFolder;
                const int byName = keys[size_t(a)].compare(keys[size_t(b)]);
                if (byName != 0)
                    return ascending ? byName < 0 : byName > 0;
                return paths[size_t(a)] < paths[size_t(b)];
            });
            const auto sorted = sortedByPlainNames(items, order);
            QVERIFY(sorted);
            QCOMPARE(sorted->size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                if ((*sorted)[i] != expected[i])
                    QFAIL(
                        qPrintable(u"place %1: \"%2\" where \"%3\" belongs (%4, %5)"_s.arg(i)
                                       .arg(items.at((*sorted)[i]).name, items.at(expected[i]).name)
                                       .arg(ascending ? "ascending" : "descending",
                                            foldersFirst ? "folders first" : "folders mixed")));
            }
        }
    }
}

QTEST_MAIN(PlainNameKeyTest)
#include "PlainNameKeyTest.moc"
