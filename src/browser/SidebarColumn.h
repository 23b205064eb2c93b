#pragma once

#include "operations/TransferPlan.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

namespace Vorel {

// A smart view of the sidebar: files with a tag, or the recently used files.
struct SmartView
{
    std::optional<QString> tag; // none: Recents
};

// The sidebar's calls to its browser window.
class SidebarDelegate
{
public:
    virtual void openSidebarLocation(const QUrl &url) = 0;
    virtual void showSmartView(const SmartView &view) = 0;
    // The Trash place: every trashed item, to put back or erase.
    virtual void showTrash() {}
    virtual void openLocationInNewTab(const QUrl &url) = 0;
    // Copies or moves files dropped on a sidebar row into its folder, for this window
    // (its conflict prompt, errors and undo).
    virtual void
    transferIntoFolder(const QList<QUrl> &sources, const QUrl &folder, TransferKind kind) = 0;

protected:
    ~SidebarDelegate() = default; // windows are never deleted through this
};

// The sidebar column of a browser window, as the window drives it.
class SidebarColumn
{
public:
    virtual ~SidebarColumn() = default;
    virtual QWidget *widget() = 0;
    // Highlights the row of `folder`, or none when no row shows it.
    virtual void syncSelection(const QUrl &folder) = 0;
    // Highlights the Trash row: the pane shows the Trash.
    virtual void syncTrashSelection() {}
};

} // namespace Vorel
