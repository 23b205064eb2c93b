/*
 * Builds the message boxes behind the item actions' alerts and the transfer clash question. None
 * of them waits: each box is shown through FocusReturn, and the user's decision comes back later
 * through a callback run by the box's signals. The clash question is put together by
 * makeConflictBox, which maps buttons to resolutions, and askConflictInSheet reads that map when
 * the box finishes. A flag shared by two signal handlers keeps its callback to a single call.
 */
#include "browser/MessageBoxAlerts.h"

#include "model/TextFormatters.h"
#include "platform/LocalPath.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FocusReturn.h"
#include "widgets/PlainText.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace Vorel {

void showErrorAlertFor(const Error &error, QObject *window)
{
    // The cast gives null for a null `window` and for an object that is not a widget, so
    // showErrorAlert must cope with having no window.
    showErrorAlert(error, qobject_cast<QWidget *>(window));
}

void MessageBoxItemActionAlerts::showError(const Error &error, QObject *window)
{
    showErrorAlertFor(error, window);
}

void MessageBoxItemActionAlerts::showNameTaken(const QString &name)
{
    auto *box = new QMessageBox(
        QMessageBox::Warning, QString(),
        QApplication::translate("Vorel::ItemActions", "The name “%1” is already taken.").arg(name),
        QMessageBox::Ok);
    // Qt guesses the text format of a message box by default, so a file name that holds HTML tags
    // could be rendered as markup instead of being shown as typed.
    usePlainText(*box);
    box->setInformativeText(
        QApplication::translate("Vorel::ItemActions", "Please choose a different name."));
    box->setWindowModality(Qt::ApplicationModal);
    FocusReturn::show(*box);
}

void MessageBoxItemActionAlerts::confirmDelete(const QString &message,
                                               const QString &informative,
                                               std::function<void()> confirmed)
{
    auto *box = new QMessageBox(QMessageBox::Critical, QString(), message, QMessageBox::NoButton);
    usePlainText(*box);
    box->setInformativeText(informative);
    box->setObjectName(QStringLiteral("deleteImmediatelyAlert"));
    QPushButton *remove = box->addButton(QApplication::translate("Vorel::ItemActions", "Delete"),
                                         QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QApplication::translate("Vorel::ItemActions", "Cancel"),
                                         QMessageBox::RejectRole);
    // Return deletes and Escape cancels. Both are set explicitly, so neither key depends on the
    // order or the roles of the buttons.
    box->setDefaultButton(remove);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    // Shown first, so the focus is back before the deletion starts.
    FocusReturn::show(*box);
    // Only a click on Delete runs the callback. Cancel and Escape end without any call, so the
    // caller must not wait for an answer. With the box as context, the connection goes away
    // together with the box.
    QObject::connect(box, &QDialog::finished, box, [box, remove, confirmed = std::move(confirmed)] {
        if (box->clickedButton() == remove)
            confirmed();
    });
}

void MessageBoxItemActionAlerts::beep() { QApplication::beep(); }

namespace {

// The clash question with its buttons; `answerOf` reads the answer once it is closed.
struct ConflictBox
{
    // Plain pointers that own nothing: copies of this struct refer to the same box, which must
    // still exist when `answer` is called.
    QMessageBox *box;
    // Holds only the buttons that carry a resolution. Stop is left out on purpose, so that looking
    // it up finds nothing.
    QHash<QAbstractButton *, ConflictResolution> answers;
    QCheckBox *applyToAll;

    ConflictAnswer answer() const
    {
        ConflictAnswer answer;
        // A click on Replace finds its entry and sets the resolution. Stop, or no clicked button
        // at all, leaves `resolution` at its default, which the caller takes as Stop.
        const auto found = answers.constFind(box->clickedButton());
        if (found != answers.constEnd())
            answer.resolution = *found;
        answer.applyToAll = applyToAll->isChecked();
        return answer;
    }
};

ConflictBox makeConflictBox(const TransferPlan::Conflict &conflict, QWidget *parent)
{
    ConflictBox made{new QMessageBox(parent), {}, nullptr};
    QMessageBox &box = *made.box;
    usePlainText(box);
    box.setIcon(QMessageBox::Warning);
    box.setText(QApplication::translate("Vorel::TransferPlan",
                                        "An item named “%1” already exists in this location.")
                    .arg(displayName(fileNameBytes(conflict.existing))));
    // The advice explains the one choice that touches existing items: Merge for two folders,
    // Replace otherwise. It follows the sizes and dates of both items after an empty line.
    const QString advice =
        conflict.bothFolders
            ? QApplication::translate(
                "Vorel::TransferPlan",
                "Merge keeps everything from both folders. Where a file is in both, the newer "
                "one is kept and the older one goes to the Trash.")
            : QApplication::translate("Vorel::TransferPlan",
                                      "Replace moves the existing item to the Trash.");
    box.setInformativeText(replaceFactsText(conflict.existingFacts.size,
                                            conflict.existingFacts.modified,
                                            conflict.sourceFacts.size,
                                            conflict.sourceFacts.modified)
                           + QStringLiteral("\n\n") + advice);
    QPushButton *first = nullptr;
    // An answer without a value marks Stop, which gets the reject role. As the only button with
    // that role it is also what Escape presses, so dismissing the box stops the transfer.
    const auto add = [&](const QString &text, std::optional<ConflictResolution> answer) {
        QPushButton *button =
            box.addButton(text, answer ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (answer)
            made.answers.insert(button, *answer);
        if (!first)
            first = button;
    };
    if (conflict.bothFolders)
        add(QApplication::translate("Vorel::TransferPlan", "Merge"), ConflictResolution::merge);
    add(QApplication::translate("Vorel::TransferPlan", "Keep Both"), ConflictResolution::keepBoth);
    add(QApplication::translate("Vorel::TransferPlan", "Replace"), ConflictResolution::replace);
    add(QApplication::translate("Vorel::TransferPlan", "Skip"), ConflictResolution::skip);
    add(QApplication::translate("Vorel::TransferPlan", "Stop"), std::nullopt);
    // The first button added is the default: Merge for two folders, Keep Both in every other case.
    // Return therefore never picks Replace unless the user moved to it.
    box.setDefaultButton(first);
    made.applyToAll = new QCheckBox(QApplication::translate("Vorel::TransferPlan", "Apply to all"));
    box.setCheckBox(made.applyToAll);
    return made;
}

} // namespace

void askConflictInSheet(const TransferPlan::Conflict &conflict,
                        QObject *window,
                        std::function<void(ConflictAnswer)> answered)
{
    auto *parent = qobject_cast<QWidget *>(window);
    // A sheet belongs to a top-level window, while `window` may be a widget deep inside one. The
    // widget itself still goes to FocusReturn below.
    const ConflictBox made = makeConflictBox(conflict, parent ? parent->window() : nullptr);
    QMessageBox *box = made.box;
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Shown first, so the focus is back before the answer is acted on.
    FocusReturn::show(*box, parent);
    // Exactly one answer: the one clicked, or Stop when the box goes unanswered (its
    // window closed), since a planner waits for it.
    auto isAnswered = std::make_shared<bool>(false);
    // Clicking Replace flips the flag from false to true and passes on the resolution; when the
    // box is destroyed later, the other handler finds true and stays silent.
    QObject::connect(box, &QMessageBox::finished, box, [made, answered, isAnswered] {
        if (std::exchange(*isAnswered, true))
            return;
        answered(made.answer());
    });
    // Runs however the box goes, on the main thread, where the box lives.
    QObject::connect(box, &QObject::destroyed, QCoreApplication::instance(), [answered, isAnswered] {
        // By now the QMessageBox part of the object is destroyed, so its buttons can't be asked. A
        // default answer is sent instead, with no resolution and “Apply to all” off.
        if (!std::exchange(*isAnswered, true))
            answered({});
    });
}

} // namespace Vorel
