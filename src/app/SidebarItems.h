#pragma once

#include "browser/SidebarColumn.h"
#include "desktop/Volumes.h"
#include "guimodel/Icon.h"
#include "remote/RemoteServer.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace Vorel {

// One row of the sidebar's two-level tree, or a section header holding rows. Items
// are throwaway: every rebuild makes a new tree, and nothing in an item changes
// after the builder has filled it.
struct SidebarItem
{
    enum class Kind
    {
        Header,
        Favorite,
        Location,
        Smart,
        Server,
        Trash, // the Trash place, last of the locations
    };

    Kind kind = Kind::Header;
    QString title;
    std::optional<QUrl> url;  // favourites and locations
    std::optional<Icon> icon; // none for headers and tags
    bool isEjectable = false;
    std::optional<SmartView> smart;
    std::optional<RemoteServer> server;
    std::optional<QColor> tagColor;
    std::optional<Volume> volume; // a location's volume, for ejecting it
    QList<std::shared_ptr<SidebarItem>> children;
};

using SidebarItemPtr = std::shared_ptr<SidebarItem>;

// The smart rows at the top of the Favorites section: Recents alone.
inline constexpr int smartRowCount = 1;

// The Trash place's row.
SidebarItemPtr trashItem();

// "Favorites", "Locations" (the volumes, then the Trash), "Servers" (only when a server is saved) and "Tags", each
// with its rows.
QList<SidebarItemPtr> buildSidebarSections(const QList<QUrl> &favorites,
                                           const QList<Volume> &volumes,
                                           const QList<RemoteServer> &servers);

SidebarItemPtr favoriteItem(const QUrl &folder);
// Home, the XDG user folders Desktop, Documents, Downloads, Pictures, Videos and Music
// by their own images; any other folder the plain folder image.
Icon favoriteIcon(const QUrl &folder);
SidebarItemPtr locationItem(const Volume &volume);
QList<SidebarItemPtr> sidebarLocations(const QList<Volume> &volumes);

// The seven tags, in order: "Red" … "Gray".
const QStringList &sidebarTagNames();

} // namespace Vorel
