#pragma once

#include "model/FileItem.h"

#include <QIcon>

class QAbstractItemModel;

namespace Vorel {

// The desktop's icon for an item: its MIME type's theme icon, then the generic
// one, then the style's file or folder icon, so every item has an icon also
// where no icon theme is installed; a link's carries the link badge. Cached by
// MIME type and link; main thread only.
QIcon iconForItem(const FileItem &item);

// Paints the item's icon into `rect`. On a widget the icon is read from the icon themes,
// decoded and scaled on a worker, never in a paint: Qt's own icons read a theme's file,
// and scale its image, on the main thread, some milliseconds each where the theme has one
// large image for every size from 56 pixels up. Until an icon arrives the widget shows
// the same icon at another size where one was read, else nothing, and it is painted
// again when it comes. On anything else (an image, a drag's picture) Qt's icon is drawn.
void paintItemIcon(QPainter &painter, const QRect &rect, const FileItem &item);

// The same, for a preview: the icon read is the themes' largest of the type, drawn at
// `rect`'s size, where the one made for that size may be a small image drawn large.
void paintLargeItemIcon(QPainter &painter, const QRect &rect, const FileItem &item);

// Without a desktop environment Qt's icon theme is hicolor, which has no icons for
// file types: every item would show the same blank page. When the theme in use has
// none, the installed Adwaita theme stands in for what it lacks. Call once, before
// the first icon loads.
void installFileIconFallback();

// Has a worker read the icon themes' indexes for the views' lookup: some tens of
// milliseconds for a large theme, which belong at rest after the first window rather than
// in the first paint of a large folder. Main thread.
void warmFileIcons();

// Has a worker start the threads a view's first screen of a folder uses: those that read
// file icons and thumbnails, and Qt's own for drawing large images. Each is otherwise
// started by the main thread in the middle of that first screen, where a start can wait
// tens of milliseconds for the address-space lock while the listing's workers map memory.
// Views call it when they are made, with their model; idle threads end after a while, so
// it does its work again when called a few seconds later. A model that holds a small
// folder's items by the time the threads would start needs none of them ahead: it was
// listed without the memory mapping that makes a start wait, and its few icons start a
// thread or two.
void startDrawingThreads(const QAbstractItemModel &model);

// Lists the image-format plugins and loads the PNG reader on a worker, once a process:
// the first icon read would otherwise do it on the main thread, in the middle of a
// paint. Views call it when they are made, long before their first listing arrives.
void preloadImageFormats();

// Whether the item's type asks for a thumbnail even at small sizes: images,
// videos and PDF documents.
bool wantsThumbnail(const FileItem &item);

} // namespace Vorel
