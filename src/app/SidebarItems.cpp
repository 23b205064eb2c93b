/*
 * Turns the favourite folders, mounted volumes and saved servers into a fresh tree of section
 * headers with their rows. Each kind of row has its own builder, which fills the common fields
 * through one helper and then adds what only that kind carries. SidebarModel relies on two
 * positions in the result: Favorites is the first section, and its smart rows come before the
 * folders.
 */
#include "app/SidebarItems.h"

#include "model/Favorites.h"
#include "platform/LocalPath.h"
#include "views/TagColors.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Free functions have no tr() of their own; this one looks up the section and row titles under the
// shared context "Sidebar".
QString tr(const char *text) { return QCoreApplication::translate("Sidebar", text); }

SidebarItemPtr makeItem(SidebarItem::Kind kind,
                        const QString &title,
                        std::optional<QUrl> url,
                        std::optional<Icon> icon,
                        bool isEjectable)
{
    auto item = std::make_shared<SidebarItem>();
    item->kind = kind;
    item->title = title;
    item->url = std::move(url);
    item->icon = icon;
    item->isEjectable = isEjectable;
    return item;
}

SidebarItemPtr header(const QString &title, QList<SidebarItemPtr> rows)
{
    SidebarItemPtr item =
        makeItem(SidebarItem::Kind::Header, title, std::nullopt, std::nullopt, false);
    item->children = std::move(rows);
    return item;
}

SidebarItemPtr recentsItem()
{
    SidebarItemPtr item =
        makeItem(SidebarItem::Kind::Smart, tr("Recents"), std::nullopt, Icon::Recents, false);
    // A SmartView without a name stands for Recents; tagItem() gives it the tag's name instead.
    item->smart = SmartView{};
    return item;
}

SidebarItemPtr serverItem(const RemoteServer &server)
{
    SidebarItemPtr item = makeItem(SidebarItem::Kind::Server, server.displayName(), std::nullopt,
                                   Icon::Server, false);
    item->server = server;
    return item;
}

SidebarItemPtr tagItem(const QString &name)
{
    // The title is the tag name itself, untranslated, and the same string goes into the smart view
    // and the colour lookup.
    SidebarItemPtr item =
        makeItem(SidebarItem::Kind::Smart, name, std::nullopt, std::nullopt, false);
    item->smart = SmartView{name};
    item->tagColor = tagColor(name);
    return item;
}

} // namespace

SidebarItemPtr trashItem()
{
    return makeItem(SidebarItem::Kind::Trash, tr("Trash"), std::nullopt, Icon::Trash, false);
}

SidebarItemPtr favoriteItem(const QUrl &folder)
{
    return makeItem(SidebarItem::Kind::Favorite, displayNameOrPath(folder), folder,
                    favoriteIcon(folder), false);
}

Icon favoriteIcon(const QUrl &folder)
{
    // Home is tested first because an XDG folder may be set to the home folder itself; it then
    // keeps the home image. Among the six below, the first match wins.
    if (sameFolder(folder, QUrl::fromLocalFile(QDir::homePath())))
        return Icon::Home;
    static const std::array<std::pair<const char *, Icon>, 6> userFolders{{
        {"DESKTOP", Icon::Desktop},
        {"DOCUMENTS", Icon::Documents},
        {"DOWNLOAD", Icon::Downloads},
        {"PICTURES", Icon::Pictures},
        {"VIDEOS", Icon::Movies},
        {"MUSIC", Icon::Music},
    }};
    for (const auto &[key, icon] : userFolders) {
        const std::optional<QUrl> known = xdgUserFolder(QString::fromLatin1(key));
        // A user folder that is not known is passed over; it simply gives no image of its own.
        if (known && sameFolder(folder, *known))
            return icon;
    }
    return Icon::Folder;
}

SidebarItemPtr locationItem(const Volume &volume)
{
    // isLocal may be unset. Only a definite "not local" counts as a network volume; an unknown one
    // is judged by its other two flags. This value picks the image only, and whether the row can
    // be ejected is decided separately below.
    const bool canEject = volume.isEjectable || volume.isRemovable
                          || (volume.isLocal.has_value() && !*volume.isLocal);
    QString title = volume.label;
    if (title.isEmpty()) {
        const QByteArray name = fileNameBytes(volume.url);
        // Without a label, a volume at "/media/data" is titled "data", while the root, or a URL
        // without a last component, becomes "File System".
        title = volume.isRoot || name.isEmpty() ? tr("File System") : displayName(name);
    }
    Icon icon = Icon::InternalDrive;
    // The root keeps the internal drive image even on a removable disk. For the others the network
    // test must come first: a network volume also sets canEject and would otherwise look like an
    // external drive.
    if (!volume.isRoot) {
        if (volume.isLocal.has_value() && !*volume.isLocal)
            icon = Icon::Network;
        else if (canEject)
            icon = Icon::ExternalDrive;
    }
    // The desktop's bridge to its remote places is the desktop's to take down.
    const bool ejectable = Volumes::ejectableVolume({volume}, volume.url).has_value();
    SidebarItemPtr item = makeItem(SidebarItem::Kind::Location, title, volume.url, icon, ejectable);
    item->volume = volume;
    return item;
}

QList<SidebarItemPtr> sidebarLocations(const QList<Volume> &volumes)
{
    QList<SidebarItemPtr> rows;
    for (const Volume &volume : volumes)
        rows.append(locationItem(volume));
    return rows;
}

// These strings are more than labels: tagItem() uses them to name the smart view and find the
// colour, so changing one changes which tag its row stands for.
const QStringList &sidebarTagNames()
{
    static const QStringList names{u"Red"_s,  u"Orange"_s, u"Yellow"_s, u"Green"_s,
                                   u"Blue"_s, u"Purple"_s, u"Gray"_s};
    return names;
}

QList<SidebarItemPtr> buildSidebarSections(const QList<QUrl> &favorites,
                                           const QList<Volume> &volumes,
                                           const QList<RemoteServer> &servers)
{
    // The rows placed before the folders must number exactly smartRowCount, since SidebarModel
    // subtracts it to turn a row into a favourite's position.
    QList<SidebarItemPtr> favoriteRows{recentsItem()};
    for (const QUrl &folder : favorites)
        favoriteRows.append(favoriteItem(folder));
    QList<SidebarItemPtr> locationRows = sidebarLocations(volumes);
    locationRows.append(trashItem());
    // Favorites has to stay first: the model recognises the section that takes favourite drops by
    // its position, not by its title.
    QList<SidebarItemPtr> sections{header(tr("Favorites"), favoriteRows),
                                   header(tr("Locations"), locationRows)};
    if (!servers.isEmpty()) {
        QList<SidebarItemPtr> rows;
        for (const RemoteServer &server : servers)
            rows.append(serverItem(server));
        sections.append(header(tr("Servers"), rows));
    }
    QList<SidebarItemPtr> tagRows;
    for (const QString &name : sidebarTagNames())
        tagRows.append(tagItem(name));
    sections.append(header(tr("Tags"), tagRows));
    return sections;
}

} // namespace Vorel
