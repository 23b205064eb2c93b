#pragma once

#include "model/FileItem.h"

#include <QIcon>

namespace Vorel {

// The desktop's icon for an item: its MIME type's theme icon, then the generic
// one, then the style's file or folder icon, so every item has an icon also
// where no icon theme is installed. Cached by MIME type; main thread only.
QIcon iconForItem(const FileItem &item);

// Whether the item's type asks for a thumbnail even at small sizes: images,
// videos and PDF documents.
bool wantsThumbnail(const FileItem &item);

} // namespace Vorel
