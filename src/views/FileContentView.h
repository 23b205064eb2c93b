#pragma once

#include "model/FileItem.h"
#include "model/RowChanges.h"
#include "model/SortOrder.h"

#include <QList>
#include <QSet>
#include <QUrl>
#include <optional>
#include <vector>

class QWidget;

namespace Vorel {

class FileContentHost;

// What every folder view offers the pane that shows it. The pane owns the view
// (as a child widget) and drives it only through these operations.
class FileContentView
{
public:
    virtual FileContentHost *host() const = 0;
    // The pane sets itself right after creating the view and clears itself before it goes.
    virtual void setHost(FileContentHost *host) = 0;

    // Replaces the shown contents by exactly `items`, in this order, keeping the
    // selection (and the list's opened sub-folders) of items still there.
    virtual void showItems(const QList<FileItem> &items, const QUrl &folder) = 0;
    // Shows `items`, which are the items shown changed as `changes` says (rows changed
    // in place, runs removed and inserted, or every row moved to a new place): only
    // those rows change, and the selection, the current item, an item in sight, open
    // folders and an open name editor stay with their items. False, changing nothing,
    // when the view cannot; the pane then shows `items` as new rows.
    virtual bool changeItems(const QList<FileItem> &items, const RowChanges &changes)
    {
        Q_UNUSED(items);
        Q_UNUSED(changes);
        return false;
    }
    virtual QList<FileItem> selectedItems() const = 0;
    // Whether the selection is every row the view shows, and nothing else: what the
    // commands ask of it is then what they ask of the rows, known without going over them.
    virtual bool selectsAllRows() const { return false; }
    // Selects exactly the shown items with these URLs and scrolls to them.
    virtual void selectItems(const QSet<QUrl> &urls) = 0;
    // Selects every shown item, as the view selects all of itself.
    virtual void selectAllItems() = 0;
    // Opens an in-place editor on the item's name with the base name selected.
    virtual void beginRename(const QUrl &url) = 0;
    virtual void setIconSize(double size) = 0;
    virtual void refreshFolderSizes() {}
    virtual void setShowsLocation(bool show, const std::optional<QUrl> &locationRoot)
    {
        Q_UNUSED(show);
        Q_UNUSED(locationRoot);
    }
    // The children of `folder` that the host read in the background.
    virtual void showFolderChildren(const QUrl &folder, const QList<FileItem> &children)
    {
        Q_UNUSED(folder);
        Q_UNUSED(children);
    }
    // The children of `folder` shown last changed as `changes` says into `children`:
    // only those rows change, and the selection, the current item, open folders and an
    // open name editor stay with their items. False, changing nothing, when the view
    // cannot (it shows no rows of `folder`, or others); the host then shows `children`
    // whole.
    virtual bool changeFolderChildren(const QUrl &folder,
                                      const QList<FileItem> &children,
                                      const RowChanges &changes)
    {
        Q_UNUSED(folder);
        Q_UNUSED(children);
        Q_UNUSED(changes);
        return false;
    }

    // The widget that takes keyboard focus.
    virtual QWidget *focusView() const = 0;
    // The widget the pane puts into its content area.
    virtual QWidget *widget() = 0;

protected:
    ~FileContentView() = default; // deleted as a widget, never through this
};

} // namespace Vorel
