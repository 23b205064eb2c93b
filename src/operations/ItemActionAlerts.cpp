/*
 * Shows the alerts of the item actions on screen: failures go to the shared error alert, questions
 * and notices become message boxes, and the beep is the application's own. The texts are looked up
 * under the translation context "Vorel::ItemActions", the same one the actions use.
 */
#include "operations/ItemActionAlerts.h"

#include "operations/ErrorAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Vorel {

void MessageBoxItemActionAlerts::showError(const Error &error, QWidget *window)
{
    showErrorAlert(error, window);
}

void MessageBoxItemActionAlerts::showNameTaken(const QString &name)
{
    QMessageBox box(
        QMessageBox::Warning, QString(),
        QApplication::translate("Vorel::ItemActions", "The name “%1” is already taken.").arg(name),
        QMessageBox::Ok);
    box.setInformativeText(
        QApplication::translate("Vorel::ItemActions", "Please choose a different name."));
    // exec() runs an event loop of its own and returns only once the box is closed, so other
    // events are still handled while the caller waits here.
    box.exec();
}

bool MessageBoxItemActionAlerts::confirmDelete(const QString &message, const QString &informative)
{
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::NoButton);
    box.setInformativeText(informative);
    QPushButton *remove = box.addButton(QApplication::translate("Vorel::ItemActions", "Delete"),
                                        QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QApplication::translate("Vorel::ItemActions", "Cancel"),
                                        QMessageBox::RejectRole);
    box.setDefaultButton(remove);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

void MessageBoxItemActionAlerts::beep() { QApplication::beep(); }

} // namespace Vorel
