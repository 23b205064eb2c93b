#include "model/Parallel.h"

#include <QTest>
#include <algorithm>
#include <random>
#include <vector>

using namespace Vorel;

class ParallelTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stableSortKeepsEqualsInOrder_data();
    void stableSortKeepsEqualsInOrder();
};

void ParallelTest::stableSortKeepsEqualsInOrder_data()
{
    // Sizes around the run length and past it, so that runs are merged whole, cut
    // into pieces, and left over as an odd last run; few distinct keys, so that the
    // cuts fall amid long stretches of equal values.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("distinct");
    QTest::newRow("one run") << 5000 << 7;
    QTest::newRow("two runs, cut") << 17000 << 3;
    QTest::newRow("three runs, odd last") << 24577 << 50;
    QTest::newRow("many runs, all equal") << 300000 << 1;
    QTest::newRow("many runs, spread") << 300001 << 100000;
}

void ParallelTest::stableSortKeepsEqualsInOrder()
{
    QFETCH(int, count);
    QFETCH(int, distinct);
    struct Value
    {
        int key = 0;
        int position = 0;
    };
    std::mt19937 random(quint32(count) * 31u + quint32(distinct));
    std::uniform_int_distribution<int> keys(0, distinct - 1);
    std::vector<Value> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = Value{keys(random), i};
    std::vector<Value> expected = values;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Value &a, const Value &b) { return a.key < b.key; });

    parallelStableSort(values, [](const Value &a, const Value &b) { return a.key < b.key; });

    QCOMPARE(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i) {
        QCOMPARE(values[i].key, expected[i].key);
        QCOMPARE(values[i].position, expected[i].position);
    }
}

QTEST_GUILESS_MAIN(ParallelTest)
#include "ParallelTest.moc"
