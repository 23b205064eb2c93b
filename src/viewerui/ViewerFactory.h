#pragma once

#include "model/FileItem.h"
#include "viewer/ViewerKind.h"

#include <QSet>
#include <QUrl>
#include <functional>

class QWidget;

namespace Vorel {

class MediaPlayers;
class ThumbnailCache;
struct Error;

// What the views may need beyond the file.
struct ViewerContext
{
    ThumbnailCache *thumbnails = nullptr; // none: generic previews show the type's icon
    // Opens a browser window on a folder (an archive's extracted members); none: the
    // folder is made but not shown. Must outlive the view's runs.
    std::function<void(const QUrl &folder)> openFolder;
    // Opens a browser window of its own on a folder with only `items` selected once it
    // has listed them (a trimmed copy, a program a document links to, shown rather than
    // run); none: nothing is shown.
    std::function<void(const QUrl &folder, const QSet<QUrl> &items)> revealItems;
};

// The view for a file of a kind, made on the main thread; its files are read on
// workers. Kinds without a view of their own yet get a generic preview. None only
// when no view can be made at all.
QWidget *makeViewer(const FileItem &item,
                    ViewerKind kind,
                    const ViewerContext &context,
                    QWidget *parent = nullptr);

// The players of the platform's media stack, loaded with it when the first is shown;
// none after telling `failed` why. Main thread.
MediaPlayers *mediaPlayers(Error *failed);

// What stands in for a view whose plugin could not be had: the viewer's own sentence and
// the loader's reason, as plain text.
QWidget *makeUnavailableView(const QString &message, const Error &failure, QWidget *parent);

} // namespace Vorel
