/*
 * Shows a folder as one large preview above a single-row strip of thumbnails, and keeps the
 * preview in step with the strip's selection. A change of selection leads to updatePreview, which
 * tells the host and then has showPreviewItem swap the preview widget. The signal handler does
 * this unless isSelecting() holds; methods that select rows in code call updatePreview themselves
 * afterwards. The delegate and the view must agree on the cell size, so both take it from cellEdge
 * and setIconSize changes them together.
 */
#include "views/GalleryViewController.h"

#include "views/FileCellDelegate.h"
#include "views/FileContentHost.h"
#include "views/FileItemListModel.h"
#include "views/PreviewBuilder.h"
#include "views/SelectionBorder.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace Vorel {

namespace {

constexpr int stripGap = 6; // between neighbouring thumbnails

// The side of a square cell: the rounded thumbnail size plus 4 pixels on each side, so 64.0 gives
// 72.
int cellEdge(double size) { return int(std::round(size)) + 8; }

} // namespace

// A strip cell: the thumbnail 4 pixels in from a rounded frame that turns into a
// 2.5-pixel border in the highlight colour when selected; no name (the tool tip
// has it); hidden items at 0.55 opacity.
class GalleryCellDelegate final : public FileCellDelegate
{
public:
    GalleryCellDelegate(FileItemListModel &model, FileCollectionView &view)
        : FileCellDelegate(64.0, model, &view)
        , m_model(model)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Must equal the grid size given to the view in setIconSize. A thumbnail size of 64 gives
        // 78 by 76.
        return {cellEdge(iconSize()) + stripGap, cellEdge(iconSize()) + 4};
    }

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const FileItem *item = m_model.itemAt(index.row());
        if (item == nullptr)
            return;
        const int edge = cellEdge(iconSize());
        // Half the gap goes on each side, so neighbours end up a whole stripGap apart. In a 78 by
        // 76 rectangle the 72-pixel cell starts 3 pixels in and 2 down.
        const QRectF cell(option.rect.left() + stripGap / 2.0,
                          option.rect.top() + (option.rect.height() - edge) / 2.0, edge, edge);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setOpacity(item->isHidden ? 0.55 : 1.0);
        const qreal scale = m_view.devicePixelRatioF();
        paintItemImage(*painter, cell.adjusted(4, 4, -4, -4), *item, thumbnailFor(*item, scale));
        // The highlight's active or inactive shade follows the view's own isEmphasised(), not the
        // state in the option.
        const QPalette::ColorGroup group =
            m_view.isEmphasised() ? QPalette::Active : QPalette::Inactive;
        updateSelectionBorder(*painter, cell, option.state & QStyle::State_Selected,
                              option.palette.color(group, QPalette::Highlight), 2.5, 6);
        painter->restore();
    }

protected:
    const FileItem *itemAt(const QModelIndex &index) const override
    {
        return m_model.itemAt(index.row());
    }

private:
    FileItemListModel &m_model;
    FileCollectionView &m_view;
};

GalleryViewController::GalleryViewController(QWidget *parent)
    : CollectionViewController(parent)
    , m_previewContainer(new QWidget(this))
    , m_model(new FileItemListModel(this))
    , m_view(new FileCollectionView(*this, this))
    , m_delegate(new GalleryCellDelegate(*m_model, *m_view))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *previewArea = new QWidget(this);
    auto *previewLayout = new QVBoxLayout(previewArea);
    previewLayout->setContentsMargins(16, 16, 16, 12);
    previewLayout->addWidget(m_previewContainer);
    auto *containerLayout = new QVBoxLayout(m_previewContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    // The stretch of 1 gives the preview all the height that the strip, whose height is fixed in
    // setIconSize, leaves over.
    layout->addWidget(previewArea, 1);
    layout->addWidget(separator);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setViewMode(QListView::ListMode);
    m_view->setFlow(QListView::LeftToRight);
    m_view->setWrapping(false);
    m_view->setSpacing(0);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the cells' own gaps, 12 pixels from the strip's ends.
    m_view->setEdgeInsets(12 - stripGap / 2, 0, 12 - stripGap / 2, 0);
    // Items are dragged out; the gallery takes no drops.
    m_view->setAcceptDrops(false);
    m_view->setDragDropMode(QAbstractItemView::DragOnly);

    // Connected after setModel, because setting a model gives the view a new selection model.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!isSelecting())
            updatePreview();
    });
    // Comes last because it needs the delegate and the view. It replaces the 64.0 the delegate was
    // built with and sets the grid and the strip's height.
    setIconSize(m_thumbnailSize);
}

GalleryViewController::~GalleryViewController()
{
    // The preview widget goes later, as a child, so its viewer is stopped while it still exists.
    // With no preview the cast gives null and nothing is done.
    if (auto *viewer = dynamic_cast<StoppableViewer *>(m_preview.data()))
        viewer->stopViewer();
}

QSize GalleryViewController::cellSize() const
{
    return {cellEdge(m_thumbnailSize), cellEdge(m_thumbnailSize)};
}

int GalleryViewController::stripHeight() const { return m_view->height(); }

void GalleryViewController::showItems(const QList<FileItem> &items, const QUrl &)
{
    replaceItems(*m_view, *m_model, items);
}

bool GalleryViewController::changeItems(const QList<FileItem> &items, const RowChanges &changes)
{
    bool selectionLost = false;
    if (!changeModelItems(*m_view, *m_model, items, changes, selectionLost))
        return false;
    // While the selection survives the change, the preview is left alone, so a viewer in it is not
    // rebuilt.
    if (selectionLost)
        updatePreview();
    return true;
}

QList<FileItem> GalleryViewController::selectedItems() const
{
    return selectedItemsOf(*m_view, *m_model);
}

bool GalleryViewController::selectsAllRows() const
{
    return selectsAllRowsIn(*m_view->selectionModel(), m_model->items().size());
}

// Selects and centres the rows but leaves the preview to the caller.
void GalleryViewController::applySelection(const QList<int> &rows)
{
    selectRows(*m_view, rows, QAbstractItemView::PositionAtCenter);
}

void GalleryViewController::selectItems(const QSet<QUrl> &urls)
{
    QList<int> rows = rowsFor(*m_model, urls);
    // When none of the URLs has a row, the first row is selected instead. In an empty folder the
    // list stays empty and updatePreview clears the preview.
    if (rows.isEmpty() && m_model->rowCount() > 0)
        rows.append(0);
    applySelection(rows);
    updatePreview();
}

void GalleryViewController::selectAllItems()
{
    // A list view selects all of itself as one range.
    m_view->selectAll();
}

void GalleryViewController::beginRename(const QUrl &url)
{
    if (const FileItem *item = m_model->itemAt(m_model->rowForUrl(url)))
        promptRename(*item);
}

void GalleryViewController::setIconSize(double size)
{
    m_thumbnailSize = size;
    m_delegate->setIconSize(size);
    const int edge = cellEdge(size);
    m_view->setGridSize(QSize(edge + stripGap, edge + 4));
    // At size 64 the strip is 92 high against a grid row of 76, leaving 16 pixels for the
    // horizontal scroll bar when it shows.
    m_view->setFixedHeight(int(std::round(size)) + 28);
    m_view->viewport()->update();
}

QWidget *GalleryViewController::focusView() const { return m_view; }

void GalleryViewController::openSelectedItems() { openItems(selectedItems()); }

QMenu *GalleryViewController::contextMenuAtPoint(const QPoint &pos)
{
    // Empty strip space keeps the selection: the preview stays what it was.
    const QModelIndex index = m_view->indexAt(pos);
    // A row outside the selection becomes the only one selected; a row inside it keeps the whole
    // selection, so the menu acts on all of it.
    if (index.isValid() && !m_view->selectionModel()->isSelected(index)) {
        applySelection({index.row()});
        updatePreview();
    }
    return contextMenuFor(selectedItems());
}

void GalleryViewController::typeSelect(const QString &prefix)
{
    const int row = typeSelectRow(*m_model, prefix);
    // A negative row means no match and changes nothing. Going through selectItems also refreshes
    // the preview.
    if (row >= 0)
        selectItems({m_model->items()[row].url()});
}

void GalleryViewController::updatePreview()
{
    // The host is told first and in every case, also when the preview below stays as it is.
    if (host() != nullptr)
        host()->selectionDidChange();
    const QList<int> rows = selectedRows(*m_view->selectionModel());
    if (rows.size() == 1) {
        const FileItem &item = m_model->items()[rows.first()];
        // An item already shown keeps its widget: going from A to A and B and back to A builds
        // nothing new.
        if (m_shownUrl != item.url())
            showPreviewItem(item);
    } else if (rows.isEmpty()) {
        showPreviewItem(std::nullopt);
    }
    // Several selected: the preview stays.
}

void GalleryViewController::showPreviewItem(const std::optional<FileItem> &item)
{
    if (m_preview != nullptr) {
        if (auto *viewer = dynamic_cast<StoppableViewer *>(m_preview.data()))
            viewer->stopViewer();
        // deleteLater takes effect only back in the event loop, so the old widget is hidden now to
        // make room for its successor at once.
        m_preview->hide();
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    // Set before the early return, so that after an empty selection the same item counts as new
    // and gets a preview again.
    m_shownUrl = item ? std::optional<QUrl>(item->url()) : std::nullopt;
    if (!item)
        return;
    m_preview = makePreviewView(*item, true);
    m_previewContainer->layout()->addWidget(m_preview);
    m_preview->show();
}

void GalleryViewController::setThumbnailSource(ThumbnailSource source)
{
    m_delegate->setThumbnailSource(std::move(source));
}

void GalleryViewController::thumbnailArrived(const QUrl &url)
{
    // Only the strip is concerned; the large preview does not use this thumbnail.
    repaintItem(*m_view, *m_model, url);
}

} // namespace Vorel
