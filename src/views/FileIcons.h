#pragma once

#include "model/FileItem.h"

#include <QIcon>

namespace Vorel {

// The desktop's icon for an item: its MIME type's theme icon, then the generic
// one, then the style's file or folder icon, so every item has an icon also
// where no icon theme is installed; a link's carries the link badge. Cached by
// MIME type and link; main thread only.
QIcon iconForItem(const FileItem &item);

// Without a desktop environment Qt's icon theme is hicolor, which has no icons for
// file types: every item would show the same blank page. When the theme in use has
// none, the installed Adwaita theme stands in for what it lacks. Call once, before
// the first icon loads.
void installFileIconFallback();

// Lists the image-format plugins and loads the PNG reader on a worker, once a process:
// the first icon read would otherwise do it on the main thread, in the middle of a
// paint. Views call it when they are made, long before their first listing arrives.
void preloadImageFormats();

// Whether the item's type asks for a thumbnail even at small sizes: images,
// videos and PDF documents.
bool wantsThumbnail(const FileItem &item);

} // namespace Vorel
