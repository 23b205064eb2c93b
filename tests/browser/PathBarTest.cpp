#include "browser/PathBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Vorel;
using namespace Qt::StringLiterals;

class PathBarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneTabStopArrowsWithin();
};

// Focus given to the path bar (the window's Tab order holds the bar as one stop) goes
// to the shown folder's button; the arrows walk its folders, and the bar keeps the
// one reached for the next time.
void PathBarTest::oneTabStopArrowsWithin()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    auto *bar = new PathBar(&window);
    layout->addWidget(before);
    layout->addWidget(bar);
    window.resize(1200, 200);
    bar->setUrl(QUrl::fromLocalFile(u"/one/two/three"_s));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QList<QToolButton *> buttons = bar->buttons();
    QCOMPARE(buttons.size(), 4);
    for (QToolButton *button : buttons)
        QVERIFY(!(button->focusPolicy() & Qt::TabFocus));

    bar->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), buttons.last()); // the shown folder
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), buttons.at(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCOMPARE(QApplication::focusWidget(), buttons.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left); // nothing before the root
    QCOMPARE(QApplication::focusWidget(), buttons.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), buttons.at(1));
    // Space opens the folder in focus.
    QSignalSpy clicked(bar, &PathBar::componentClicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().toUrl(), QUrl::fromLocalFile(u"/one"_s));
    // Left and come back: the bar gives the focus to the folder it was on.
    before->setFocus(Qt::TabFocusReason);
    bar->setFocus(Qt::BacktabFocusReason);
    QCOMPARE(QApplication::focusWidget(), buttons.at(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QCOMPARE(QApplication::focusWidget(), buttons.last());
}

QTEST_MAIN(PathBarTest)

#include "PathBarTest.moc"
