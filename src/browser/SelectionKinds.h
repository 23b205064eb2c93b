#pragma once

#include "desktop/Volumes.h"
#include "model/FileItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace Vorel {

// What the menu commands ask of a selection beyond its size, gathered in one pass:
// enabling a menu then looks at no item itself, which for a million selected items
// kept the window waiting for seconds.
struct SelectionKinds
{
    qsizetype count = 0;
    qsizetype folders = 0;
    bool allImages = false;   // by the listing's type
    bool allArchives = false; // by name
    bool anyPackage = false;
    bool anyAnimatable = false; // an image type that may hold frames
    bool oneParent = false;     // every item in one folder
    bool anyEjectable = false;  // some item lies on a volume that can be let go
    // By the listing's type and the types it derives from ("image/x-nikon-nef"): the
    // quick actions on images, and on images and PDFs.
    bool allImageTypes = false;
    bool allImagesOrPdfs = false;
    // How many items bear each tag.
    QHash<QString, qsizetype> tagCounts;

    bool allFolders() const { return count > 0 && folders == count; }
    bool anyFolder() const { return folders > 0; }
    bool allTagged(const QString &tag) const { return count > 0 && tagCounts.value(tag) == count; }
};

// Whether a MIME type is an image type or derives from one ("image/svg+xml",
// "image/x-nikon-nef"); whether it is PDF or derives from it.
bool isImageTypeName(const QString &type);
bool isPdfTypeName(const QString &type);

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
