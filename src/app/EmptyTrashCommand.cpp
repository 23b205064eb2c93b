#include "app/EmptyTrashCommand.h"

#include "platform/IoExecutor.h"
#include "widgets/PlainText.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace Vorel {

QMessageBox *makeEmptyTrashConfirmation(QWidget *parent, int itemCount)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(u"emptyTrashConfirmation"_s);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QObject::tr("Empty Trash"));
    box->setText(QObject::tr("Are you sure you want to permanently erase the items in the Trash?"));
    box->setInformativeText(
        (itemCount == 1 ? QObject::tr("1 item will be erased.")
                        : QObject::tr("%1 items will be erased.").arg(QLocale().toString(itemCount)))
        + u' ' + QObject::tr("You can’t undo this action."));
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
    if (m_running) {
        // Never nothing: the running command shows where it is.
        if (m_confirmation) {
            m_confirmation->raise();
            m_confirmation->activateWindow();
        } else if (m_done) {
            showProgress();
        }
        Q_EMIT joined();
        return;
    }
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
    QMessageBox *box =
        makeEmptyTrashConfirmation(QApplication::activeWindow(), std::max(listing.itemCount, 1));
    m_confirmation = box;
    QAbstractButton *empty = box->defaultButton();
    const QList<QByteArray> items = listing.items;
    // Any way of closing the alert but the Empty Trash button leaves the Trash as it is.
    connect(box, &QMessageBox::finished, this, [this, box, empty, items] {
        if (box->clickedButton() != empty) {
            end(0, int(items.size()));
            return;
        }
        remove(items);
    });
    showAlert(box);
}

void EmptyTrashCommand::remove(const QList<QByteArray> &items)
{
    m_done = std::make_shared<std::atomic<int>>(0);
    m_total = int(items.size());
    // A long removal shows its progress; a short one is over before anything shows.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    int ticks = 0;
    connect(m_progressTimer, &QTimer::timeout, this, [this, ticks]() mutable {
        if (++ticks >= 5 && !m_progress)
            showProgress();
        if (m_progress)
            m_progress->setValue(m_done->load(std::memory_order_relaxed));
    });
    m_progressTimer->start();
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [items, done = m_done](const IoExecutor::Token &) {
            return removeTrashContents(
                items, [&done](int count) { done->store(count, std::memory_order_relaxed); });
        },
        [this](EmptyTrashOutcome outcome) {
            delete m_progressTimer;
            m_progressTimer = nullptr;
            delete m_progress.data();
            m_done.reset();
            if (outcome.left > 0) {
                // Going on past an item that cannot go is right, staying silent is not.
                auto *box = new QMessageBox(QApplication::activeWindow());
                box->setObjectName(u"trashItemsLeftAlert"_s);
                box->setIcon(QMessageBox::Warning);
                box->setText(
                    tr("%n item(s) couldn’t be removed from the Trash.", nullptr, outcome.left));
                if (outcome.firstError)
                    box->setInformativeText(outcome.firstError->message);
                showAlert(box);
            }
            end(outcome.removed, outcome.left);
        });
}

void EmptyTrashCommand::showProgress()
{
    if (m_progress) {
        m_progress->raise();
        return;
    }
    auto *progress = new QProgressDialog(QApplication::activeWindow());
    progress->setObjectName(u"emptyTrashProgress"_s);
    progress->setWindowTitle(tr("Empty Trash"));
    progress->setLabelText(tr("Emptying the Trash…"));
    progress->setCancelButton(nullptr); // what went is gone: stopping halfway saves nothing
    progress->setRange(0, std::max(m_total, 1));
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(m_done ? m_done->load(std::memory_order_relaxed) : 0);
    progress->setWindowModality(Qt::NonModal);
    progress->show();
    m_progress = progress;
}

void EmptyTrashCommand::end(int removed, int left)
{
    m_running = false;
    Q_EMIT finished(removed, left);
}

} // namespace Vorel
