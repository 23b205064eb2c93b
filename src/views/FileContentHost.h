#pragma once

#include "model/FileItem.h"
#include "model/SortOrder.h"

#include <QList>
#include <QUrl>
#include <optional>

class QMenu;
class QWidget;

namespace Vorel {

// What a folder view may ask of the pane showing it. The pane is the only
// implementation; a view holds it as a plain pointer that the pane clears
// before it goes, so every call is preceded by a null check.
class FileContentHost
{
public:
    // Double-click, Ctrl+O or Ctrl+Down.
    virtual void openItems(const QList<FileItem> &items) = 0;
    // The folder the pane shows, which its folder commands target.
    virtual QUrl currentFolder() const = 0;
    // The folder a drop on the view's background goes into; empty when the background
    // takes no drops (search results gathered from many folders are no folder).
    virtual QUrl backgroundDropFolder() const = 0;
    // Ctrl+Up.
    virtual void goToEnclosingFolder() = 0;
    // Return or Enter.
    virtual void renameSelectedItems() = 0;

    virtual FileSortOrder sortOrder() const = 0;
    // A column header was clicked: sort by `key`, keeping folders-first as it is.
    virtual void setSort(SortKey key, bool ascending) = 0;

    // After every selection change, by the user or programmatic.
    virtual void selectionDidChange() = 0;
    // An in-place editor finished with `newName`; the pane ignores an unchanged name.
    virtual void commitRename(const FileItem &item, const QString &newName) = 0;
    // A drop was accepted onto `folder`; answers whether the pane took it.
    virtual bool acceptDroppedURLs(const QList<QUrl> &urls, const QUrl &folder, bool copy) = 0;

    // The sorted contents of a sub-folder. None when they are read in the
    // background (a network mount, or a folder too large to read while the
    // window waits): they then arrive through FileContentView::showFolderChildren.
    // The list view's open folders and the column view's columns follow their folder's
    // changes: each change arrives through FileContentView::changeFolderChildren (or,
    // when the view cannot take it there, as the rows whole), until the view lets go.
    virtual std::optional<QList<FileItem>> folderChildren(const FileItem &folder) = 0;
    // The view no longer shows the children of `folder` it asked for (the folder
    // was closed, or went): the pane stops following its changes.
    virtual void letGoOfFolderChildren(const QUrl &folder) { Q_UNUSED(folder); }
    virtual std::optional<qint64> cachedFolderSize(const QUrl &folder) const = 0;
    virtual bool isComputingFolderSizes() const = 0;
    // The deepest folder of the column view, which the pane's folder commands target.
    virtual void setColumnFolder(const QUrl &folder) = 0;

    // The views reach the pane's window only through these; each does nothing
    // (or gives an empty menu) when the pane has no window.
    virtual void activatePane() = 0;
    virtual QMenu *contextMenuForItems(const QList<FileItem> &items, QWidget *parent) = 0;
    // Tab: answers whether another pane took the focus; with one pane the key is left
    // to move through the window's parts.
    virtual bool focusOtherPane() = 0;
    virtual void toggleQuickLook() = 0;
    // Hides the preview panel where it shows for this pane's window; false when it
    // did not, so the key goes on.
    virtual bool hideQuickLook() { return false; }

protected:
    ~FileContentHost() = default; // panes are never deleted through this
};

} // namespace Vorel
