#include "widgets/AccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

namespace Vorel {

namespace {

// The name this filter last gave a widget: a name that differs from it was set by the
// program, which always wins.
constexpr char givenNameProperty[] = "vorelGivenAccessibleName";

QString withoutMnemonic(QString text)
{
    // "&Open" reads "Open"; "&&" is a literal ampersand.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

bool hasOwnText(const QAbstractButton *button)
{
    if (!withoutMnemonic(button->text()).isEmpty())
        return true;
    const auto *tool = qobject_cast<const QToolButton *>(button);
    return tool && tool->defaultAction() && !withoutMnemonic(tool->defaultAction()->text()).isEmpty();
}

// The name the widget should be given, or none where it needs none from here.
QString fallbackName(QWidget *widget)
{
    // Qt's own overflow button of a tool bar, an arrow with neither text nor tip.
    if (widget->objectName() == QLatin1String("qt_toolbar_ext_button"))
        return QCoreApplication::translate("Vorel::AccessibleNames", "More Toolbar Items");
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (hasOwnText(button))
            return {};
        return widget->toolTip();
    }
    if (auto *field = qobject_cast<QLineEdit *>(widget)) {
        // The field of a spin box or an editable combo box is named with its owner.
        if (qobject_cast<QAbstractSpinBox *>(widget->parentWidget())
            || qobject_cast<QComboBox *>(widget->parentWidget())) {
            return {};
        }
        return field->placeholderText().isEmpty() ? widget->toolTip() : field->placeholderText();
    }
    if (qobject_cast<QAbstractSlider *>(widget) || qobject_cast<QProgressBar *>(widget)
        || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)) {
        return widget->toolTip();
    }
    return {};
}

// A text field's buttons are tool buttons showing its actions: Qt's clear button, and the
// program's icons (a magnifier before a search field), read out by their action's text.
void nameFieldActions(QLineEdit *field)
{
    const QString fieldName = field->accessibleName();
    for (QAction *action : field->findChildren<QAction *>()) {
        if (!action->text().isEmpty())
            continue;
        if (action->objectName() == QLatin1String("_q_qlineeditclearaction"))
            action->setText(QCoreApplication::translate("Vorel::AccessibleNames", "Clear"));
        else if (!fieldName.isEmpty())
            action->setText(fieldName);
    }
}

} // namespace

AccessibleNames::AccessibleNames(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    for (QWidget *widget : QApplication::allWidgets())
        nameWidget(widget);
}

AccessibleNames::~AccessibleNames() { qApp->removeEventFilter(this); }

void AccessibleNames::nameWidget(QWidget *widget)
{
    const QString current = widget->accessibleName();
    // Most widgets have no name at all: the property is looked up by name through the
    // class's meta-objects, for every widget made and shown, only where one is set.
    const bool isOurs = current.isEmpty() || [&] {
        const QVariant given = widget->property(givenNameProperty);
        return given.isValid() && given.toString() == current;
    }();
    if (isOurs) {
        const QString name = fallbackName(widget);
        if (name != current) {
            widget->setAccessibleName(name);
            widget->setProperty(givenNameProperty, name);
        }
    }
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        nameFieldActions(field);
}

bool AccessibleNames::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
    case QEvent::ToolTipChange:
        if (watched->isWidgetType())
            nameWidget(static_cast<QWidget *>(watched));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Vorel
