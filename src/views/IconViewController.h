#pragma once

#include "views/CollectionViewController.h"
#include "views/FileCollectionView.h"
#include "views/ItemPainting.h"

#include <QWidget>
#include <optional>

namespace Vorel {

class FileItemListModel;
class IconCellDelegate;

// A pane's items as a vertically scrolling grid of icons (or thumbnails) with
// their names and tag dots, in the pane's order; names are renamed in place and
// file URLs dragged out and dropped onto folder cells or the background.
class IconViewController final : public CollectionViewController, public FileCollectionController
{
    Q_OBJECT
public:
    explicit IconViewController(QWidget *parent = nullptr);
    ~IconViewController() override;

    FileContentHost *host() const override { return CollectionViewController::host(); }
    void showItems(const QList<FileItem> &items, const QUrl &folder) override;
    bool changeItems(const QList<FileItem> &items, const RowChanges &changes) override;
    QList<FileItem> selectedItems() const override;
    bool selectsAllRows() const override;
    void selectItems(const QSet<QUrl> &urls) override;
    void selectAllItems() override;
    void beginRename(const QUrl &url) override;
    void setIconSize(double size) override;
    QWidget *focusView() const override;

    void openSelectedItems() override;
    QMenu *contextMenuAtPoint(const QPoint &pos) override;
    void typeSelect(const QString &prefix) override;
    QUrl dropTargetAt(const QPoint &pos) const override;

    void setThumbnailSource(ThumbnailSource source);
    // A thumbnail for `url` is ready: repaints the cell that shows it now, if any.
    void thumbnailArrived(const QUrl &url);

    FileCollectionView *collectionView() const { return m_view; }
    FileItemListModel *model() const { return m_model; }
    double iconSize() const { return m_iconSize; }
    // The URL whose name is being edited in place.
    std::optional<QUrl> renamingUrl() const { return m_renamingUrl; }

private:
    // Makes `rows` the whole selection; the host is told only when `notify`.
    void applySelection(const QList<int> &rows, bool notify);

    FileItemListModel *m_model;
    FileCollectionView *m_view;
    IconCellDelegate *m_delegate;
    double m_iconSize = 96.0;
    std::optional<QUrl> m_renamingUrl;
};

} // namespace Vorel
