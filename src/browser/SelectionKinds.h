#pragma once

#include "desktop/Volumes.h"
#include "model/FileItem.h"

#include <QList>
#include <functional>
#include <optional>

namespace Vorel {

// What the menu commands ask of a selection beyond its size, gathered in one pass:
// enabling a menu then looks at no item itself, which for a million selected items
// kept the window waiting for seconds.
struct SelectionKinds
{
    qsizetype count = 0;
    bool allImages = false;   // by the listing's type
    bool allArchives = false; // by name
    bool anyPackage = false;
    bool anyAnimatable = false; // an image type that may hold frames
    bool oneParent = false;     // every item in one folder
    bool anyEjectable = false;  // some item lies on a volume that can be let go
};

// Whether the listing's type names an image. The listing's type stands in for the
// file's: reading every selected file's type afresh would touch the disk, and a stale
// type only enables a command that then skips the item.
bool isImageItem(const FileItem &item);

// The kinds of `items` against the mount table `table`. Touches values only, so it may
// run on any thread; asks `isCancelled` (when given) every few thousand items and
// gives none once it says so.
std::optional<SelectionKinds> gatherSelectionKinds(const QList<FileItem> &items,
                                                   const QList<Volume> &table,
                                                   const std::function<bool()> &isCancelled = {});

} // namespace Vorel
