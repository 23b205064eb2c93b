#include "widgets/CaretBlinkLimit.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTest>

using namespace Vorel;
using namespace std::chrono_literals;

namespace {

// Counts the blinks of the carets: the text controls' timer events.
class BlinkCount final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && watched->inherits("QWidgetTextControl"))
            ++count;
        return false;
    }
};

} // namespace

class CaretBlinkLimitTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void caretRestsAndWakesWithTheKeyboard();
};

// A focused editor's caret blinks until nothing was typed or clicked for the timeout,
// then stays shown without a timer; the next key makes it blink again.
void CaretBlinkLimitTest::caretRestsAndWakesWithTheKeyboard()
{
    QApplication::setCursorFlashTime(600);
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("notes"));
    editor.show();
    QApplication::setActiveWindow(&editor);
    editor.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    BlinkCount blinks;
    qApp->installEventFilter(&blinks);
    {
        CaretBlinkLimit limit(300ms);
        QTRY_VERIFY(blinks.count > 0); // blinking at first
        QTRY_VERIFY(limit.isResting());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        blinks.count = 0;
        QTest::keyClick(&editor, Qt::Key_End);
        QVERIFY(!limit.isResting());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 600);
        QTRY_VERIFY(blinks.count > 0);
        QTRY_VERIFY(limit.isResting()); // and at rest again after the next spell
    }
    // Gone, it leaves the application blinking as before.
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 600);
}

QTEST_MAIN(CaretBlinkLimitTest)
#include "CaretBlinkLimitTest.moc"
