#pragma once

#include "model/FileItem.h"

#include <QList>

class QMenu;
class QWidget;

namespace Vorel {

class PaneViewController;

// A pane's calls to its browser window. The window sets itself on each pane it
// makes and clears itself before it goes; every caller tolerates no window.
class PaneDelegate
{
public:
    // A folder view took focus: make `pane` the active pane.
    virtual void setActivePane(PaneViewController &pane) = 0;
    // The items menu for a non-empty list, the folder-background menu for an empty one;
    // activates the pane first. The caller shows the menu and deletes it on close.
    virtual QMenu *
    contextMenuForPane(PaneViewController &pane, const QList<FileItem> &items, QWidget *parent) = 0;
    // Tab: focus the other pane's folder view; false (and nothing done) with one pane.
    virtual bool focusOtherPane(PaneViewController &pane) = 0;
    // Space: show or hide the shared preview panel.
    virtual void toggleQuickLook() = 0;
    // Escape: hide that panel if it shows for this window; false when it did not.
    virtual bool hideQuickLook() { return false; }
    // Return: one item renamed in place, several through the batch-rename sheet.
    virtual void renameItems(const QList<FileItem> &items, PaneViewController &pane) = 0;
    // The pane started loading another folder, or entered or left a search.
    virtual void paneStateDidChange(PaneViewController &pane) = 0;
    virtual void paneSelectionDidChange(PaneViewController &pane) = 0;

protected:
    ~PaneDelegate() = default; // windows are never deleted through this
};

} // namespace Vorel
