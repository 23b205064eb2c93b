#pragma once

#include "views/FileContentView.h"
#include "views/ListCellDelegate.h"
#include "views/ListColumn.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QHeaderView;

namespace Vorel {

class FileNode;
class FileOutlineView;
class FileTreeModel;
class Settings;

// A pane's folder as an outline with columns: sub-folders open in place, a
// header click sorts, the header's menu shows and hides columns (saved under
// "ListColumns"), names are renamed in place and file URLs dragged in and out.
class ListViewController final : public QWidget, public FileContentView
{
    Q_OBJECT
public:
    // The column layout is kept in `settings` (none: not kept).
    explicit ListViewController(Settings *settings = nullptr, QWidget *parent = nullptr);
    ~ListViewController() override;

    FileContentHost *host() const override { return m_host; }
    void setHost(FileContentHost *host) override;
    void showItems(const QList<FileItem> &items, const QUrl &folder) override;
    bool changeItems(const QList<FileItem> &items, const RowChanges &changes) override;
    QList<FileItem> selectedItems() const override;
    bool selectsAllRows() const override;
    void selectItems(const QSet<QUrl> &urls) override;
    void selectAllItems() override;
    void beginRename(const QUrl &url) override;
    void setIconSize(double size) override;
    void refreshFolderSizes() override;
    void setShowsLocation(bool show, const std::optional<QUrl> &locationRoot) override;
    void showFolderChildren(const QUrl &folder, const QList<FileItem> &children) override;
    bool changeFolderChildren(const QUrl &folder,
                              const QList<FileItem> &children,
                              const RowChanges &changes) override;
    QWidget *focusView() const override;
    QWidget *widget() override { return this; }

    // Opens the selection through the host (double-click, Ctrl+O).
    void openSelection();
    // Thumbnails for the name cells; the owner repaints through thumbnailArrived.
    void setThumbnailLookup(ThumbnailSource lookup);
    // A thumbnail for `url` is ready: repaints its row when it is still shown.
    void thumbnailArrived(const QUrl &url);

    FileOutlineView *outlineView() const { return m_outlineView; }
    FileTreeModel *model() const { return m_model; }
    double iconSize() const { return m_iconSize; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<FileItem> readSelection() const;
    // The name column takes the width left over; when that would leave it less than
    // its minimum, the other columns give up width down to their minimums, so no
    // column sits behind a horizontal scroll bar in a narrow pane.
    void fitColumns();
    void syncSortIndicator();
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    void updateLocationColumn();
    void showHeaderMenu(const QPoint &pos);
    void saveColumnLayout();
    void restoreColumnLayout();
    void reopenFolders();
    // A sub-folder's rows came or changed: selects the items awaited among them, and
    // opens again the folders waiting for them.
    void childrenArrived();
    // Reads again the rows of `node`, opened again, and of the folders open inside it.
    void followAgain(FileNode *node);
    // Gives the model new roots through `setRoots`, keeping the selection, the
    // opened folders and an open rename of the items still there. False,
    // changing nothing, when `setRoots` changed nothing.
    bool replaceRoots(const std::function<bool()> &setRoots);

    Settings *m_settings;
    FileContentHost *m_host = nullptr;
    FileTreeModel *m_model;
    FileOutlineView *m_outlineView;
    ListCellDelegate *m_delegate;
    double m_iconSize = 16.0;
    std::optional<QUrl> m_locationRoot;
    bool m_showsLocation = false;
    bool m_isRestoringLayout = false;
    // Opened folders and selected items of the tree before a reload, put back
    // as their parents' children arrive from the background.
    QList<QUrl> m_foldersToReopen;
    QSet<QUrl> m_selectionToRestore;
    // Items the last selection asked for that their open folder has not listed yet.
    QSet<QUrl> m_awaitedSelection;
    // The selection as read after its last change: validation asks for it once per
    // command, and a whole-folder selection is 100,000 records.
    mutable std::optional<QList<FileItem>> m_selectionSnapshot;
    bool m_isFittingColumns = false;
    // The widths the user gave the columns (or their defaults), by section; the
    // shown widths may be narrower while the pane is.
    std::array<int, listColumnCount> m_preferredWidths{};
};

} // namespace Vorel
