/*
 * Shows the trashed items in a sortable list and carries out putting back, deleting and previewing
 * them. A listing is made on a worker and then swapped in, with the selection and current row
 * carried over by trashed path; changes in the watched trash folders start a short timer that
 * leads to the next listing. Put Back and deletion also run on workers, and their results come
 * back to report errors, list again and signal the outcome. Dialogs open without blocking, so each
 * works on its own copy of the paths and not on the selection as it stands when answered.
 */
#include "browser/TrashView.h"

#include "browser/TrashModel.h"
#include "model/ByteCountFormatter.h"
#include "model/FreeNames.h"
#include "platform/DirectoryStream.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"
#include "platform/TrashContents.h"
#include "widgets/PlainText.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Shows `error` window-modal on `parent`'s window, as plain text.
void showErrorOn(QWidget *parent, const Error &error)
{
    // A null parent is allowed, as when the view has gone before an undo ends: the box then goes
    // on the active window, if there is one.
    auto *box = new QMessageBox(parent ? parent->window() : QApplication::activeWindow());
    box->setObjectName(u"trashErrorAlert"_s);
    box->setIcon(QMessageBox::Warning);
    box->setText(error.message);
    box->setInformativeText(error.detail);
    usePlainText(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a window to block; without a parent the box blocks the whole
    // application instead.
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

// Carries the outcome of trashing a batch back from the worker. Only the first error is kept, so
// many failures raise one alert.
struct TrashedAgain
{
    std::optional<Error> firstError;
};

// The undo of Put Back: the items go to the Trash again, last first. It was done when
// it was pushed, and cannot be redone once undone.
class PutBackUndoCommand final : public QUndoCommand
{
public:
    // `restored` holds the paths where the items lie after Put Back, not their former paths in the
    // trash. The view is held weakly because the command may stay on the undo stack after the view
    // is gone.
    PutBackUndoCommand(QList<QByteArray> restored, QPointer<QWidget> view)
        : m_restored(std::move(restored))
        , m_view(std::move(view))
    {
        setText(TrashView::tr("Put Back"));
    }

    void redo() override
    {
        // Pushed after the items were put back: the first redo has nothing to do.
        m_isDone = true;
    }

    void undo() override
    {
        if (!m_isDone)
            return;
        m_isDone = false;
        setObsolete(true); // nothing to redo: the stack lets it go
        // The stack deletes an obsolete command once undo returns, while the worker may still be
        // running. The lambdas therefore work on copies and must not capture `this`.
        QPointer<QWidget> view = m_view;
        // Run on behalf of the application and not the view, so an error can still be shown after
        // the view has closed.
        IoExecutor::shared().run(
            IoExecutor::Lane::Mutation, QApplication::instance(),
            [items = m_restored](const IoExecutor::Token &) {
                TrashedAgain result;
                for (auto it = items.crbegin(); it != items.crend(); ++it) {
                    const Result<QByteArray> trashed = Trash::moveToTrash(*it);
                    // An item taken away or deleted meanwhile is skipped silently.
                    if (!trashed && trashed.error().code != Error::Code::NoSuchFile
                        && !result.firstError)
                        result.firstError = trashed.error();
                }
                return result;
            },
            [view](TrashedAgain result) {
                if (result.firstError)
                    showErrorOn(view, *result.firstError);
                // With the view gone the pointer is null, the cast gives null and both the listing
                // and the signal are skipped.
                if (auto *trash = qobject_cast<TrashView *>(view.data())) {
                    trash->reload();
                    Q_EMIT trash->returnedToTrash();
                }
            });
    }

private:
    QList<QByteArray> m_restored;
    QPointer<QWidget> m_view;
    bool m_isDone = false;
};

// The Trash's list keeps the folder views' cursor rule: focus outlines the first row
// without choosing it, so the first Down went on to the second row (on a Trash of one
// item, nowhere) and Delete then acted on nothing. With nothing chosen there is no cursor
// row, and a moving key selects the row it lands on.
class TrashList final : public QTreeView
{
public:
    using QTreeView::QTreeView;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        // Noted before the base class runs, because its handler makes the first row current when
        // there is no current row.
        const bool hadCurrent = currentIndex().isValid();
        QTreeView::focusInEvent(event);
        if (!hadCurrent && !selectionModel()->hasSelection())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Also noted beforehand: after the base class has moved, a selection it made could not be
        // told from one that was there already.
        const bool hadSelection = selectionModel()->hasSelection();
        QTreeView::keyPressEvent(event);
        static const QSet<int> movingKeys{Qt::Key_Home, Qt::Key_End,    Qt::Key_Up,
                                          Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown};
        const QModelIndex current = currentIndex();
        // Steps in only when a plain moving key found nothing selected and left a current row that
        // is still unselected. With Shift, Ctrl or Alt held the base class's result stands. The
        // keypad flag is masked out, so arrows on the keypad count as plain keys.
        if (hadSelection || !current.isValid() || selectionModel()->hasSelection()
            || !movingKeys.contains(event->key())
            || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return;
        selectionModel()->select(current,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

} // namespace

TrashView::TrashView(TrashViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_model(new TrashModel(this))
    , m_sorted(new QSortFilterProxyModel(this))
    , m_view(new TrashList(this))
    , m_title(new QLabel(tr("Trash"), this))
    , m_placeholder(new QLabel(this))
    , m_putBack(new QPushButton(tr("Put Back"), this))
    , m_delete(new QPushButton(tr("Delete Immediately…"), this))
    , m_empty(new QPushButton(tr("Empty Trash…"), this))
    , m_reloadSoon(new QTimer(this))
{
    setObjectName(u"trashView"_s);
    m_sorted->setSourceModel(m_model);
    // The proxy compares the model's sort keys instead of the shown texts, so names ignore case
    // and dates compare as numbers.
    m_sorted->setSortRole(TrashModel::SortRole);
    m_view->setObjectName(u"trashList"_s);
    // Setting the model gives the view a new selection model, so the connections to
    // selectionModel() below must come after this line.
    m_view->setModel(m_sorted);
    m_view->setRootIsDecorated(false);
    // Lets the view measure one row and take the rest to be as high, which keeps a long list quick
    // to lay out.
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSortingEnabled(true);
    // Latest deletions come first. Items with an unknown date carry the smallest sort key and so
    // end up at the bottom.
    m_view->sortByColumn(TrashModel::DateColumn, Qt::DescendingOrder);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(TrashModel::NameColumn, QHeaderView::Stretch);
    m_view->header()->setSectionResizeMode(TrashModel::LocationColumn, QHeaderView::Stretch);
    m_view->header()->setSectionResizeMode(TrashModel::DateColumn, QHeaderView::ResizeToContents);
    m_view->installEventFilter(this);
    m_title->setObjectName(u"trashTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_putBack->setObjectName(u"putBackButton"_s);
    m_delete->setObjectName(u"deleteImmediatelyButton"_s);
    m_empty->setObjectName(u"emptyTrashButton"_s);
    // Emptying is done by a function handed in with the services; without one the button has
    // nothing to call and stays hidden.
    m_empty->setVisible(bool(m_services.emptyTrash));
    m_placeholder->setObjectName(u"trashPlaceholder"_s);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->hide();

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(m_title);
    bar->addStretch(1);
    bar->addWidget(m_putBack);
    bar->addWidget(m_delete);
    bar->addWidget(m_empty);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_placeholder, 1);
    // Giving this widget the focus puts it in the list, so callers need not know about the inner
    // view.
    setFocusProxy(m_view);

    connect(m_putBack, &QPushButton::clicked, this, &TrashView::putBackSelected);
    connect(m_delete, &QPushButton::clicked, this, &TrashView::deleteSelected);
    connect(m_empty, &QPushButton::clicked, this, [this] {
        if (m_services.emptyTrash)
            m_services.emptyTrash();
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TrashView::updateState);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TrashView::readSelectedItems);
    connect(m_view, &QTreeView::customContextMenuRequested, this, &TrashView::showContextMenu);
    // Trashing many items sends a burst of events: list once it calms down.
    m_reloadSoon->setSingleShot(true);
    m_reloadSoon->setInterval(150);
    connect(m_reloadSoon, &QTimer::timeout, this, &TrashView::reload);
    updateState();
    reload();
}

TrashView::~TrashView()
{
    // Cancels both reads that this view still holds handles to. The watches are removed by hand
    // because the watcher is shared and does not go away with this view.
    m_listing.cancel();
    m_readingSelection.cancel();
    if (m_watch) {
        for (const FolderWatch::WatchId id : std::as_const(m_watchIds))
            m_watch->removeWatch(id);
    }
}

// At most one listing runs at a time. Requests that arrive meanwhile only raise m_reloadAgain, so
// three changes during one listing cost a single further listing, which applyListing starts.
void TrashView::reload()
{
    if (m_isLoading) {
        // A change seen while listing: list again once this listing is in.
        m_reloadAgain = true;
        return;
    }
    m_isLoading = true;
    m_reloadAgain = false;
    // A copy, so the worker does not reach into the view for its services.
    auto folders = m_services.trashFolders;
    m_listing = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [folders](const IoExecutor::Token &) {
            // The trash folders are found on the worker as well, and travel back with the entries
            // so that the watches cover the same folders that were listed.
            const QList<QByteArray> trashes = folders ? folders() : userTrashFolders();
            return std::make_pair(listTrashEntries(trashes), trashes);
        },
        [this](std::pair<TrashEntryListing, QList<QByteArray>> result) {
            applyListing(std::move(result.first), result.second);
        });
}

// Selection and current row are saved as trashed paths before the model is reset, since the reset
// invalidates indexes and items may land on other rows. m_isLoading is cleared first because
// updateState reads it to tell an empty trash from one still being listed.
void TrashView::applyListing(TrashEntryListing listing, const QList<QByteArray> &trashes)
{
    m_isLoading = false;
    QList<QByteArray> selected;
    for (const TrashEntry &entry : selectedEntries())
        selected.append(entry.trashedPath);
    // Without a current row the invalid index yields an empty path, and the search further down is
    // skipped.
    const QByteArray current =
        m_view->currentIndex().data(TrashModel::TrashedPathRole).toByteArray();
    m_model->setEntries(std::move(listing.entries));
    // Where a path is found again this signals a selection change, as a click would. With three
    // items selected and all three gone it selects nothing and signals nothing, which is the case
    // the size check below must catch.
    selectTrashedPaths(selected);
    // The reset dropped the selection without a word; where some of it is gone (put
    // back, deleted, emptied) the items read for the preview must follow.
    if (selectedEntries().size() != selected.size())
        readSelectedItems();
    if (!current.isEmpty()) {
        for (int row = 0; row < m_sorted->rowCount(); ++row) {
            const QModelIndex index = m_sorted->index(row, 0);
            if (index.data(TrashModel::TrashedPathRole).toByteArray() == current) {
                // NoUpdate moves the cursor row alone and leaves the selection just restored as it
                // is.
                m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                break;
            }
        }
    }
    // The text is set even when there are rows, but updateState shows the placeholder only over an
    // empty list. An error that comes with some entries therefore leaves those entries in view.
    if (listing.error)
        m_placeholder->setText(listing.error->message);
    else
        m_placeholder->setText(tr("Trash is empty"));
    watchTrashes(trashes);
    updateState();
    Q_EMIT listed();
    // Done last, once this listing is fully applied and announced, since reload marks the view as
    // loading again.
    if (m_reloadAgain)
        reload();
}

// Each trash is watched through its two subfolders: a trash at /t gives /t/files and /t/info. The
// list is compared in order, so the same trashes in another order are subscribed anew.
void TrashView::watchTrashes(const QList<QByteArray> &trashes)
{
    QList<QByteArray> folders;
    for (const QByteArray &trash : trashes) {
        folders.append(joinLocalPath(trash, "files"));
        folders.append(joinLocalPath(trash, "info"));
    }
    // This return also ends a cycle. A new watch starts the reload timer, the reload ends here
    // again, and without the check each listing would subscribe afresh and so cause the next one.
    if (folders == m_watchedFolders)
        return;
    if (!m_watch)
        m_watch = FolderWatch::shared();
    for (const FolderWatch::WatchId id : std::as_const(m_watchIds))
        m_watch->removeWatch(id);
    m_watchIds.clear();
    m_watchedFolders = folders;
    for (const QByteArray &folder : folders) {
        // Subscribing finishes later, so m_watchIds fills as the answers arrive. A folder that
        // cannot be watched adds no id and raises no error; its changes are then seen only when
        // something else causes a listing.
        m_watch->addWatchInBackground(
            folder, [this](const FolderWatch::Change &) { m_reloadSoon->start(); }, this,
            [this](Result<FolderWatch::Subscription> subscription) {
                if (subscription) {
                    m_watchIds.append(subscription->id);
                    // What changed before the watch held is seen by listing once more.
                    m_reloadSoon->start();
                }
            });
    }
}

// Returns copies, which stay valid when a later listing replaces the model's entries. Callers may
// thus hand them to workers and dialogs.
QList<TrashEntry> TrashView::selectedEntries() const
{
    QList<TrashEntry> entries;
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // selectedRows promises no order; sorting by proxy row gives the order on screen, which
    // decides which item is handled first and whose error is reported.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : std::as_const(rows)) {
        // Selected indexes belong to the sorting proxy, and its row numbers differ from the
        // model's: the top row on screen may be row 7 of the listing.
        if (const TrashEntry *entry = m_model->entryAt(m_sorted->mapToSource(index).row()))
            entries.append(*entry);
    }
    return entries;
}

// Replaces the selection with the rows whose trashed path is in `paths`; paths no longer listed
// are ignored, and an empty list clears the selection. The rows are gathered first and applied in
// one step, so listeners hear of one change and not one for each row.
void TrashView::selectTrashedPaths(const QList<QByteArray> &paths)
{
    const QSet<QByteArray> wanted(paths.cbegin(), paths.cend());
    QItemSelection selection;
    for (int row = 0; row < m_sorted->rowCount() && !wanted.isEmpty(); ++row) {
        const QModelIndex index = m_sorted->index(row, 0);
        // Only the first column is gathered; the Rows flag below widens it to the full row.
        if (wanted.contains(index.data(TrashModel::TrashedPathRole).toByteArray()))
            selection.select(index, index);
    }
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect
                                                    | QItemSelectionModel::Rows);
}

void TrashView::updateState()
{
    const bool hasSelection = m_view->selectionModel()->hasSelection();
    m_putBack->setEnabled(hasSelection);
    m_delete->setEnabled(hasSelection);
    m_empty->setEnabled(m_model->rowCount() > 0);
    // An empty model does not count as an empty trash while a listing runs, so the placeholder
    // makes no claim before the answer is in.
    const bool isEmpty = m_model->rowCount() == 0 && !m_isLoading;
    m_placeholder->setVisible(isEmpty);
    m_view->setVisible(!isEmpty);
    if (isEmpty && m_view->hasFocus())
        setFocus();
}

// Keeps m_selectedItems in step with the selection for the preview. A newer selection cancels the
// read still under way, so going quickly through the list does not pile up reads, and at most
// readSelectionLimit items are looked at, the topmost ones first.
void TrashView::readSelectedItems()
{
    m_readingSelection.cancel();
    m_readingSelection = {};
    QList<QByteArray> paths;
    for (const TrashEntry &entry : selectedEntries()) {
        if (paths.size() == readSelectionLimit)
            break;
        paths.append(entry.trashedPath);
    }
    // Nothing selected needs no disk access. The signal goes out only if there were items to drop,
    // so listeners are not told of a change that did not happen.
    if (paths.isEmpty()) {
        if (m_selectedItems.isEmpty())
            return;
        m_selectedItems.clear();
        Q_EMIT selectedItemsRead();
        return;
    }
    // Each item is looked at on the disk, which may stall: never on the main thread.
    m_readingSelection = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [paths](const IoExecutor::Token &token) {
            QList<FileItem> items;
            for (const QByteArray &path : paths) {
                // Checked before each item, so a cancelled read stops at the next one instead of
                // working through the rest of the selection.
                if (token.isCancelled())
                    return QList<FileItem>();
                // An item that cannot be read is left out, so the result may be shorter than the
                // selection and its positions need not match the selected rows.
                if (auto item = readFileItem(urlFromLocalPath(path)))
                    items.append(*item);
            }
            return items;
        },
        [this](QList<FileItem> items) {
            m_readingSelection = {};
            m_selectedItems = std::move(items);
            Q_EMIT selectedItemsRead();
        });
}

void TrashView::showError(const Error &error) { showErrorOn(this, error); }

// Tries each selected item by itself and sorts the outcomes, so one refusal does not hold up the
// others. Of five items, one with its name taken and one with its folder replaced, three go back
// and finishPutBack then asks one question of each kind.
void TrashView::putBackSelected()
{
    const QList<TrashEntry> entries = selectedEntries();
    if (entries.isEmpty()) {
        QApplication::beep();
        return;
    }
    QList<TakenPlace> items;
    // Both paths go along: the trashed one finds the item, the original one gives the folder and
    // name if it must go beside another item.
    for (const TrashEntry &entry : entries)
        items.append({entry.trashedPath, entry.originalPath});
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [items](const IoExecutor::Token &) {
            PutBackResult result;
            // Each item the record allows goes back; one that cannot (its place is taken,
            // its record names another volume) stays in the Trash and is named.
            for (const TakenPlace &item : items) {
                const Result<QByteArray> restored = Trash::restore(item.trashedPath);
                if (restored) {
                    // The returned path is where the item lies now, which the undo needs to trash
                    // it again.
                    result.restored.append(*restored);
                } else if (restored.error().code == Error::Code::FileExists
                           && !item.originalPath.isEmpty()) {
                    // Keep Both needs the original folder and name. A clash on an entry without an
                    // original path is therefore not asked about but reported as a plain error.
                    result.taken.append(item);
                    if (!result.firstTaken)
                        result.firstTaken = restored.error();
                } else if (restored.error().code == Error::Code::FolderReplaced) {
                    // Asked about separately, since another name in the same folder would not help
                    // here; these items need another folder.
                    result.elsewhere.append(item);
                    if (!result.firstElsewhere)
                        result.firstElsewhere = restored.error();
                } else if (!result.firstError) {
                    result.firstError = restored.error();
                }
            }
            return result;
        },
        [this](PutBackResult result) { finishPutBack(std::move(result)); });
}

// The common end of Put Back, Keep Both and Choose Folder. Each round pushes its own undo step, so
// items put back only after a question are undone separately from those that went back at once.
void TrashView::finishPutBack(PutBackResult result)
{
    // Pushing calls the command's redo at once, which merely marks it as done because the items
    // are already back. With nothing restored no empty step is left on the stack.
    if (!result.restored.isEmpty() && m_services.undo)
        m_services.undo->push(new PutBackUndoCommand(result.restored, QPointer<QWidget>(this)));
    if (result.firstError)
        showError(*result.firstError);
    // firstTaken is set along with the first item added to `taken`, so a list that is not empty
    // guarantees an error to dereference. The same holds for `elsewhere` below.
    if (!result.taken.isEmpty())
        askToKeepBoth(result.taken, *result.firstTaken);
    if (!result.elsewhere.isEmpty())
        askWhereInstead(result.elsewhere, *result.firstElsewhere);
    // Runs after failures too, so the list follows whatever did move. The signal does not wait for
    // the new listing, and its list is empty when nothing went back.
    reload();
    Q_EMIT putBack(result.restored);
}

// One item is described by its own refusal, several by their number, with the first refusal's
// detail for the whole group. The box opens without blocking, and the items are still in the Trash
// while it waits.
void TrashView::askToKeepBoth(const QList<TakenPlace> &taken, const Error &refusal)
{
    auto *box = new QMessageBox(window());
    box->setObjectName(u"putBackConflict"_s);
    box->setIcon(QMessageBox::Warning);
    if (taken.size() == 1) {
        box->setText(refusal.message);
        box->setInformativeText(
            tr("An item named “%1” is already in its place. Keep both puts it back beside that "
               "item under a numbered name.")
                .arg(displayName(localFileName(taken.first().originalPath))));
    } else {
        box->setText(tr("%1 items couldn’t be put back from the Trash.").arg(taken.size()));
        box->setInformativeText(tr("Other items now have their names where they came from. "
                                   "Keep both puts them back beside those items under numbered "
                                   "names."));
    }
    box->setDetailedText(refusal.detail);
    QPushButton *keepBoth = box->addButton(tr("Keep Both"), QMessageBox::AcceptRole);
    keepBoth->setObjectName(u"keepBothButton"_s);
    QPushButton *leave = box->addButton(QMessageBox::Ok);
    // Leaving them in the Trash changes nothing: the safe answer to a stray Return.
    box->setDefaultButton(leave);
    box->setEscapeButton(leave);
    usePlainText(*box); // names come from the trash
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // `taken` is copied into the lambda because the caller's list is gone by the time the box is
    // answered. Escape counts as the button that leaves the items where they are.
    connect(box, &QMessageBox::finished, this, [this, box, keepBoth, taken] {
        if (box->clickedButton() == keepBoth)
            putBackBeside(taken);
    });
    box->open();
}

// Restores each item into its original folder under a free name worked out from the names there
// now. Only `restored` and `firstError` are filled, so finishPutBack cannot ask the same question
// again.
void TrashView::putBackBeside(const QList<TakenPlace> &taken)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [taken](const IoExecutor::Token &) {
            PutBackResult result;
            for (const TakenPlace &item : taken) {
                const QByteArray folder = parentLocalPath(item.originalPath);
                const QByteArray name = localFileName(item.originalPath);
                // The name chosen may be taken between the look and the move, which never
                // replaces: look again a few times, as the transfers do.
                Result<QByteArray> restored = Unexpected(Error());
                // The folder's names are read anew on each pass, so a second try knows the name
                // that got in the way of the first. If the fifth try clashes as well, that refusal
                // is reported as an error.
                for (int attempt = 0; attempt < 5; ++attempt) {
                    restored =
                        Trash::restore(item.trashedPath, uniqueName(name, takenNames(folder)));
                    // Only a clash of names is worth another try; a different failure would not go
                    // away under a new name.
                    if (restored || restored.error().code != Error::Code::FileExists)
                        break;
                }
                if (restored)
                    result.restored.append(*restored);
                else if (!result.firstError)
                    result.firstError = restored.error();
            }
            return result;
        },
        [this](PutBackResult result) { finishPutBack(std::move(result)); });
}

// Asks in two steps, first whether to choose another folder and then which one. Declining either
// leaves the items in the Trash. One folder serves for the whole group.
void TrashView::askWhereInstead(const QList<TakenPlace> &items, const Error &refusal)
{
    auto *box = new QMessageBox(window());
    box->setObjectName(u"putBackFolderReplaced"_s);
    box->setIcon(QMessageBox::Warning);
    box->setText(items.size() == 1
                     ? refusal.message
                     : tr("%1 items couldn’t be put back from the Trash.").arg(items.size()));
    // The detail names the folder and its owner now, and where the item still is.
    box->setInformativeText(refusal.detail + u"\n\n"_s
                            + tr("Choose Folder puts it back in a folder you choose instead."));
    QPushButton *choose = box->addButton(tr("Choose Folder…"), QMessageBox::AcceptRole);
    choose->setObjectName(u"chooseFolderButton"_s);
    QPushButton *leave = box->addButton(QMessageBox::Ok);
    // Return and Escape both leave the items where they are, so going on to the folder dialog
    // takes a deliberate choice.
    box->setDefaultButton(leave);
    box->setEscapeButton(leave);
    usePlainText(*box); // names come from the trash
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The items are copied through both lambdas, since the message box and then the folder dialog
    // are answered long after this method has returned.
    connect(box, &QMessageBox::finished, this, [this, box, choose, items] {
        if (box->clickedButton() != choose)
            return;
        auto *dialog = new QFileDialog(window(), tr("Put Back Into"));
        dialog->setObjectName(u"putBackFolderDialog"_s);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setLabelText(QFileDialog::Accept, tr("Put Back"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QDialog::accepted, this, [this, dialog, items] {
            const QList<QUrl> urls = dialog->selectedUrls();
            // Restoring works on local paths, so a choice that is not exactly one local folder is
            // dropped without a message.
            if (urls.size() == 1 && urls.first().isLocalFile())
                putBackInto(items, localPathBytes(urls.first()));
        });
        dialog->open();
    });
    box->open();
}

// Puts the items into the chosen folder. A refusal here, a name already taken there included, is
// reported as an error and leads to no further question.
void TrashView::putBackInto(const QList<TakenPlace> &items, const QByteArray &folder)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, this,
        [items, folder](const IoExecutor::Token &) {
            PutBackResult result;
            for (const TakenPlace &item : items) {
                const Result<QByteArray> restored = Trash::restoreInto(item.trashedPath, folder);
                if (restored)
                    result.restored.append(*restored);
                else if (!result.firstError)
                    result.firstError = restored.error();
            }
            return result;
        },
        [this](PutBackResult result) { finishPutBack(std::move(result)); });
}

// Asks first and erases only on the Delete button; with nothing selected it beeps. Erasing leaves
// nothing to undo, so no command is pushed on the undo stack.
void TrashView::deleteSelected()
{
    const QList<TrashEntry> entries = selectedEntries();
    if (entries.isEmpty()) {
        QApplication::beep();
        return;
    }
    auto *box = new QMessageBox(window());
    box->setObjectName(u"deleteImmediatelyConfirmation"_s);
    box->setIcon(QMessageBox::Critical);
    if (entries.size() == 1)
        box->setText(
            tr("Delete “%1” immediately?").arg(displayName(entries.first().originalName())));
    else
        box->setText(tr("Delete %1 items immediately?").arg(entries.size()));
    box->setInformativeText(tr("You can’t undo this action."));
    QPushButton *erase = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    erase->setObjectName(u"deleteButton"_s);
    box->addButton(QMessageBox::Cancel);
    // A stray Return cancels instead of erasing.
    box->setDefaultButton(QMessageBox::Cancel);
    usePlainText(*box); // names come from the trash
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The paths are fixed before the box opens. A listing that arrives while it waits may change
    // the selection, but not what the user was asked about.
    QList<QByteArray> trashed;
    for (const TrashEntry &entry : entries)
        trashed.append(entry.trashedPath);
    connect(box, &QMessageBox::finished, this, [this, box, erase, trashed] {
        if (box->clickedButton() != erase)
            return;
        IoExecutor::shared().run(
            IoExecutor::Lane::Mutation, this,
            [trashed](const IoExecutor::Token &) {
                // Holds the number erased and the first error. With four items of which the second
                // fails, the loop still tries the rest and gives 3 and that error.
                std::pair<int, std::optional<Error>> outcome{0, std::nullopt};
                for (const QByteArray &path : trashed) {
                    if (const Result<void> erased = eraseTrashEntry(path))
                        ++outcome.first;
                    else if (!outcome.second)
                        outcome.second = erased.error();
                }
                return outcome;
            },
            [this](std::pair<int, std::optional<Error>> outcome) {
                if (outcome.second)
                    showError(*outcome.second);
                // Items may be gone even when an error was shown, so the list is read again in
                // either case. The signal carries the number erased, which may be 0.
                reload();
                Q_EMIT deleted(outcome.first);
            });
    });
    box->open();
}

void TrashView::showContextMenu(const QPoint &at)
{
    // Both entries of the menu act on the selection, so without one no menu is shown.
    if (!m_view->selectionModel()->hasSelection())
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Put Back"), this, &TrashView::putBackSelected);
    menu->addAction(tr("Delete Immediately…"), this, &TrashView::deleteSelected);
    // The position comes in the viewport's coordinates, not the view's, so it is the viewport that
    // maps it to the screen. popup returns at once, and the menu deletes itself on closing.
    menu->popup(m_view->viewport()->mapToGlobal(at));
}

// A key that is also a shortcut comes first as ShortcutOverride. Accepting that makes Qt deliver
// it as an ordinary KeyPress instead of firing the window's shortcut. The work is done on KeyPress
// alone, or one stroke would act twice.
bool TrashView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view
        && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Shift with Delete counts as well and still asks for confirmation; with Ctrl or Alt the
        // key is passed on.
        const bool isDelete =
            key->key() == Qt::Key_Delete
            && (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        const bool isSelectAll = key->matches(QKeySequence::SelectAll);
        // Return and Space look at the item, as in a folder's view; a trashed item is
        // never opened for editing.
        const bool isLook = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                             || key->key() == Qt::Key_Space)
                            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (isLook) {
            event->accept();
            // The signal carries true for Space and false for Return or Enter. Without a selection
            // nothing is requested, yet the key is still consumed and does not reach the list.
            if (event->type() == QEvent::KeyPress && m_view->selectionModel()->hasSelection())
                Q_EMIT quickLookRequested(key->key() == Qt::Key_Space);
            return true;
        }
        // The window's own Delete and Select All act on the pane's folder, hidden behind
        // this view: here they act on the trashed items.
        if (isDelete || isSelectAll) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (isDelete)
                    deleteSelected();
                else
                    m_view->selectAll();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gives the number of items, or with a selection how many of them are chosen and their size. With
// 3 of 12 items chosen the English text begins "3 of 12 items selected".
QString TrashView::statusText() const
{
    const QLocale locale;
    const qsizetype count = model().rowCount();
    const QString countText =
        count == 1 ? tr("1 item") : tr("%1 items").arg(locale.toString(count));
    const QList<TrashEntry> selected = selectedEntries();
    if (selected.isEmpty())
        return countText;
    // An item of unknown size adds 0: sizes of 1000, 500 and one unknown give 1500. A total of 0
    // is left out, since it may only mean that no size is known.
    qint64 total = 0;
    for (const TrashEntry &entry : selected)
        total += entry.size.value_or(0);
    QString text = tr("%1 of %2 selected").arg(locale.toString(selected.size()), countText);
    if (total > 0)
        text += QStringLiteral(", ") + byteCountFormatter().format(total);
    return text;
}

} // namespace Vorel
