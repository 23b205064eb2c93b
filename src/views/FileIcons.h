#pragma once

#include "model/FileItem.h"

#include <QIcon>

namespace Vorel {

// The desktop's icon for an item: its MIME type's theme icon, then the generic
// one, then the style's file or folder icon, so every item has an icon also
// where no icon theme is installed; a link's carries the link badge. Cached by
// MIME type and link; main thread only.
QIcon iconForItem(const FileItem &item);

// Paints the item's icon into `rect`. Qt reads a theme's icon, and scales it to a size,
// on the main thread when first drawn, some milliseconds each where the theme has one
// large image for every size from 56 pixels up: a view's first screen of a folder with
// many types would wait for all of them in one paint. On a widget, icons not drawn
// before at that size are drawn while this turn of the event loop has spent less than a
// few milliseconds on them; the others are left empty and the widget painted again on
// the next turn. On anything else (an image, a drag's picture) every icon is drawn.
void paintItemIcon(QPainter &painter, const QRect &rect, const FileItem &item);

// Without a desktop environment Qt's icon theme is hicolor, which has no icons for
// file types: every item would show the same blank page. When the theme in use has
// none, the installed Adwaita theme stands in for what it lacks. Call once, before
// the first icon loads.
void installFileIconFallback();

// Reads the icon themes' indexes, which Qt does when the first icon is looked up: some
// tens of milliseconds for a large theme, on the main thread, which belong at rest after
// the first window rather than in the first paint of a large folder. Main thread.
void warmFileIcons();

// Lists the image-format plugins and loads the PNG reader on a worker, once a process:
// the first icon read would otherwise do it on the main thread, in the middle of a
// paint. Views call it when they are made, long before their first listing arrives.
void preloadImageFormats();

// Whether the item's type asks for a thumbnail even at small sizes: images,
// videos and PDF documents.
bool wantsThumbnail(const FileItem &item);

} // namespace Vorel
