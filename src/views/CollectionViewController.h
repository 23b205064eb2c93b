#pragma once

#include "views/FileContentView.h"
#include "views/RenamePrompter.h"

#include <QAbstractItemView>
#include <QWidget>

namespace Vorel {

class FileCollectionView;
class FileItemListModel;

// What the icon, gallery and column views share: the host they show a pane for,
// selections made by the view itself, the items handed over to be opened, the
// context menu, type-select and renames through the rename prompt. Each list is
// a `FileCollectionView` over a `FileItemListModel`.
class CollectionViewController : public QWidget, public FileContentView
{
    Q_OBJECT
public:
    explicit CollectionViewController(QWidget *parent = nullptr);

    FileContentHost *host() const override { return m_host; }
    void setHost(FileContentHost *host) override { m_host = host; }
    QWidget *widget() override { return this; }

    // Renames go through this prompt; without one the views that use it rename nothing.
    void setRenamePrompter(RenamePrompter prompter) { m_renamePrompter = std::move(prompter); }

protected:
    // Set while the view changes its own selection, which it reports itself.
    bool isSelecting() const { return m_isSelecting; }
    // Makes `rows` the whole selection of `list`, the lowest of them current and
    // scrolled to by `hint`.
    void selectRows(FileCollectionView &list,
                    const QList<int> &rows,
                    QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);
    // Selects all of `list` as one range; the caller tells the host.
    void selectAllRows(FileCollectionView &list);
    // The rows of `model` showing `urls`, those shown at all.
    static QList<int> rowsFor(const FileItemListModel &model, const QSet<QUrl> &urls);
    // `list`'s selected items, in row order.
    static QList<FileItem> selectedItemsOf(const FileCollectionView &list,
                                           const FileItemListModel &model);
    // Gives `items` to `model`, keeping selected those of its selected items still there.
    void
    replaceItems(FileCollectionView &list, FileItemListModel &model, const QList<FileItem> &items);
    // Shows `items`, `model`'s items in a new order (`FileContentView::changeItems`): the
    // selection and the current item stay with their items, and the current item
    // stays in sight when it was.
    bool reorderModelItems(FileCollectionView &list,
                           FileItemListModel &model,
                           const QList<FileItem> &items,
                           const std::vector<int> &placeOf);
    // Shows `items`, `model`'s items changed as `changes` says
    // (`FileContentView::changeItems`): rows changed in place, runs removed and
    // inserted, or a new order. The selection, the current item and an open name editor
    // stay with their items, and the item at the top of the view stays where it was.
    // `selectionLost`: selected rows went with them, which the view's own selection
    // handling is not told of.
    bool changeModelItems(FileCollectionView &list,
                          FileItemListModel &model,
                          const QList<FileItem> &items,
                          const RowChanges &changes,
                          bool &selectionLost);
    // The row of `model` a type-select of `prefix` lands on; -1 when none.
    static int typeSelectRow(const FileItemListModel &model, const QString &prefix);
    // Repaints the cell showing `url` now, if any: its thumbnail is ready.
    static void
    repaintItem(FileCollectionView &list, const FileItemListModel &model, const QUrl &url);
    // Hands `items` to the host to open; nothing when there are none.
    void openItems(const QList<FileItem> &items);
    QMenu *contextMenuFor(const QList<FileItem> &items);
    // Asks for a new name for `item` through the rename prompt, on a window on show,
    // and hands it to the host.
    void promptRename(const FileItem &item);

private:
    FileContentHost *m_host = nullptr;
    RenamePrompter m_renamePrompter;
    bool m_isSelecting = false;
};

} // namespace Vorel
