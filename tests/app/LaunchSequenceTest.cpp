#include "app/LaunchSequence.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Runs the event loop until the turns queued before this call have run: zero timers
// fire in the order they were started.
bool turnPassed()
{
    bool passed = false;
    QTimer::singleShot(0, [&passed] { passed = true; });
    return QTest::qWaitFor([&passed] { return passed; }, 10000);
}

QList<QMessageBox *> openAlerts()
{
    QList<QMessageBox *> alerts;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            alerts.append(box);
    }
    return alerts;
}

} // namespace

// The launch's first window: it waits for the paths handed over at launch, is none when
// the start was for another program's request, and the items not found are named once.
class LaunchSequenceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void firstWindowWaitsForHandedOverPaths_data();
    void firstWindowWaitsForHandedOverPaths();
    void missingItemsNamedOnceAfterTheFirstWindow();
};

void LaunchSequenceTest::cleanup()
{
    for (QMessageBox *box : openAlerts())
        delete box;
}

void LaunchSequenceTest::firstWindowWaitsForHandedOverPaths_data()
{
    QTest::addColumn<bool>("byRequest");
    QTest::addColumn<int>("handedOver");      // paths being looked at when the launch ends
    QTest::addColumn<int>("endedBeforeTurn"); // of those, opened before the next turn
    QTest::addColumn<int>("restored");        // saved windows opened in the end
    QTest::newRow("nothing handed over") << false << 0 << 0 << 1;
    QTest::newRow("two paths still looked at") << false << 2 << 0 << 1;
    QTest::newRow("paths opened within the turn") << false << 2 << 2 << 1;
    QTest::newRow("one of two opened within the turn") << false << 2 << 1 << 1;
    QTest::newRow("started for a request") << true << 0 << 0 << 0;
    QTest::newRow("started for a request, path looked at") << true << 1 << 0 << 0;
}

void LaunchSequenceTest::firstWindowWaitsForHandedOverPaths()
{
    QFETCH(bool, byRequest);
    QFETCH(int, handedOver);
    QFETCH(int, endedBeforeTurn);
    QFETCH(int, restored);
    int restores = 0;
    LaunchSequence launch([&restores] { ++restores; });
    launch.setStartedByRequest(byRequest);
    for (int i = 0; i < handedOver; ++i)
        launch.handOverBegan();
    launch.finish();
    for (int i = 0; i < endedBeforeTurn; ++i)
        launch.handOverEnded();
    QCOMPARE(restores, 0); // never before the turn: the handed-over windows come first
    QVERIFY(turnPassed());
    const int stillLooking = handedOver - endedBeforeTurn;
    QCOMPARE(launch.hasFinished(), stillLooking == 0);
    for (int i = 0; i < stillLooking; ++i) {
        QCOMPARE(restores, 0);
        launch.handOverEnded();
    }
    QCOMPARE(restores, restored);
    QVERIFY(launch.hasFinished());
    // Requests after the launch open their own windows: no saved window again.
    launch.handOverBegan();
    launch.handOverEnded();
    QCOMPARE(restores, restored);
}

void LaunchSequenceTest::missingItemsNamedOnceAfterTheFirstWindow()
{
    LaunchSequence launch([] {});
    launch.handOverBegan();
    launch.addMissingItem(u"/gone/one"_s);
    launch.addMissingItem(u"/gone/two"_s);
    launch.reportMissingItems(); // during the launch: waits for the first window
    QVERIFY(openAlerts().isEmpty());
    launch.finish();
    QVERIFY(turnPassed());
    QVERIFY(openAlerts().isEmpty());
    launch.handOverEnded();
    QTRY_COMPARE(openAlerts().size(), 1);
    QCOMPARE(openAlerts().first()->text(), u"2 items can\u2019t be found."_s);
    QVERIFY(openAlerts().first()->detailedText().contains(u"/gone/two"_s)
            || openAlerts().first()->informativeText().contains(u"/gone/two"_s));
    launch.reportMissingItems(); // said once
    QCOMPARE(openAlerts().size(), 1);
}

QTEST_MAIN(LaunchSequenceTest)
#include "LaunchSequenceTest.moc"
