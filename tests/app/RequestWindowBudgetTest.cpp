/*
 * Plays timed requests against a budget of 20 windows a minute and compares what each take()
 * grants with the expected list. The time is passed in as an argument, so a row can span a minute
 * and more without waiting. One budget serves a whole row, so a grant depends on those before it.
 */
#include "app/RequestWindowBudget.h"

#include <QTest>

using namespace Vorel;
using namespace std::chrono_literals;

class RequestWindowBudgetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundedOverTime_data();
    void boundedOverTime();
};

void RequestWindowBudgetTest::boundedOverTime_data()
{
    // Requests as (seconds after the first, windows wanted); what each may open, with 20
    // windows a minute.
    QTest::addColumn<QList<int>>("at");
    QTest::addColumn<QList<int>>("wanted");
    QTest::addColumn<QList<int>>("allowed");
    QTest::newRow("a few requests") << QList<int>{0, 1, 2} << QList<int>{3, 10, 5}
                                    << QList<int>{3, 10, 5};
    QTest::newRow("many calls of ten") << QList<int>{0, 0, 0, 1} << QList<int>{10, 10, 10, 10}
                                       << QList<int>{10, 10, 0, 0};
    QTest::newRow("two hundred calls of one") << QList<int>(200, 5) << QList<int>(200, 1)
                                              << QList<int>(20, 1) + QList<int>(180, 0);
    // The minute slides. At 60 the ten from 0 no longer count, so ten fit beside those from 30; at
    // 89 both tens still count and nothing is left; at 90 the ten from 30 drop out.
    QTest::newRow("the minute passes") << QList<int>{0, 30, 60, 89, 90}
                                       << QList<int>{10, 10, 10, 10, 10}
                                       << QList<int>{10, 10, 10, 0, 10};
}

void RequestWindowBudgetTest::boundedOverTime()
{
    QFETCH(QList<int>, at);
    QFETCH(QList<int>, wanted);
    QFETCH(QList<int>, allowed);
    RequestWindowBudget budget(20, 1min);
    const RequestWindowBudget::Clock::time_point start{};
    QList<int> got;
    for (qsizetype i = 0; i < at.size(); ++i)
        got.append(budget.take(wanted[i], start + std::chrono::seconds(at[i])));
    QCOMPARE(got, allowed);
}

QTEST_GUILESS_MAIN(RequestWindowBudgetTest)

#include "RequestWindowBudgetTest.moc"
