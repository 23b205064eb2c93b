/*
 * Checks that withUniqueAccessLetters returns a menu's titles with the ampersands placed so that
 * no two marked titles share a letter. A data row pairs the titles given with the exact list
 * wanted back, in the same order, and the test method compares the two whole, so a title that
 * should stay as it was is checked as strictly as one that changes.
 */
#include "model/MenuText.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class MenuTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uniqueAccessLetters_data();
    void uniqueAccessLetters();
};

void MenuTextTest::uniqueAccessLetters_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("lettered");
    QTest::newRow("marked letters kept")
        << QStringList{u"&Open"_s, u"&Save"_s} << QStringList{u"&Open"_s, u"&Save"_s};
    // Both titles mark C. The first keeps it, and the second goes to the H of "Here" rather than
    // to the nearer u of "Cut".
    QTest::newRow("a shared letter moves to a word's start")
        << QStringList{u"&Copy"_s, u"&Cut Here"_s} << QStringList{u"&Copy"_s, u"Cut &Here"_s};
    // "&View" comes later, but its own mark holds V, so "Vorel" gets its next letter, o.
    QTest::newRow("unmarked title takes a free letter")
        << QStringList{u"Vorel"_s, u"&View"_s} << QStringList{u"V&orel"_s, u"&View"_s};
    // "Ab" could only have A or B; "b" takes B, so the letter given to "Ba" moves to A.
    QTest::newRow("a letter given is moved for a later title")
        << QStringList{u"&X"_s, u"Ba"_s, u"b"_s} << QStringList{u"&X"_s, u"B&a"_s, u"&b"_s};
    // The titles before hold both A and B, so the third comes back without an ampersand.
    QTest::newRow("no letter left: none")
        << QStringList{u"&Ab"_s, u"A&b"_s, u"ab"_s} << QStringList{u"&Ab"_s, u"A&b"_s, u"ab"_s};
    // A name's own ampersands stay literal wherever the letter goes.
    QTest::newRow("literal ampersands")
        << QStringList{u"&Tom"_s, u"Tom && Jerry"_s} << QStringList{u"&Tom"_s, u"Tom && &Jerry"_s};
    QTest::newRow("only ampersands") << QStringList{u"&&"_s} << QStringList{u"&&"_s};
}

void MenuTextTest::uniqueAccessLetters()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, lettered);
    QCOMPARE(withUniqueAccessLetters(titles), lettered);
}

QTEST_GUILESS_MAIN(MenuTextTest)

#include "MenuTextTest.moc"
