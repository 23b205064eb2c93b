#include "browser/PaneViews.h"

#include "browser/RenamePrompt.h"
#include "guimodel/ThumbnailCache.h"
#include "model/Settings.h"
#include "views/ColumnViewController.h"
#include "views/GalleryViewController.h"
#include "views/IconViewController.h"
#include "views/ListViewController.h"

#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <memory>

namespace Vorel {

namespace {

// Thumbnails from the shared cache for `view`'s cells; a late one repaints the
// cell showing its URL through `view->thumbnailArrived`.
template <typename View> ThumbnailSource thumbnailSourceFor(View *view, ThumbnailCache *cache)
{
    if (cache == nullptr)
        return {};
    return [view, cache](const FileItem &item, double size, qreal scale) {
        // An image in memory comes back before requestThumbnail returns; a later
        // one repaints the cell that shows its URL then, which finds it in memory.
        auto isAnswering = std::make_shared<bool>(true);
        auto image = std::make_shared<QImage>();
        const QUrl url = item.url();
        cache->requestThumbnail(item, size, scale, view,
                                [isAnswering, image, view, url](const QImage &arrived) {
                                    if (*isAnswering)
                                        *image = arrived;
                                    else
                                        view->thumbnailArrived(url);
                                });
        *isAnswering = false;
        QPixmap pixmap = QPixmap::fromImage(*image);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    };
}

} // namespace

FileContentView *
makeFolderView(ViewMode mode, Settings *settings, ThumbnailCache *thumbnails, QWidget *parent)
{
    const RenamePrompter promptForName = [](const FileItem &item, QWidget *window,
                                            std::function<void(const QString &)> onRename) {
        presentRenamePrompt(item, window, std::move(onRename));
    };
    switch (mode) {
    case ViewMode::Icons: {
        auto *icons = new IconViewController(parent);
        icons->setThumbnailSource(thumbnailSourceFor(icons, thumbnails));
        return icons;
    }
    case ViewMode::Gallery: {
        auto *gallery = new GalleryViewController(parent);
        gallery->setThumbnailSource(thumbnailSourceFor(gallery, thumbnails));
        gallery->setRenamePrompter(promptForName);
        return gallery;
    }
    case ViewMode::Columns: {
        auto *columns = new ColumnViewController(parent);
        columns->setRenamePrompter(promptForName);
        return columns;
    }
    case ViewMode::List:
        break;
    }
    auto *list = new ListViewController(settings, parent);
    list->setThumbnailLookup(thumbnailSourceFor(list, thumbnails));
    return list;
}

IconSizeRange IconSizeRange::of(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Icons:
        return {SettingsKey::iconSize, 32, 512};
    case ViewMode::List:
    case ViewMode::Columns:
        return {SettingsKey::listIconSize, 16, 64};
    case ViewMode::Gallery:
        return {SettingsKey::galleryIconSize, 32, 160};
    }
    return {SettingsKey::listIconSize, 16, 64};
}

double IconSizeRange::clamped(double size) const
{
    if (!(size > minimum))
        return minimum;
    return std::min(size, double(maximum));
}

void applySelectionColours(QWidget &view, const QPalette &standard, bool isActive)
{
    QPalette palette = view.palette();
    const QColor strong = standard.color(QPalette::Active, QPalette::Highlight);
    QColor quiet = standard.color(QPalette::Inactive, QPalette::Highlight);
    QColor quietText = standard.color(QPalette::Inactive, QPalette::HighlightedText);
    // Styles that keep one highlight for every group still get a quieter one.
    if (quiet == strong) {
        const QColor base = standard.color(QPalette::Active, QPalette::Base);
        quiet = QColor::fromRgbF(0.3f * strong.redF() + 0.7f * base.redF(),
                                 0.3f * strong.greenF() + 0.7f * base.greenF(),
                                 0.3f * strong.blueF() + 0.7f * base.blueF());
        quietText = standard.color(QPalette::Active, QPalette::Text);
    }
    // A view without the keyboard paints in the inactive group even in the front
    // window, so the other pane gets the quiet colours in both groups.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight,
                         isActive ? standard.color(group, QPalette::Highlight) : quiet);
        palette.setColor(group, QPalette::HighlightedText,
                         isActive ? standard.color(group, QPalette::HighlightedText) : quietText);
    }
    view.setPalette(palette);
}

} // namespace Vorel
