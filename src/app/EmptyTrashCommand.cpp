#include "app/EmptyTrashCommand.h"

#include "platform/IoExecutor.h"
#include "widgets/PlainText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace Vorel {

QMessageBox *makeEmptyTrashConfirmation(QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(u"emptyTrashConfirmation"_s);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QObject::tr("Empty Trash"));
    box->setText(QObject::tr("Are you sure you want to permanently erase the items in the Trash?"));
    box->setInformativeText(QObject::tr("You can’t undo this action."));
    QPushButton *empty = box->addButton(QObject::tr("Empty Trash"), QMessageBox::DestructiveRole);
    empty->setObjectName(u"emptyTrashButton"_s);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(empty);
    return box;
}

EmptyTrashCommand::EmptyTrashCommand(Lister lister, QObject *parent)
    : QObject(parent)
    , m_lister(std::move(lister))
{
}

void EmptyTrashCommand::run()
{
    if (m_running)
        return;
    m_running = true;
    // Listing the volumes' trashes may wait on a disk; never on the main thread.
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [lister = m_lister](const IoExecutor::Token &) { return lister(); },
        [this](TrashListing listing) { listed(listing); });
}

void EmptyTrashCommand::showAlert(QMessageBox *box)
{
    usePlainText(*box); // error messages name the items
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void EmptyTrashCommand::listed(const TrashListing &listing)
{
    if (listing.error) {
        auto *box = new QMessageBox(QApplication::activeWindow());
        box->setObjectName(u"trashUnreadableAlert"_s);
        box->setIcon(QMessageBox::Warning);
        box->setText(tr("Vorel can’t see the Trash yet"));
        box->setInformativeText(listing.error->message);
        connect(box, &QMessageBox::finished, this, [this] { end(0, 0); });
        showAlert(box);
        return;
    }
    if (listing.items.isEmpty()) {
        end(0, 0);
        return;
    }
    QMessageBox *box = makeEmptyTrashConfirmation(QApplication::activeWindow());
    QAbstractButton *empty = box->defaultButton();
    const QList<QByteArray> items = listing.items;
    // Any way of closing the alert but the Empty Trash button leaves the Trash as it is.
    connect(box, &QMessageBox::finished, this, [this, box, empty, items] {
        if (box->clickedButton() != empty) {
            end(0, int(items.size()));
            return;
        }
        IoExecutor::shared().run(
            IoExecutor::Lane::Mutation, this,
            [items](const IoExecutor::Token &) { return removeTrashContents(items); },
            [this](EmptyTrashOutcome outcome) {
                if (outcome.left > 0) {
                    // Going on past an item that cannot go is right, staying silent is not.
                    auto *box = new QMessageBox(QApplication::activeWindow());
                    box->setObjectName(u"trashItemsLeftAlert"_s);
                    box->setIcon(QMessageBox::Warning);
                    box->setText(tr("%n item(s) couldn’t be removed from the Trash.", nullptr,
                                    outcome.left));
                    if (outcome.firstError)
                        box->setInformativeText(outcome.firstError->message);
                    showAlert(box);
                }
                end(outcome.removed, outcome.left);
            });
    });
    showAlert(box);
}

void EmptyTrashCommand::end(int removed, int left)
{
    m_running = false;
    Q_EMIT finished(removed, left);
}

} // namespace Vorel
