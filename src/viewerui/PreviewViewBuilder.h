#pragma once

#include "model/FileItem.h"

#include <QIcon>
#include <QWidget>

namespace Vorel {

class ThumbnailCache;

// The preview of one item for the preview column, the gallery and the preview panel,
// not started and in no layout, first match wins: an animation of two frames or more
// gets the animation player (with its frame strip when asked); audio and video the
// inline player, paused at the start; a still image the image decoded at the size
// shown, upright; a folder its icon, large; anything else, and an image that does
// not decode, the generic preview. Never none. Every view it makes is stopped through
// StoppableViewer (or tearDownPreviewView) before it is dropped.
QWidget *buildPreviewView(const FileItem &item, bool showsFrameStrip, ThumbnailCache *thumbnails);

// The image shown for several items at once.
QIcon severalItemsIcon();

// Makes buildPreviewView the folder views' makePreviewView; `thumbnails` (may be
// none) must outlive every preview made.
void installPreviewViewBuilder(ThumbnailCache *thumbnails);

} // namespace Vorel
