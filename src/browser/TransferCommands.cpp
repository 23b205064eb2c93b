#include "browser/TransferCommands.h"

#include "browser/BrowserWindowController.h"
#include "browser/FileClipboard.h"
#include "browser/MessageBoxAlerts.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/SyncSheet.h"
#include "guimodel/CommandChain.h"
#include "model/Settings.h"
#include "operations/TransferEntry.h"
#include "operations/TransferQueue.h"
#include "widgets/ErrorAlert.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Vorel::TransferCommands", text);
}

} // namespace

TransferCommands::TransferCommands(BrowserWindowController &window)
    : m_window(window)
{
    // Paste and its title follow the clipboard, whoever writes it.
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, &m_window,
                     [window = &m_window] { Q_EMIT window->commandStateChanged(); });
    const auto hasSelection = [this] { return !m_window.activeSelectedItems().isEmpty(); };
    const auto hasTwoPanes = [this] { return m_window.panes()->secondary() != nullptr; };
    const auto showsSearch = [this] {
        return m_window.activePane() != nullptr && m_window.activePane()->showsSearch();
    };
    const auto hasSelectionAndTwoPanes = [=] { return hasSelection() && hasTwoPanes(); };
    // Show This Folder in Other Pane and Compare and Sync stay enabled: with one pane
    // they open the second.
    m_commands
        .add(
            u"copyToOtherPane"_s, [this] { copyToOtherPane(TransferKind::copy); },
            hasSelectionAndTwoPanes)
        .add(
            u"moveToOtherPane"_s, [this] { copyToOtherPane(TransferKind::move); },
            hasSelectionAndTwoPanes)
        .add(u"mirrorInOtherPane"_s, [this] { mirrorInOtherPane(); })
        .add(
            u"swapPanes"_s, [this] { swapPanes(); }, hasTwoPanes)
        .appliesIn(CommandTable::folderAndTrash())
        .add(u"compareAndSync"_s, [this] { compareAndSync(); })
        .add(
            u"copy"_s, [this] { copy(); }, hasSelection)
        .add(
            u"cut"_s, [this] { cut(); }, hasSelection)
        .addValidated(
            u"paste"_s, [this] { paste(); },
            [showsSearch](QAction &item) {
                // Search results are not a folder to paste into; the title is
                // left as it was.
                if (showsSearch()) {
                    item.setEnabled(false);
                    return;
                }
                // The title follows the pending cut even when the item ends up
                // disabled.
                const KnownClipboardFiles clipboard = knownClipboardFiles();
                item.setText(clipboard.isCutPending ? tr("Move Items Here") : tr("Paste"));
                item.setEnabled(clipboard.canPaste);
            })
        .add(
            u"moveItemsHere"_s, [this] { moveItemsHere(); },
            [showsSearch] { return !showsSearch() && knownClipboardFiles().canPaste; });
}

void TransferCommands::appendTo(CommandChain &chain) const
{
    chain.append(m_commands, [this] { return m_window.activePane() != nullptr; });
}

void TransferCommands::transferIntoFolder(const QList<QUrl> &sources,
                                          const QUrl &destination,
                                          TransferKind kind,
                                          std::function<void(const QUuid &job)> submitted)
{
    const BrowserServices &services = m_window.services();
    if (services.transfers == nullptr) {
        QApplication::beep();
        return;
    }
    // Planning reads the folders, which a dead mount stalls: the job waits in the
    // queue for its plan, and a clash is asked in a sheet, not in a loop of its own.
    ConflictQuestion question = services.conflictResolver ? questionOf(*services.conflictResolver)
                                                          : ConflictQuestion(askConflictInSheet);
    QPointer<BrowserWindowController> window(&m_window);
    transferIntoFolderInBackground(
        sources, destination, kind, *services.transfers, std::move(question), &m_window,
        &m_window.fileUndoManager(),
        [window, submitted = std::move(submitted)](const TransferOutcome &outcome) {
            if (!outcome.job.isNull()) {
                if (submitted)
                    submitted(outcome.job);
                return;
            }
            if (!window)
                return;
            if (outcome.refusal.reason)
                showErrorAlert(*outcome.refusal.reason, window);
            else if (outcome.refusal.nothingLeft)
                QApplication::beep();
        });
}

PaneViewController *TransferCommands::otherPane() const
{
    PanesViewController *panes = m_window.panes();
    if (panes->secondary() == nullptr)
        return nullptr;
    return m_window.activePane() == panes->primary() ? panes->secondary() : panes->primary();
}

QUrl TransferCommands::targetFolder() const
{
    PaneViewController *pane = m_window.activePane();
    return pane ? pane->currentFolder() : QUrl();
}

void TransferCommands::copyToOtherPane(TransferKind kind)
{
    PaneViewController *other = otherPane();
    if (other == nullptr) {
        QApplication::beep();
        return;
    }
    // No folder stands in for an empty selection: the entry beeps at an empty list.
    // Neither pane reloads: their folder watchers see the new and removed items.
    transferIntoFolder(m_window.selectedURLs(), other->currentFolder(), kind);
}

void TransferCommands::mirrorInOtherPane()
{
    PaneViewController *active = m_window.activePane();
    if (active == nullptr)
        return;
    if (m_window.panes()->secondary() == nullptr)
        m_window.panes()->setDualPane(true);
    if (PaneViewController *other = otherPane())
        other->navigateTo(active->location(), {});
}

void TransferCommands::swapPanes()
{
    PaneViewController *active = m_window.activePane();
    PaneViewController *other = otherPane();
    if (active == nullptr || other == nullptr)
        return;
    // Both read first: the first navigation changes one of them.
    const QUrl activeLocation = active->location();
    const QUrl otherLocation = other->location();
    active->navigateTo(otherLocation, {});
    other->navigateTo(activeLocation, {});
}

void TransferCommands::compareAndSync()
{
    // The first use with one pane only opens the second.
    PanesViewController *panes = m_window.panes();
    if (panes->secondary() == nullptr) {
        panes->setDualPane(true);
        return;
    }
    const BrowserServices &services = m_window.services();
    QPointer<BrowserWindowController> window(&m_window);
    QPointer<TransferQueue> queue(services.transfers);
    const bool showHidden = services.settings != nullptr && services.settings->showHiddenFiles();
    auto *sheet = new SyncSheet(
        panes->primary()->location(), panes->secondary()->location(), showHidden,
        [window, queue](const QList<TransferPlan> &plans) {
            if (queue == nullptr || window == nullptr) {
                QApplication::beep();
                return;
            }
            // In order, the plan into the right folder first; each is its own job, so
            // a failing one does not stop the other. The sync is one step of the history:
            // Undo takes back both directions.
            const QUuid sync = QUuid::createUuid();
            for (const TransferPlan &plan : plans)
                queue->submitTransfer(plan, window, &window->fileUndoManager(), sync);
        },
        &m_window);
    sheet->open();
}

void TransferCommands::copy()
{
    const QList<QUrl> urls = m_window.selectedURLs();
    if (urls.isEmpty()) {
        QApplication::beep(); // the clipboard keeps what it held
        return;
    }
    writeFilesToClipboard(urls, false);
}

void TransferCommands::cut()
{
    const QList<QUrl> urls = m_window.selectedURLs();
    if (urls.isEmpty()) {
        QApplication::beep();
        return;
    }
    writeFilesToClipboard(urls, true);
}

void TransferCommands::paste()
{
    // A copy can be pasted again, so only a move touches the clipboard.
    if (isCutPending())
        moveClipboardFiles(readPasteboardFileURLs());
    else
        transferIntoFolder(readPasteboardFileURLs(), targetFolder(), TransferKind::copy);
}

void TransferCommands::moveItemsHere() { moveClipboardFiles(readPasteboardFileURLs()); }

void TransferCommands::moveClipboardFiles(const QList<QUrl> &urls)
{
    TransferQueue *queue = m_window.services().transfers;
    // A refused or stopped move leaves the cut pending.
    transferIntoFolder(urls, targetFolder(), TransferKind::move, [queue, urls](const QUuid &job) {
        // Until the job ends the files are still where the clipboard says: a move
        // that fails or is cancelled must leave the user a way to try again.
        auto finished = std::make_shared<QMetaObject::Connection>();
        auto changed = std::make_shared<QMetaObject::Connection>();
        const auto forget = [finished, changed] {
            QObject::disconnect(*finished);
            QObject::disconnect(*changed);
        };
        *finished =
            QObject::connect(queue, &TransferQueue::jobFinished, queue,
                             [job, urls, forget](const QUuid &id, const TransferResult &result) {
                                 if (id != job)
                                     return;
                                 forget();
                                 if (!result.error && !result.cancelled)
                                     finishPendingCut(urls);
                             });
        // A job cancelled before it ran leaves the queue without finishing.
        *changed = QObject::connect(queue, &TransferQueue::changed, queue, [queue, job, forget] {
            const QList<TransferJobStatus> jobs = queue->jobs();
            if (std::none_of(jobs.cbegin(), jobs.cend(),
                             [&job](const TransferJobStatus &status) { return status.id == job; }))
                forget();
        });
    });
}

} // namespace Vorel
