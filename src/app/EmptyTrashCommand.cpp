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

namespace {

// Past this many entries the bar counts steps of the whole instead.
constexpr qint64 progressSteps = 1000000;

} // namespace

QMessageBox *makeEmptyTrashConfirmation(QWidget *parent, qint64 itemCount)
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
    // Everything that goes, what trashed folders hold too: one folder of thousands of
    // files is no "1 item".
    QMessageBox *box = makeEmptyTrashConfirmation(QApplication::activeWindow(),
                                                  std::max<qint64>(listing.entryCount, 1));
    m_confirmation = box;
    QAbstractButton *empty = box->defaultButton();
    const QList<QByteArray> items = listing.items;
    const qint64 entries = listing.removalEntryCount();
    // Any way of closing the alert but the Empty Trash button leaves the Trash as it is.
    connect(box, &QMessageBox::finished, this, [this, box, empty, items, entries] {
        if (box->clickedButton() != empty) {
            end(0, int(items.size()));
            return;
        }
        remove(items, entries);
    });
    showAlert(box);
}

int EmptyTrashCommand::progressValue(qint64 done) const
{
    // The bar's range is an int: past a million entries it counts millionths of the whole.
    if (m_total <= progressSteps)
        return int(done);
    return int(std::min(done, m_total) * progressSteps / m_total);
}

void EmptyTrashCommand::remove(const QList<QByteArray> &items, qint64 entries)
{
    m_done = std::make_shared<std::atomic<qint64>>(0);
    m_total = std::max<qint64>(entries, 1);
    // A long removal shows its progress; a short one is over before anything shows.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    int ticks = 0;
    connect(m_progressTimer, &QTimer::timeout, this, [this, ticks]() mutable {
        if (++ticks >= 5 && !m_progress)
            showProgress();
        if (m_progress)
            m_progress->setValue(progressValue(m_done->load(std::memory_order_relaxed)));
    });
    m_progressTimer->start();
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [items, done = m_done](const IoExecutor::Token &) {
            // Every entry removed, at any depth: the bar moves through one big folder too.
            return removeTrashContents(
                items, [&done](qint64 count) { done->store(count, std::memory_order_relaxed); });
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
    progress->setRange(0, int(std::min<qint64>(m_total, progressSteps)));
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(m_done ? progressValue(m_done->load(std::memory_order_relaxed)) : 0);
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
