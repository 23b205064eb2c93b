#pragma once

#include "model/FileItem.h"
#include "model/FolderModel.h"
#include "platform/IoExecutor.h"
#include "viewer/MediaDetails.h"
#include "views/PreviewColumn.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;

namespace Vorel {

class FolderSizeCalculator;
class FolderSizeRequest;
class ThumbnailCache;

// The preview column of a browser window: the active pane's one selected item with a
// live preview, its name, kind and an "Information" grid (size, dates, where, tags,
// a volume's capacity, media facts); several items as their count and total size;
// nothing selected as the pane's folder. Folder sizes and media facts arrive later,
// from the background. Main thread only.
//
// A folder on show that a pane or column shows too is followed through that view's
// shared model of it, which adds no listing or watch: its size is counted again once
// items come or go.
class PreviewViewController final : public QObject,
                                    public PreviewColumn,
                                    private FolderModelObserver
{
    Q_OBJECT
public:
    using DetailRow = MediaDetailRow;

    static constexpr int minimumWidth = 240;

    // Either service may be none: no folder sizes are computed, or the generic
    // preview shows icons only.
    PreviewViewController(FolderSizeCalculator *folderSizes,
                          ThumbnailCache *thumbnails,
                          QObject *parent = nullptr);
    // Deletes the column's widget unless a window has taken it.
    ~PreviewViewController() override;

    QWidget *widget() override;
    void showPreview(const QList<FileItem> &selection, const QUrl &folder) override;
    void clearPreview() override;

    // Shows a computed folder size in the "Size" row, with a "Full size" row after it
    // when the logical size is well above the size on disk. Any progress report of a
    // scan still on its way is dropped from here on.
    void
    showFolderSize(qint64 size, std::optional<qint64> logicalSize, std::optional<qint64> itemCount);

    // A running scan's total so far, shown as "Calculating… <bytes>" unless the report
    // is late: it belongs to an earlier request (`generation` is not
    // sizeGeneration()), the item is no longer shown, or the final size is shown.
    void showFolderSizeProgress(quint64 generation, const QUrl &itemUrl, qint64 total);
    quint64 sizeGeneration() const { return m_sizeGeneration; }

    // What the column shows, for the window's tests and ours.
    QString titleText() const { return m_titleText; }
    QString kindText() const;
    QList<DetailRow> detailRows() const { return m_detailRows; }
    QWidget *previewView() const { return m_previewView; }
    std::optional<QUrl> shownUrl() const { return m_shownUrl; }
    // Background jobs started so far (media facts, folder look-ups and sizes).
    int startedTaskCount() const { return m_startedTasks; }
    // Where the previews go: half the column's height.
    QWidget *previewContainer() const { return m_container; }
    // The shared model of the folder on show, while a view shows that folder too.
    FolderModel *followedFolder() const { return m_followed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct FolderFacts;

    void buildView();
    void showItems(const QList<FileItem> &items);
    void showItem(const FileItem &item);
    void showMultipleItems(const QList<FileItem> &items);
    void installPreviewView(QWidget *view);
    void showDetails(const FileItem &item);
    void showDetailRows();
    void updateDetailRow(const QString &label, const QString &value);
    void lookAtFolder(const FileItem &item);
    void startFolderSize(const QUrl &resolved, const QUrl &itemUrl, bool isRecount = false);
    void recountFolderSize(const QUrl &itemUrl);
    void cancelFolderSize();
    void setTitle(const QString &text);
    void fitTitle();
    void followFolder(const FileItem *item);
    // FolderModelObserver
    bool showsFolderListing() const override { return true; }
    bool holdsItems() const override { return false; }
    void folderListed(FolderModel &model) override;
    void entriesRead(const MergedEntries &) override {}

    FolderSizeCalculator *m_folderSizes;
    ThumbnailCache *m_thumbnails;

    QPointer<QWidget> m_view;
    QWidget *m_container = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_kindLabel = nullptr;
    QWidget *m_gridWidget = nullptr;
    QGridLayout *m_grid = nullptr;
    QPointer<QWidget> m_previewView;
    QString m_titleText;

    std::optional<QUrl> m_shownUrl;
    std::optional<QDateTime> m_shownModified;
    std::optional<QString> m_shownType;
    QList<DetailRow> m_detailRows;

    IoExecutor::Request m_folderRead;  // the pane's folder, read when nothing is selected
    IoExecutor::Request m_bytesAdding; // the bytes of a large selection, added up
    IoExecutor::Request m_folderLook;  // links resolved, volume figures
    std::unique_ptr<FolderSizeRequest> m_sizeRequest;
    QUrl m_sizedFolder; // the shown folder's size is of this one, links resolved
    bool m_isSizing = false;
    // Bumped by every new size request and by a final size: a report carrying an older
    // number is late and dropped.
    quint64 m_sizeGeneration = 0;
    QFuture<QList<MediaDetailRow>> m_details; // cancelled when another item is shown
    quint64 m_detailsGeneration = 0;
    int m_startedTasks = 0;
    // The model of the folder on show that another view listed; never one of our own.
    FolderModel *m_followed = nullptr;
    QMetaObject::Connection m_followedChanges;
};

} // namespace Vorel
