/*
 * Checks that a ProgressLine turns the mouse's x position into a fraction of its width and hands
 * it to the setOnSeek callback, on a press and on each move with the button held.
 */
#include "viewerui/ProgressLine.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

using namespace Vorel;

class ProgressLineTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clickSeeks_data();
    void clickSeeks();
    void dragSeeksAtEveryMove();
};

void ProgressLineTest::clickSeeks_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<double>("fraction");
    QTest::newRow("left edge") << 600 << 0 << 0.0;
    QTest::newRow("a quarter") << 600 << 150 << 0.25;
    QTest::newRow("three quarters") << 200 << 150 << 0.75;
    // The last pixel of 600 is 599, so a click inside the line stays just short of 1.0.
    QTest::newRow("right edge") << 600 << 599 << 599.0 / 600;
}

void ProgressLineTest::clickSeeks()
{
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(double, fraction);
    ProgressLine line;
    line.resize(width, 16);
    QList<double> seeks;
    line.setOnSeek([&](double f) { seeks.append(f); });
    QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(x, 8));
    // Exactly one entry: the press seeks and the release adds nothing.
    QCOMPARE(seeks, QList<double>{fraction});
    QCOMPARE(line.progress(), fraction);

    // Beyond the ends, and a view too narrow to divide by.
    QCOMPARE(ProgressLine::fractionAt(-20, width), 0.0);
    QCOMPARE(ProgressLine::fractionAt(width + 30, width), 1.0);
    QCOMPARE(ProgressLine::fractionAt(0.5, 1), 0.5);
    QCOMPARE(ProgressLine::fractionAt(3, 0), 1.0);
}

void ProgressLineTest::dragSeeksAtEveryMove()
{
    ProgressLine line;
    line.resize(400, 16);
    QList<double> seeks;
    line.setOnSeek([&](double f) { seeks.append(f); });
    QTest::mousePress(&line, Qt::LeftButton, {}, QPoint(100, 8));
    // Built by hand to state that no button caused the move while the left one is held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 8), line.mapToGlobal(QPointF(200, 8)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&line, &move);
    QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(200, 8));
    // 100 / 400 and 200 / 400; the release at 200 does not repeat the last value.
    QCOMPARE(seeks, (QList<double>{0.25, 0.5}));
}

QTEST_MAIN(ProgressLineTest)
#include "ProgressLineTest.moc"
