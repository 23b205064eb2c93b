#pragma once

#include "model/FileItem.h"
#include "platform/Error.h"
#include "platform/FolderWatch.h"
#include "platform/IoExecutor.h"
#include "platform/TrashEntries.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTimer;
class QTreeView;
class QUndoStack;

namespace Vorel {

class TrashModel;

// What the Trash view is given by the window showing it.
struct TrashViewServices
{
    QUndoStack *undo = nullptr; // Put Back is registered here; none: not undoable
    // Empty Trash, which asks first; none hides the button.
    std::function<void()> emptyTrash;
    // The trash folders listed and watched; none: every trash of the user.
    std::function<QList<QByteArray>()> trashFolders;
};

// The Trash as a place: every item of the user's trashes with where it came from and
// when it was trashed, sortable, with Put Back (undoable), Delete Immediately and Empty
// Trash. Listing and every change run on the I/O executor; watches on each trash's
// files/ and info/ keep the list current. Main thread only.
class TrashView final : public QWidget
{
    Q_OBJECT
public:
    explicit TrashView(TrashViewServices services, QWidget *parent = nullptr);
    ~TrashView() override;

    // Lists the trashes again, keeping the selection.
    void reload();
    bool isLoading() const { return m_isLoading; }
    // Whether every trash folder listed is watched for changes.
    bool isWatching() const
    {
        return !m_watchedFolders.isEmpty() && m_watchIds.size() == m_watchedFolders.size();
    }
    QTreeView *view() const { return m_view; }
    TrashModel &model() const { return *m_model; }
    // The selected items, in the shown order.
    QList<TrashEntry> selectedEntries() const;
    // "12 items", or "2 of 12 selected, 4 KB" with the bytes of the selection.
    QString statusText() const;
    // The selected items as files, read in the background after each change of the
    // selection (at most `readSelectionLimit` of them); `selectedItemsRead` follows.
    QList<FileItem> selectedItems() const { return m_selectedItems; }
    static constexpr qsizetype readSelectionLimit = 1000;
    // Selects the items with these trashed paths.
    void selectTrashedPaths(const QList<QByteArray> &paths);

    // Puts the selected items back where they came from; never over an item there.
    void putBackSelected();
    // Asks (window-modal), then erases the selected items and their records.
    void deleteSelected();

Q_SIGNALS:
    // `selectedItems` changed.
    void selectedItemsRead();
    // Return (show) or Space (`toggles`) on the list: look at the selected items.
    void quickLookRequested(bool toggles);
    // A listing was shown.
    void listed();
    // Put Back ended: the items now at their original paths.
    void putBack(const QList<QByteArray> &restored);
    // Delete Immediately ended.
    void deleted(int erased);
    // An undo of Put Back ended.
    void returnedToTrash();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // An item to put back: where it is in the Trash and where it came from.
    struct TakenPlace
    {
        QByteArray trashedPath;
        QByteArray originalPath;
    };
    struct PutBackResult
    {
        QList<QByteArray> restored;
        std::optional<Error> firstError;
        QList<TakenPlace> taken; // refused because the name is taken: Keep Both may follow
        std::optional<Error> firstTaken;
        // Refused because the folder there now is another user's: the user may choose
        // where instead.
        QList<TakenPlace> elsewhere;
        std::optional<Error> firstElsewhere;
    };
    void finishPutBack(PutBackResult result);
    // Offers Keep Both beside the refusal of items whose names others took.
    void askToKeepBoth(const QList<TakenPlace> &taken, const Error &refusal);
    // Puts the items back beside those that took their names, under free names.
    void putBackBeside(const QList<TakenPlace> &taken);
    // Names the folder that is no longer the one the items left and offers to choose
    // another; then puts them back there under their own names.
    void askWhereInstead(const QList<TakenPlace> &items, const Error &refusal);
    void putBackInto(const QList<TakenPlace> &items, const QByteArray &folder);
    void applyListing(TrashEntryListing listing, const QList<QByteArray> &trashes);
    void watchTrashes(const QList<QByteArray> &trashes);
    void updateState();
    void readSelectedItems();
    void showError(const Error &error);
    void showContextMenu(const QPoint &at);

    TrashViewServices m_services;
    TrashModel *m_model;
    QSortFilterProxyModel *m_sorted;
    QTreeView *m_view;
    QLabel *m_title;
    QLabel *m_placeholder;
    QPushButton *m_putBack;
    QPushButton *m_delete;
    QPushButton *m_empty;
    QTimer *m_reloadSoon;
    IoExecutor::Request m_listing;
    IoExecutor::Request m_readingSelection;
    QList<FileItem> m_selectedItems;
    bool m_isLoading = false;
    bool m_reloadAgain = false;
    std::shared_ptr<FolderWatch> m_watch;
    QList<QByteArray> m_watchedFolders;
    QList<FolderWatch::WatchId> m_watchIds;
};

} // namespace Vorel
