/*
 * Chooses and creates the preview widget for an item. buildPreviewView tests the item in a fixed
 * order and gives its widget no parent, leaving the caller to place it. installPreviewViewBuilder
 * registers the same function with the thumbnail cache bound in.
 */
#include "viewerui/PreviewViewBuilder.h"

#include "platform/Error.h"
#include "viewer/ContentTypes.h"
#include "viewerui/ContentPreview.h"
#include "viewerui/GenericPreview.h"
#include "viewerui/ImagePreviewSlot.h"
#include "viewerui/MediaPlayers.h"
#include "viewerui/ScaledIconView.h"
#include "viewerui/ViewerFactory.h"
#include "views/FileIcons.h"
#include "views/PreviewBuilder.h"

// Outside the namespace, because Q_INIT_RESOURCE declares a function that has to be found at
// global scope.
static void initPreviewResources() { Q_INIT_RESOURCE(previews); }

namespace Vorel {

QWidget *buildPreviewView(const FileItem &item, bool showsFrameStrip, ThumbnailCache *thumbnails)
{
    const QString type = item.contentType().value_or(QStringLiteral("application/octet-stream"));
    if (!item.isFolder && isAnimatableImage(item))
        return new ImagePreviewSlot(item, showsFrameStrip, thumbnails);
    if (!item.isFolder && conformsTo(type, ContentFamily::Audiovisual)) {
        Error failure;
        if (MediaPlayers *players = mediaPlayers(&failure))
            return players->makeInlinePlayer(item, nullptr);
        return makeUnavailableView(QObject::tr("This file can’t be played."), failure, nullptr);
    }
    if (!item.isFolder && conformsTo(type, ContentFamily::Image))
        return new ImagePreviewSlot(item, showsFrameStrip, thumbnails);
    // Folders skip the type tests above, so one whose type is an image still gets its icon; a
    // package not marked as a folder is tested by type first.
    if (item.isFolder || item.isPackage)
        return new ScaledIconView(item);
    return new ContentPreview(item, thumbnails);
}

QIcon severalItemsIcon()
{
    // Runs once, before the resource path below is first used.
    static const bool loaded = [] {
        initPreviewResources();
        return true;
    }();
    Q_UNUSED(loaded);
    return QIcon(QStringLiteral(":/previews/several-documents.svg"));
}

void installPreviewViewBuilder(ThumbnailCache *thumbnails)
{
    setPreviewViewBuilder([thumbnails](const FileItem &item, bool showsFrameStrip) {
        return buildPreviewView(item, showsFrameStrip, thumbnails);
    });
}

} // namespace Vorel
