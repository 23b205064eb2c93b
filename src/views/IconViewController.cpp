#include "views/IconViewController.h"

#include "model/FreeNames.h"
#include "views/FileContentHost.h"
#include "views/FileItemListModel.h"
#include "views/IconCellDelegate.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Vorel {

IconViewController::IconViewController(QWidget *parent)
    : CollectionViewController(parent)
    , m_model(new FileItemListModel(this))
    , m_view(new FileCollectionView(*this, this))
    , m_delegate(new IconCellDelegate(*m_model, *m_view))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_model->setEditable(true);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setViewMode(QListView::ListMode);
    m_view->setFlow(QListView::LeftToRight);
    m_view->setWrapping(true);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setSpacing(0);
    // With the cells' own gaps, 12 pixels from the view's edges.
    m_view->setEdgeInsets(9, 7, 9, 7);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->verticalScrollBar()->setSingleStep(24);

    m_model->setRenameHandler([this](const FileItem &item, const QString &name) {
        // Only the edit that beginRename opened renames.
        if (!m_renamingUrl || *m_renamingUrl != item.url())
            return;
        m_renamingUrl.reset();
        if (host() != nullptr)
            host()->commitRename(item, name);
    });
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
        m_renamingUrl.reset();
        if (isVisible())
            m_view->setFocus(Qt::OtherFocusReason);
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!isSelecting() && host() != nullptr)
            host()->selectionDidChange();
    });
    setIconSize(m_iconSize);
}

IconViewController::~IconViewController()
{
    // The view and its delegate are children, so they go with the base class, after this
    // object's members: an open rename editor then closes and reports back. Nothing of
    // theirs may reach what is left of this controller.
    m_model->setRenameHandler({});
    disconnect(m_delegate, nullptr, this, nullptr);
    disconnect(m_view->selectionModel(), nullptr, this, nullptr);
}

void IconViewController::showItems(const QList<FileItem> &items, const QUrl &)
{
    replaceItems(*m_view, *m_model, items);
}

bool IconViewController::changeItems(const QList<FileItem> &items, const RowChanges &changes)
{
    bool selectionLost = false;
    if (!changeModelItems(*m_view, *m_model, items, changes, selectionLost))
        return false;
    if (selectionLost && host() != nullptr)
        host()->selectionDidChange();
    return true;
}

QList<FileItem> IconViewController::selectedItems() const
{
    return selectedItemsOf(*m_view, *m_model);
}

bool IconViewController::selectsAllRows() const
{
    return selectsAllRowsIn(*m_view->selectionModel(), m_model->items().size());
}

void IconViewController::applySelection(const QList<int> &rows, bool notify)
{
    selectRows(*m_view, rows, QAbstractItemView::EnsureVisible);
    if (notify && host() != nullptr)
        host()->selectionDidChange();
}

void IconViewController::selectItems(const QSet<QUrl> &urls)
{
    applySelection(rowsFor(*m_model, urls), true);
}

void IconViewController::selectAllItems()
{
    // One range for the whole model: the list view's own Select All visits every row.
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    m_view->selectionModel()->select(
        QItemSelection(m_model->index(0, 0), m_model->index(rows - 1, 0)),
        QItemSelectionModel::ClearAndSelect);
}

void IconViewController::beginRename(const QUrl &url)
{
    const int row = m_model->rowForUrl(url);
    if (row < 0)
        return;
    // Selected without a word to the host: the status line stays as it was.
    applySelection({row}, false);
    const QModelIndex index = m_model->index(row, 0);
    if (isVisible())
        m_view->setFocus(Qt::OtherFocusReason);
    m_renamingUrl = url;
    m_view->edit(index);
    // The view selects the whole text of a line editor it opens; only the base
    // name should be, so typing keeps the extension.
    if (auto *editor = qobject_cast<QLineEdit *>(m_view->indexWidget(index))) {
        editor->setSelection(0, baseNameLength(m_model->items()[row].displayName()));
        if (isVisible())
            editor->setFocus(Qt::OtherFocusReason);
    } else {
        m_renamingUrl.reset();
    }
}

void IconViewController::setIconSize(double size)
{
    m_iconSize = size;
    m_delegate->setIconSize(size);
    m_view->setGridSize(IconCellDelegate::gridStep(size));
    m_view->viewport()->update();
}

QWidget *IconViewController::focusView() const { return m_view; }

void IconViewController::openSelectedItems() { openItems(selectedItems()); }

QMenu *IconViewController::contextMenuAtPoint(const QPoint &pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid())
        applySelection({}, true);
    else if (!m_view->selectionModel()->isSelected(index))
        applySelection({index.row()}, true);
    return contextMenuFor(selectedItems());
}

void IconViewController::typeSelect(const QString &prefix)
{
    const int row = typeSelectRow(*m_model, prefix);
    if (row >= 0)
        selectItems({m_model->items()[row].url()});
}

QUrl IconViewController::dropTargetAt(const QPoint &pos) const
{
    const FileItem *item = m_model->itemAt(m_view->indexAt(pos).row());
    if (item != nullptr && item->isFolder)
        return item->url();
    return host() != nullptr ? host()->backgroundDropFolder() : QUrl();
}

void IconViewController::setThumbnailSource(ThumbnailSource source)
{
    m_delegate->setThumbnailSource(std::move(source));
}

void IconViewController::thumbnailArrived(const QUrl &url) { repaintItem(*m_view, *m_model, url); }

} // namespace Vorel
