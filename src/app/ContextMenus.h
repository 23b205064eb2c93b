#pragma once

#include "browser/SelectionKinds.h"
#include "model/FileItem.h"
#include "platform/DesktopEntry.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace Vorel {

// The applications that open every one of some items, the default first. Reading them
// may touch the items' disks, so the context menus ask for them off the main thread.
using ApplicationsLookup = std::function<QList<DesktopEntry>(const QList<QUrl> &urls)>;

// The menus of a pane, built anew each time they open. Every item is a QAction named by
// the window command it sends ("openSelection"), its argument in `data()`; the window's
// validation enables, checks and titles them like the main menu's items, and its
// responder chain runs them. The caller connects the named items.

// The menu of the selected items (`items` not empty), built from what the window gathered
// of them (`kinds`), without going over the items themselves: a million may be selected.
// While a large selection is still being gathered (no `kinds`), the items that hang on
// its kinds are left out, but Open With. Open With is filled off the main thread by
// `applications` (by default the installed desktop entries) when it opens.
void buildItemsMenu(QMenu &menu,
                    const QList<FileItem> &items,
                    const std::optional<SelectionKinds> &kinds,
                    bool hasTwoPanes,
                    ApplicationsLookup applications = {});
// The menu of a folder's background.
void buildBackgroundMenu(QMenu &menu);
// Fills `menu` with at most 20 of `applications` (the first marked " (default)" and set
// apart), then "Other…", which carries `urls` for the application chooser.
void buildOpenWithMenu(QMenu &menu,
                       const QList<DesktopEntry> &applications,
                       const QList<QUrl> &urls);
// Rotate, Create PDF, Convert Image and Set Desktop Picture for images and PDFs, by the
// items' MIME types (`kinds`, of `count` items); none when some item is neither an image
// nor a PDF.
QMenu *buildQuickActionsMenu(const SelectionKinds &kinds, QMenu *parent);

// The Menu key and Shift+F10 open the context menu of whatever has the keyboard focus in
// `window`, at its selected item, as a right-click there would.
void installContextMenuKeys(QWidget &window);

} // namespace Vorel
