#include "browser/MessageBoxAlerts.h"

#include "browser/ErrorAlert.h"
#include "platform/LocalPath.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>

namespace Vorel {

void showErrorAlertFor(const Error &error, QObject *window)
{
    showErrorAlert(error, qobject_cast<QWidget *>(window));
}

void MessageBoxItemActionAlerts::showError(const Error &error, QObject *window)
{
    showErrorAlertFor(error, window);
}

void MessageBoxItemActionAlerts::showNameTaken(const QString &name)
{
    QMessageBox box(
        QMessageBox::Warning, QString(),
        QApplication::translate("Vorel::ItemActions", "The name “%1” is already taken.").arg(name),
        QMessageBox::Ok);
    box.setInformativeText(
        QApplication::translate("Vorel::ItemActions", "Please choose a different name."));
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

ConflictAnswer MessageBoxConflictResolver::ask(const TransferPlan::Conflict &conflict)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(QApplication::translate("Vorel::TransferPlan",
                                        "An item named “%1” already exists in this location.")
                    .arg(displayName(fileNameBytes(conflict.existing))));
    box.setInformativeText(
        conflict.bothFolders
            ? QApplication::translate(
                "Vorel::TransferPlan",
                "Merge keeps everything from both folders. Where a file is in both, the newer "
                "one is kept and the older one goes to the Trash.")
            : QApplication::translate("Vorel::TransferPlan",
                                      "Replace moves the existing item to the Trash."));
    QHash<QAbstractButton *, ConflictResolution> answers;
    QPushButton *first = nullptr;
    const auto add = [&](const QString &text, std::optional<ConflictResolution> answer) {
        QPushButton *button =
            box.addButton(text, answer ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (answer)
            answers.insert(button, *answer);
        if (!first)
            first = button;
    };
    if (conflict.bothFolders)
        add(QApplication::translate("Vorel::TransferPlan", "Merge"), ConflictResolution::merge);
    add(QApplication::translate("Vorel::TransferPlan", "Keep Both"), ConflictResolution::keepBoth);
    add(QApplication::translate("Vorel::TransferPlan", "Replace"), ConflictResolution::replace);
    add(QApplication::translate("Vorel::TransferPlan", "Skip"), ConflictResolution::skip);
    add(QApplication::translate("Vorel::TransferPlan", "Stop"), std::nullopt);
    box.setDefaultButton(first);
    auto *applyToAll =
        new QCheckBox(QApplication::translate("Vorel::TransferPlan", "Apply to all"));
    box.setCheckBox(applyToAll);
    box.exec();
    ConflictAnswer answer;
    const auto found = answers.constFind(box.clickedButton());
    if (found != answers.constEnd())
        answer.resolution = *found;
    answer.applyToAll = applyToAll->isChecked();
    return answer;
}

} // namespace Vorel
