#pragma once

#include "views/CollectionViewController.h"

#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QAbstractItemDelegate;
class QHBoxLayout;
class QScrollArea;

namespace Vorel {

class FileCollectionView;
class FileItemListModel;

// A pane's folder as columns side by side: selecting a folder shows its items in a
// column to the right. The pane's folder commands act on the folder being looked
// at (`setColumnFolder`). Sub-folders are read through the host in the background
// and show their rows when they arrive.
class ColumnViewController final : public CollectionViewController
{
    Q_OBJECT
public:
    static constexpr int defaultColumnWidth = 220;
    static constexpr int minimumColumnWidth = 160;

    explicit ColumnViewController(QWidget *parent = nullptr);
    ~ColumnViewController() override;

    void showItems(const QList<FileItem> &items, const QUrl &folder) override;
    // The first column's rows in a new order; the columns opened from it stay, as the
    // selection stays with its items.
    bool changeItems(const QList<FileItem> &items, const RowChanges &changes) override;
    QList<FileItem> selectedItems() const override;
    void selectItems(const QSet<QUrl> &urls) override;
    void selectAllItems() override;
    void beginRename(const QUrl &url) override;
    void setIconSize(double size) override;
    void showFolderChildren(const QUrl &folder, const QList<FileItem> &children) override;
    bool changeFolderChildren(const QUrl &folder,
                              const QList<FileItem> &children,
                              const RowChanges &changes) override;
    QWidget *focusView() const override;

    // Ctrl+O: every selected item, folders too, goes to the host.
    void openSelection();
    // A double click: the selected items that are not folders.
    void openSelectedFiles();
    QMenu *contextMenuAt(FileCollectionView &list, const QPoint &pos);
    void typeSelect(FileCollectionView &list, const QString &prefix);
    // Left and Right: to the column before or after `list`; false when there is none.
    bool moveToNeighbour(FileCollectionView &list, bool toTheRight);
    // Onto a folder row goes into it; onto a file, between rows or onto the
    // background into the folder the column shows.
    QUrl dropTargetAt(const FileCollectionView &list, const QPoint &pos) const;

    int columnCount() const { return int(m_columns.size()); }
    FileCollectionView *columnList(int column) const;
    QUrl columnFolderUrl(int column) const;
    // The rightmost column with a selection, -1 when none.
    int selectedColumn() const;
    int rowHeight() const;
    double iconSize() const { return m_iconSize; }

private:
    struct Column
    {
        QUrl folder;
        FileItemListModel *model = nullptr;
        FileCollectionView *list = nullptr;
        QWidget *frame = nullptr; // the list with its resize handle
        bool isLoading = false;
    };

    int indexOf(const FileCollectionView &list) const;
    void removeColumnsAfter(int column);
    void openColumnFor(const FileItem &folder);
    void userSelectionChanged(int column);
    void continueWalk();
    void selectRows(int column, const QList<int> &rows);
    void runSelectionHandler();

    QScrollArea *m_scrollArea;
    QWidget *m_strip;
    QHBoxLayout *m_stripLayout;
    QAbstractItemDelegate *m_delegate;
    std::vector<Column> m_columns;
    std::optional<QUrl> m_root;
    double m_iconSize = 16.0;
    // A selection being restored down a path whose columns are still read:
    // the names left to walk, and the whole set asked for (siblings in the
    // last column are selected with the walked one).
    QStringList m_pendingNames;
    QSet<QUrl> m_pendingUrls;
};

} // namespace Vorel
