/*
 * Answers the "getInfo" action for one browser frame and wires up what the info windows draw on.
 * The frame is held weakly, and both validation and performing look up its current page and active
 * pane afresh, so neither relies on an earlier answer. Performing collects URLs and hands them to
 * the window class. The install function packs shared objects and callbacks into one struct, which
 * it passes on when complete.
 */
#include "app/GetInfoCommand.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "info/GetInfoWindow.h"
#include "operations/ItemActions.h"
#include "platform/WhenFinished.h"
#include "viewer/MediaDetails.h"
#include "viewerui/AnimationPlayerView.h"

#include <QAction>

namespace Vorel {

GetInfoCommand::GetInfoCommand(BrowserFrame &frame)
    : m_frame(&frame)
{
}

bool GetInfoCommand::respondsTo(const QString &action) const { return action == u"getInfo"; }

void GetInfoCommand::validate(QAction &item)
{
    BrowserWindowController *page = m_frame ? m_frame->currentPage() : nullptr;
    // Each test guards the next pointer, so a missing frame, page or pane disables the item, as
    // does a location that is not a local file.
    item.setEnabled(page && page->activePane() && page->activePane()->location().isLocalFile());
}

void GetInfoCommand::perform(const QString &, const QVariant &)
{
    BrowserWindowController *page = m_frame ? m_frame->currentPage() : nullptr;
    if (!page || !page->activePane())
        return;
    QList<QUrl> urls;
    // The named const list lives for the whole loop and is iterated without detaching.
    for (const QList<FileItem> selectedNow = page->activeSelectedItems();
         const FileItem &item : selectedNow)
        urls.append(item.url());
    // In column view the folder is the column's, not the pane's root.
    if (urls.isEmpty())
        urls.append(page->activePane()->currentFolder());
    GetInfoWindow::showGetInfo(urls);
}

void installGetInfoServices(FolderSizeCalculator &folderSizes,
                            ThumbnailCache &thumbnails,
                            ItemActions &itemActions,
                            std::function<void(const QList<QUrl> &)> reveal)
{
    GetInfoServices services;
    services.model.folderSizes = &folderSizes;
    // `done` gets the found rows as label and value pairs, or an empty set from the second
    // callback.
    services.model.mediaRows = [](const FileItem &item, QObject *context,
                                  std::function<void(GetInfoModel::MediaRows)> done) {
        // Stops being read when the window closes first.
        whenFinishedForOwner(
            context, mediaDetailRows(item),
            [done](const QList<MediaDetailRow> &found) {
                GetInfoModel::MediaRows rows;
                for (const MediaDetailRow &row : found)
                    rows.append({row.label, row.value});
                done(std::move(rows));
            },
            [done] { done({}); });
    };
    services.thumbnails = &thumbnails;
    QPointer<ItemActions> actions(&itemActions);
    services.rename = [actions](const QUrl &item, const QString &name, QWidget *window,
                                GetInfoServices::Renamed done) {
        // The weak pointer turns null once the ItemActions object is destroyed; `done` is still
        // called, with nullopt, so the requester gets an answer.
        if (!actions) {
            done(std::nullopt);
            return;
        }
        actions->renameItem(item, name, window, nullptr, true, std::move(done));
    };
    services.reveal = std::move(reveal);
    services.animationPlayer = [](std::shared_ptr<const AnimatedImage> animation,
                                  QWidget *parent) -> QWidget * {
        return new AnimationPlayerView(std::move(animation), false, parent);
    };
    GetInfoWindow::setServices(services);
}

} // namespace Vorel
