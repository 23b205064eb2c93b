/*
 * Checks the names that Qt's accessibility layer reports for widgets while an AccessibleNames
 * object is alive. Each test creates that object before its widgets, shows the window, waits until
 * it is exposed, and then reads names back through accessibleName(). One table-driven test pairs a
 * function that builds a control with the name expected for it. The others follow a name as its
 * tool tip changes, and look at buttons Qt itself creates inside line edits and toolbars.
 */
#include "widgets/AccessibleNames.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;

using WidgetMaker = std::function<QWidget *(QWidget *parent)>;
// The test table stores its cells by metatype, so the function type needs one to pass from
// addColumn to QFETCH.
Q_DECLARE_METATYPE(WidgetMaker)

namespace {

// Asks the accessibility interface rather than the widget's accessibleName property, so names
// derived from a button's text count too. An object without an interface gives an empty string.
// Qt's accessibility cache owns the interface, so it is not deleted here.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QString();
}

} // namespace

// What a screen reader reads for a control its maker gave no name.
class AccessibleNamesTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void controlIsNamed_data();
    void controlIsNamed();
    void nameFollowsToolTip();
    void fieldButtonsAreNamed();
    void toolbarOverflowIsNamed();
};

void AccessibleNamesTest::controlIsNamed_data()
{
    QTest::addColumn<WidgetMaker>("make");
    QTest::addColumn<QString>("name");
    // The explicit WidgetMaker matters: a bare lambda would be streamed as its own type and not
    // match the column.
    QTest::newRow("icon button, tool tip") << WidgetMaker([](QWidget *parent) {
        auto *button = new QToolButton(parent);
        button->setIcon(QIcon::fromTheme(u"edit-cut"_s));
        button->setToolTip(u"Add Red tag"_s);
        return button;
    }) << u"Add Red tag"_s;
    // Both sources are set to different texts so the result shows which one won. The expected name
    // also lacks the mnemonic marker: "&Open" is read as "Open".
    QTest::newRow("button's own text wins") << WidgetMaker([](QWidget *parent) {
        auto *button = new QPushButton(u"&Open"_s, parent);
        button->setToolTip(u"Opens it"_s);
        return button;
    }) << u"Open"_s;
    QTest::newRow("program's name wins") << WidgetMaker([](QWidget *parent) {
        auto *button = new QToolButton(parent);
        button->setToolTip(u"Previous frame (,)"_s);
        button->setAccessibleName(u"Previous frame"_s);
        return button;
    }) << u"Previous frame"_s;
    QTest::newRow("slider") << WidgetMaker([](QWidget *parent) {
        auto *slider = new QSlider(Qt::Horizontal, parent);
        slider->setToolTip(u"Volume"_s);
        return slider;
    }) << u"Volume"_s;
    QTest::newRow("progress bar") << WidgetMaker([](QWidget *parent) {
        auto *bar = new QProgressBar(parent);
        bar->setToolTip(u"Copying"_s);
        return bar;
    }) << u"Copying"_s;
    // With both texts present, the placeholder is expected to come before the tool tip; the next
    // row leaves only the tool tip.
    QTest::newRow("field, placeholder") << WidgetMaker([](QWidget *parent) {
        auto *field = new QLineEdit(parent);
        field->setPlaceholderText(u"Search"_s);
        field->setToolTip(u"Type to filter"_s);
        return field;
    }) << u"Search"_s;
    QTest::newRow("field, tool tip") << WidgetMaker([](QWidget *parent) {
        auto *field = new QLineEdit(parent);
        field->setToolTip(u"Server address"_s);
        return field;
    }) << u"Server address"_s;
}

void AccessibleNamesTest::controlIsNamed()
{
    QFETCH(WidgetMaker, make);
    QFETCH(QString, name);
    // Declared before the window, so it exists when the control is made and is destroyed after it.
    AccessibleNames names;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *control = make(&window);
    layout->addWidget(control);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(accessibleName(control), name);
}

// A name given from the tool tip changes with it: a tag's button says "Remove Red tag"
// once the tag is on.
void AccessibleNamesTest::nameFollowsToolTip()
{
    AccessibleNames names;
    QWidget window;
    auto *button = new QToolButton(&window);
    button->setToolTip(u"Add Red tag"_s);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(accessibleName(button), u"Add Red tag"_s);
    // No events are processed before the comparison, so the new name has to be in place when
    // setToolTip returns.
    button->setToolTip(u"Remove Red tag"_s);
    QCOMPARE(accessibleName(button), u"Remove Red tag"_s);

    // Once the program names it, the tool tip no longer does.
    button->setAccessibleName(u"Red"_s);
    button->setToolTip(u"Add Red tag"_s);
    QCOMPARE(accessibleName(button), u"Red"_s);
}

void AccessibleNamesTest::fieldButtonsAreNamed()
{
    AccessibleNames names;
    QWidget window;
    auto *field = new QLineEdit(&window);
    field->setPlaceholderText(u"Search"_s);
    field->setClearButtonEnabled(true);
    QPixmap magnifier(16, 16);
    magnifier.fill(Qt::darkGray);
    // This action has an icon but no text, so its button has no caption to be named by.
    field->addAction(QIcon(magnifier), QLineEdit::LeadingPosition);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setText(u"x"_s); // shows the clear button
    QStringList buttonNames;
    for (QToolButton *button : field->findChildren<QToolButton *>())
        buttonNames.append(accessibleName(button));
    QVERIFY2(buttonNames.size() >= 1, qPrintable(buttonNames.join(u'|')));
    QVERIFY2(buttonNames.contains(u"Clear"_s), qPrintable(buttonNames.join(u'|')));
    // An unnamed button adds an empty string to the list, so this covers the magnifier's button as
    // well as the clear button.
    QVERIFY2(!buttonNames.contains(QString()), qPrintable(buttonNames.join(u'|')));
}

void AccessibleNamesTest::toolbarOverflowIsNamed()
{
    AccessibleNames names;
    QToolBar bar;
    // Twenty text buttons, "Command 0" to "Command 19", cannot fit in a bar 60 pixels wide, which
    // makes the toolbar show its extension button.
    for (int i = 0; i < 20; ++i)
        bar.addAction(u"Command %1"_s.arg(i));
    bar.resize(60, 30);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Qt creates this button itself, so it can only be found by the object name Qt gives it.
    auto *more = bar.findChild<QToolButton *>(u"qt_toolbar_ext_button"_s);
    QVERIFY(more);
    QCOMPARE(accessibleName(more), u"More Toolbar Items"_s);
}

QTEST_MAIN(AccessibleNamesTest)
#include "AccessibleNamesTest.moc"
