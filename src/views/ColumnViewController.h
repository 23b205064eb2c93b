#pragma once

#include "views/DropVolumes.h"
#include "views/FileContentView.h"
#include "views/TypeSelect.h"

#include <QListView>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace Vorel {

class ColumnViewController;
class FileItemListModel;

// One column of the column view: a folder's items, with the shared file-view
// keys, type-select, Left and Right between columns, and drops onto its folder rows
// or its background.
class FileColumnList final : public QListView
{
    Q_OBJECT
public:
    FileColumnList(ColumnViewController &controller, FileItemListModel &model, QWidget *parent);

    FileItemListModel &fileModel() const { return m_model; }
    TypeSelectBuffer &typeSelectBuffer() { return m_typeSelect; }
    bool isEmphasised() const { return hasFocus() && isActiveWindow(); }

    // Type-select is the view's own (one-second pause, names folded); the stock
    // search would select by its own rules as well.
    void keyboardSearch(const QString &) override {}

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QUrl dropTargetAt(const QPoint &pos) const;

    ColumnViewController &m_controller;
    FileItemListModel &m_model;
    TypeSelectBuffer m_typeSelect;
    DropVolumes m_volumes;
};

// A pane's folder as columns side by side: selecting a folder shows its items in a
// column to the right. The pane's folder commands act on the folder being looked
// at (`setColumnFolder`). Sub-folders are read through the host in the background
// and show their rows when they arrive.
class ColumnViewController final : public QWidget, public FileContentView
{
    Q_OBJECT
public:
    static constexpr int defaultColumnWidth = 220;
    static constexpr int minimumColumnWidth = 160;

    explicit ColumnViewController(QWidget *parent = nullptr);
    ~ColumnViewController() override;

    FileContentHost *host() const override { return m_host; }
    void setHost(FileContentHost *host) override { m_host = host; }
    void showItems(const QList<FileItem> &items, const QUrl &folder) override;
    QList<FileItem> selectedItems() const override;
    void selectItems(const QSet<QUrl> &urls) override;
    void selectAllItems() override;
    void beginRename(const QUrl &url) override;
    void setIconSize(double size) override;
    void showFolderChildren(const QUrl &folder, const QList<FileItem> &children) override;
    QWidget *focusView() const override;
    QWidget *widget() override { return this; }

    // Ctrl+O: every selected item, folders too, goes to the host.
    void openSelection();
    // A double click: the selected items that are not folders.
    void openSelectedFiles();
    QMenu *contextMenuAt(FileColumnList &list, const QPoint &pos);
    void typeSelect(FileColumnList &list, const QString &prefix);
    // Left and Right: to the column before or after `list`; false when there is none.
    bool moveToNeighbour(FileColumnList &list, bool toTheRight);

    int columnCount() const { return int(m_columns.size()); }
    FileColumnList *columnList(int column) const;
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
        FileColumnList *list = nullptr;
        QWidget *frame = nullptr; // the list with its resize handle
        bool isLoading = false;
    };

    int indexOf(const FileColumnList &list) const;
    void removeColumnsAfter(int column);
    void openColumnFor(const FileItem &folder);
    void userSelectionChanged(int column);
    void continueWalk();
    void selectRows(int column, const QList<int> &rows);
    void runSelectionHandler();

    FileContentHost *m_host = nullptr;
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
    bool m_isSelecting = false;
};

} // namespace Vorel
