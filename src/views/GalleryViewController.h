#pragma once

#include "views/CollectionViewController.h"
#include "views/FileCollectionView.h"
#include "views/ItemPainting.h"

#include <QPointer>
#include <QWidget>
#include <optional>

namespace Vorel {

class FileItemListModel;
class GalleryCellDelegate;

// A large preview of the selected item above a strip of thumbnails of all the
// pane's items. While it has items at least one is selected after each
// showItems or selectItems; the preview follows while exactly one is. Renames go
// through the rename prompt; items are dragged out, nothing is dropped in.
class GalleryViewController final : public CollectionViewController, public FileCollectionController
{
    Q_OBJECT
public:
    explicit GalleryViewController(QWidget *parent = nullptr);
    ~GalleryViewController() override;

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
    QUrl dropTargetAt(const QPoint &) const override { return {}; }

    void setThumbnailSource(ThumbnailSource source);
    void thumbnailArrived(const QUrl &url);

    FileCollectionView *collectionView() const { return m_view; }
    FileItemListModel *model() const { return m_model; }
    // The preview shown, none when empty.
    QWidget *previewView() const { return m_preview; }
    std::optional<QUrl> shownUrl() const { return m_shownUrl; }
    // A strip cell: the thumbnail size + 8 square.
    QSize cellSize() const;
    int stripHeight() const;

private:
    void applySelection(const QList<int> &rows);
    void updatePreview();
    void showPreviewItem(const std::optional<FileItem> &item);

    QWidget *m_previewContainer;
    FileItemListModel *m_model;
    FileCollectionView *m_view;
    GalleryCellDelegate *m_delegate;
    QPointer<QWidget> m_preview;
    std::optional<QUrl> m_shownUrl;
    double m_thumbnailSize = 64.0;
};

} // namespace Vorel
