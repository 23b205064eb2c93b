/*
 * Exercises the sidebar from its model up to real mouse and key events. makeSidebar() builds a
 * controller on the fixture's settings and servers with a fixed volume list, and a recording
 * delegate takes the place of the browser window. The tests change saved favourites or servers,
 * drop data on rows, or choose rows, then compare sections, selection and recorded requests.
 * Sidebars made within one test share the same settings and server store, which is how a change
 * made through one reaches another. The mount test uses the shared volume monitor instead of a
 * fixed list and is skipped without root.
 */
#include "app/SidebarViewController.h"
#include "model/Favorites.h"
#include "model/Settings.h"
#include "remote/ServerStore.h"
#include "support/IsolatedHome.h"
#include "support/TmpfsMount.h"
#include "views/TagColors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

// The browser window as the sidebar sees it: what it was asked to do.
class WindowCalls final : public SidebarDelegate
{
public:
    void openSidebarLocation(const QUrl &url) override { opened.append(url); }
    void showSmartView(const SmartView &view) override
    {
        // A smart view without a tag is recorded as "Recents", so one list keeps the order in
        // which both kinds were asked for.
        smartViews.append(view.tag.value_or(u"Recents"_s));
    }
    void openLocationInNewTab(const QUrl &url) override { newTabs.append(url); }
    void showTrash() override { ++trashShown; }
    void
    transferIntoFolder(const QList<QUrl> &sources, const QUrl &folder, TransferKind kind) override
    {
        transfers.append({sources, folder, kind});
    }

    // Holds the arguments of one transferIntoFolder() call by value, so they can be compared after
    // the drop has finished.
    struct Transfer
    {
        QList<QUrl> sources;
        QUrl folder;
        TransferKind kind;
    };
    QList<QUrl> opened;
    QStringList smartViews;
    QList<QUrl> newTabs;
    QList<Transfer> transfers;
    int trashShown = 0;
};

QStringList sectionTitles(const SidebarModel &model)
{
    QStringList titles;
    for (const SidebarItemPtr &section : model.sections())
        titles.append(section->title);
    return titles;
}

QStringList rowTitles(const SidebarItemPtr &section)
{
    QStringList titles;
    for (const SidebarItemPtr &row : section->children)
        titles.append(row->title);
    return titles;
}

// An empty name is allowed: sections() passes one and expects the row to take the host as its
// title.
RemoteServer sftpServer(const QString &name, const QString &host)
{
    RemoteServer server = RemoteServer::makeNew();
    server.name = name;
    server.host = host;
    server.user = u"alice"_s;
    return server;
}

// A local volume that is not marked as root. The one flag sets both removable and ejectable, so
// these two cannot be told apart through this helper.
Volume volumeAt(const QString &path, const QString &label, bool removable = false)
{
    Volume volume;
    volume.url = QUrl::fromLocalFile(path);
    volume.label = label;
    volume.isLocal = true;
    volume.isRemovable = removable;
    volume.isEjectable = removable;
    volume.fsType = u"ext4"_s;
    return volume;
}

// Takes ownership of the menu and deletes it, so the caller must not use it afterwards. It must
// not be null: an item without actions has to come as an empty menu, which gives an empty list.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    // A separator becomes a null string, so expected lists mark its place with QString().
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    delete menu;
    return texts;
}

} // namespace

class SidebarTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void sections();
    void favoriteIcons();
    void volumeRows_data();
    void volumeRows();
    void drops_data();
    void drops();
    void fileDropsOnRows_data();
    void fileDropsOnRows();
    void syncSelection();
    void choosingRows();
    void removingServerUpdatesEverySidebar();
    void contextMenus();
    void everySidebarFollowsMounts();

private:
    // Only builds the URL and checks nothing on disk, so a test can also name a folder that does
    // not exist, such as "gone".
    QUrl folder(const QString &name) const
    {
        return QUrl::fromLocalFile(m_home->home() + u'/' + name);
    }
    std::unique_ptr<SidebarViewController> makeSidebar(WindowCalls &window,
                                                       const QList<Volume> &volumes = {});

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ServerStore> m_servers;
    // Servers handed to the connect callback, in order, by whichever sidebar makeSidebar() built;
    // init() empties it for each test.
    QList<RemoteServer> m_connected;
};

void SidebarTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    // A, B and C become the favourites below. D and vol stay outside the list, so they can be
    // dropped into it as new folders, and vol also serves as a volume.
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"Music"_s, u"vol"_s})
        QVERIFY(QDir().mkpath(m_home->home() + u'/' + name));
    // An empty plain file, needed for drops that must be refused as a favourite or turned into a
    // transfer.
    QFile file(m_home->home() + u"/file.txt"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDir().mkpath(m_home->configHome());
    QFile dirs(m_home->configHome() + u"/user-dirs.dirs"_s);
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // Documents is mapped to D, so a test can tell an icon chosen from this mapping from one
    // guessed from the folder's name.
    dirs.write("XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOCUMENTS_DIR=\"$HOME/D\"\n");
    dirs.close();
    m_settings = std::make_unique<Settings>();
    m_servers = std::make_unique<ServerStore>(*m_settings);
    // The starting list for each test. Recents stands above it in the section, so A, B and C are
    // rows 1 to 3 there but favourites 0 to 2.
    saveFavorites(*m_settings, {folder(u"A"_s), folder(u"B"_s), folder(u"C"_s)});
    m_connected.clear();
}

void SidebarTest::cleanup()
{
    // The store was constructed on a reference to the settings, so it goes first.
    m_servers.reset();
    m_settings.reset();
    m_home.reset();
}

// The controller is given the window by reference and a callback that captures this fixture, so
// both must outlive it. Tests therefore declare their WindowCalls before the sidebar, which makes
// it the later one to be destroyed.
std::unique_ptr<SidebarViewController> SidebarTest::makeSidebar(WindowCalls &window,
                                                                const QList<Volume> &volumes)
{
    SidebarServices services;
    services.settings = m_settings.get();
    services.servers = m_servers.get();
    services.connectToSavedServer = [this](const RemoteServer &server) {
        m_connected.append(server);
    };
    services.showsSmartViews = true;
    // The list is copied into the callback, because the argument is often a temporary that is gone
    // by the time the callback could run.
    services.volumeList = [volumes] { return volumes; };
    return std::make_unique<SidebarViewController>(window, services);
}

void SidebarTest::sections()
{
    WindowCalls window;
    auto sidebar = makeSidebar(window);
    // Kept as a reference through the whole test, so the later comparisons see the same model
    // after its own updates.
    const SidebarModel &model = sidebar->model();
    QCOMPARE(sectionTitles(model), (QStringList{u"Favorites"_s, u"Locations"_s, u"Tags"_s}));
    QCOMPARE(rowTitles(model.sections()[0]), (QStringList{u"Recents"_s, u"A"_s, u"B"_s, u"C"_s}));
    QCOMPARE(rowTitles(model.sections()[2]), sidebarTagNames());
    // Each tag row must carry its own name as the tag of its smart view, since that is what the
    // window is given when the row is chosen.
    for (const SidebarItemPtr &tag : model.sections()[2]->children) {
        QCOMPARE(tag->tagColor, tagColor(tag->title));
        QVERIFY(tag->smart && tag->smart->tag == tag->title);
    }
    QCOMPARE(model.sections()[0]->children[0]->smart.has_value(), true);
    // Recents is a smart view too, but one without a tag, which is how the two kinds are told
    // apart.
    QVERIFY(!model.sections()[0]->children[0]->smart->tag);

    // Saving the first server puts its section between Locations and Tags at once.
    m_servers->save({sftpServer(QString(), u"example.org"_s)});
    QCOMPARE(sectionTitles(model),
             (QStringList{u"Favorites"_s, u"Locations"_s, u"Servers"_s, u"Tags"_s}));
    // Index 2 is now Servers; the Tags section that was compared at this index above has moved to
    // 3.
    QCOMPARE(rowTitles(model.sections()[2]), QStringList{u"example.org"_s});

    // An empty list leaves Recents alone.
    saveFavorites(*m_settings, {});
    QCOMPARE(rowTitles(model.sections()[0]), QStringList{u"Recents"_s});
    // Headers are not selectable; rows are.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable));
    // The inner index is the Favorites header, the outer one its first row.
    QVERIFY(model.flags(model.index(0, 0, model.index(0, 0))) & Qt::ItemIsSelectable);
}

void SidebarTest::favoriteIcons()
{
    QCOMPARE(favoriteIcon(QUrl::fromLocalFile(m_home->home())), Icon::Home);
    QCOMPARE(favoriteIcon(folder(u"Music/."_s)), Icon::Music); // no default, still its icon
    // The folder is called D, so the Documents icon can only come from the user-dirs.dirs entry
    // written in init().
    QCOMPARE(favoriteIcon(folder(u"D"_s)), Icon::Documents);
    QCOMPARE(favoriteIcon(folder(u"A"_s)), Icon::Folder);
    const SidebarItemPtr row = favoriteItem(folder(u"gone"_s)); // a missing folder keeps its row
    QCOMPARE(row->title, u"gone"_s);
    QCOMPARE(row->kind, SidebarItem::Kind::Favorite);
}

void SidebarTest::volumeRows_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("isRoot");
    QTest::addColumn<bool>("removable");
    // An int and not a bool, because the flag has three states: 1 is local, 0 is not local and -1
    // leaves the optional empty.
    QTest::addColumn<int>("local"); // -1: absent
    QTest::addColumn<bool>("bridge");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Icon>("icon");
    QTest::addColumn<bool>("ejectable");
    // Being the root outranks the removable flag: the row gets the internal drive icon and no
    // eject button even though the volume reports itself ejectable.
    QTest::newRow("root, reported removable") << u"/"_s << u"system"_s << true << true << 1 << false
                                              << u"system"_s << Icon::InternalDrive << false;
    // The title is the label if there is one, then "File System" for the root, and otherwise the
    // last part of the path, as "/srv/nas" gives "nas" in the next row.
    QTest::newRow("unlabelled root") << u"/"_s << QString() << true << false << 1 << false
                                     << u"File System"_s << Icon::InternalDrive << false;
    // A volume known not to be local can be ejected although neither its removable nor its
    // ejectable flag is set.
    QTest::newRow("network") << u"/srv/nas"_s << QString() << false << false << 0 << false
                             << u"nas"_s << Icon::Network << true;
    QTest::newRow("removable external") << u"/media/alice/USB"_s << u"Stick"_s << false << true << 1
                                        << false << u"Stick"_s << Icon::ExternalDrive << true;
    QTest::newRow("fixed internal") << u"/mnt/data"_s << QString() << false << false << 1 << false
                                    << u"data"_s << Icon::InternalDrive << false;
    // An absent flag must not be taken for "not local": the row looks like an internal drive and
    // cannot be ejected.
    QTest::newRow("local flag absent") << u"/mnt/odd"_s << QString() << false << false << -1
                                       << false << u"odd"_s << Icon::InternalDrive << false;
    // Not local either, so it has the network icon, but being a desktop bridge takes away the
    // ejecting that the plain network row has.
    QTest::newRow("desktop bridge") << u"/run/user/1000/gvfs"_s << QString() << false << false << 0
                                    << true << u"gvfs"_s << Icon::Network << false;
}

void SidebarTest::volumeRows()
{
    QFETCH(QString, path);
    QFETCH(QString, label);
    QFETCH(bool, isRoot);
    QFETCH(bool, removable);
    QFETCH(int, local);
    QFETCH(bool, bridge);
    Volume volume;
    volume.url = QUrl::fromLocalFile(path);
    volume.label = label;
    volume.isRoot = isRoot;
    volume.isRemovable = removable;
    volume.isEjectable = removable;
    volume.isLocal = local < 0 ? std::nullopt : std::optional<bool>(local == 1);
    volume.isDesktopBridge = bridge;
    const SidebarItemPtr row = locationItem(volume);
    // QTEST compares with the named column of the current data row, so that column needs no
    // QFETCH.
    QTEST(row->title, "title");
    QTEST(row->icon.value(), "icon");
    QTEST(row->isEjectable, "ejectable");
    QCOMPARE(row->kind, SidebarItem::Kind::Location);
    QCOMPARE(row->url, std::optional<QUrl>(volume.url));
}

// A drag as the sidebar or a pane starts it: folders of the home, and a favourite's index.
void SidebarTest::drops_data()
{
    QTest::addColumn<QStringList>("dragged");
    QTest::addColumn<int>("favoriteIndex"); // -1: none
    // Gaps are counted over the rows of the section, Recents included: gap 0 is above Recents, gap
    // 1 between Recents and A, gap 4 below C.
    QTest::addColumn<QString>("target");    // "gap N" of Favorites, or a row's title
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("favorites");
    const QStringList abc{u"A"_s, u"B"_s, u"C"_s};
    // Gap 1 less the row of Recents is place 0 among the favourites, so C goes from 2 to 0 and the
    // list reads C, A, B.
    QTest::newRow("third favourite below Recents")
        << QStringList{u"C"_s} << 2 << u"gap 1"_s << int(Qt::MoveAction)
        << QStringList{u"C"_s, u"A"_s, u"B"_s};
    // Gap 4 is place 3, counted while A is still in the list. Taking A out of place 0 moves the
    // others up by one, so A ends at index 2.
    QTest::newRow("first favourite below the third")
        << QStringList{u"A"_s} << 0 << u"gap 4"_s << int(Qt::MoveAction)
        << QStringList{u"B"_s, u"C"_s, u"A"_s};
    // Nothing can be placed above Recents, so gap 0 acts like gap 1 and D becomes the first
    // favourite.
    QTest::newRow("folder above Recents")
        << QStringList{u"D"_s} << -1 << u"gap 0"_s << int(Qt::LinkAction)
        << QStringList{u"D"_s, u"A"_s, u"B"_s, u"C"_s};
    QTest::newRow("a file is refused")
        << QStringList{u"file.txt"_s} << -1 << u"gap 1"_s << int(Qt::IgnoreAction) << abc;
    // The file is passed over and D alone is added, at gap 2, which is place 1, between A and B.
    QTest::newRow("files and a folder: the folder")
        << QStringList{u"file.txt"_s, u"D"_s} << -1 << u"gap 2"_s << int(Qt::LinkAction)
        << QStringList{u"A"_s, u"D"_s, u"B"_s, u"C"_s};
    // B arrives as a plain folder without a favourite's index. It is neither added twice nor moved
    // to the gap, but the drop still counts as accepted.
    QTest::newRow("existing favourite, unchanged")
        << QStringList{u"B"_s} << -1 << u"gap 1"_s << int(Qt::LinkAction) << abc;
    // A favourite dragged by its index is for reordering, so a location row refuses it although it
    // stands for a folder.
    QTest::newRow("favourite onto a location")
        << QStringList{u"A"_s} << 0 << u"vol"_s << int(Qt::IgnoreAction) << abc;
    QTest::newRow("location into a gap")
        << QStringList{u"vol"_s} << -1 << u"gap 2"_s << int(Qt::LinkAction)
        << QStringList{u"A"_s, u"vol"_s, u"B"_s, u"C"_s};
    QTest::newRow("onto the Tags header")
        << QStringList{u"D"_s} << -1 << u"Tags"_s << int(Qt::IgnoreAction) << abc;
    QTest::newRow("onto Recents") << QStringList{u"D"_s} << -1 << u"Recents"_s
                                  << int(Qt::IgnoreAction) << abc;
}

void SidebarTest::drops()
{
    QFETCH(QStringList, dragged);
    QFETCH(int, favoriteIndex);
    QFETCH(QString, target);
    QFETCH(int, action);
    QFETCH(QStringList, favorites);
    WindowCalls window;
    auto sidebar = makeSidebar(window, {volumeAt(m_home->home() + u"/vol"_s, QString())});
    SidebarModel &model = sidebar->model();

    QMimeData data;
    QList<QUrl> urls;
    // Filled with the directories only, while the mime data below carries the URLs of files as
    // well, so the model can tell the two apart without asking the disk during a drag.
    SidebarDropContext context;
    for (const QString &name : dragged) {
        urls.append(folder(name));
        // What the view learns in the background while the drag goes on.
        if (QFileInfo(m_home->home() + u'/' + name).isDir())
            context.folders.append(folder(name));
    }
    data.setUrls(urls);
    // The index travels as decimal text beside the URLs. Its presence is what separates a
    // reordering, answered with MoveAction, from adding a folder, answered with LinkAction.
    if (favoriteIndex >= 0)
        data.setData(QString(SidebarModel::favoriteIndexType), QByteArray::number(favoriteIndex));

    // Follows Qt's drop convention: a row of 0 or more with the header as parent means the gap
    // before that child, while -1 means the drop is on the parent item itself.
    int row = -1;
    QModelIndex parent;
    if (target.startsWith(u"gap ")) {
        // Skips the four characters of "gap ", so "gap 2" gives row 2.
        row = target.mid(4).toInt();
        parent = model.index(0, 0);
    } else {
        // The search stops at the first hit, so a size of 1 says that the title was found, not
        // that it is unique.
        const QModelIndexList found = model.match(model.index(0, 0), Qt::DisplayRole, target, 1,
                                                  Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        parent = found.first();
    }
    // Created after the sidebar, so that it counts only what the drop itself saves.
    QSignalSpy changed(m_settings.get(), &Settings::changed);
    // Same order as in a view: the drop is validated first and carried out only if an action was
    // offered.
    QCOMPARE(int(model.validateDrop(&data, row, parent, context)), action);
    if (action != int(Qt::IgnoreAction)) {
        QVERIFY(model.acceptDrop(&data, row, parent, context));
        QCOMPARE(changed.count(), 1); // saved, even when unchanged
    }
    // Read back from the settings and not from the model, so this checks what was saved.
    QStringList names;
    for (const QUrl &url : loadFavorites(*m_settings))
        names.append(url.fileName());
    QCOMPARE(names, favorites);
    QVERIFY(window.transfers.isEmpty());
    // The sidebar follows the list at once.
    QCOMPARE(model.sections()[0]->children.size(), favorites.size() + smartRowCount);
}

void SidebarTest::fileDropsOnRows_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("modifiers");
    // Three states again: 1 is the same volume, 0 another one, and -1 leaves the optional empty.
    QTest::addColumn<int>("sameVolume"); // -1: not known yet
    QTest::addColumn<int>("kind");       // -1: refused
    QTest::newRow("another device: copy") << u"A"_s << 0 << 0 << int(TransferKind::copy);
    QTest::newRow("same device: move") << u"vol"_s << 0 << 1 << int(TransferKind::move);
    // While the volume is unknown the drop copies, so the source stays where it is.
    QTest::newRow("not known yet: copy") << u"A"_s << 0 << -1 << int(TransferKind::copy);
    // The modifier outranks the volume: without Ctrl the same device would mean a move, and in the
    // next row Shift turns what would be a copy into a move.
    QTest::newRow("Ctrl copies") << u"A"_s << int(Qt::ControlModifier) << 1
                                 << int(TransferKind::copy);
    QTest::newRow("Shift moves") << u"vol"_s << int(Qt::ShiftModifier) << 0
                                 << int(TransferKind::move);
    QTest::newRow("onto Recents: refused") << u"Recents"_s << 0 << 1 << -1;
    QTest::newRow("onto a server: refused") << u"example.org"_s << 0 << 1 << -1;
}

void SidebarTest::fileDropsOnRows()
{
    QFETCH(QString, target);
    QFETCH(int, modifiers);
    QFETCH(int, sameVolume);
    QFETCH(int, kind);
    // Without a saved server there would be no "example.org" row to drop on.
    m_servers->save({sftpServer(QString(), u"example.org"_s)});
    WindowCalls window;
    auto sidebar = makeSidebar(window, {volumeAt(m_home->home() + u"/vol"_s, u"vol"_s)});
    SidebarModel &model = sidebar->model();
    const QModelIndexList found = model.match(model.index(0, 0), Qt::DisplayRole, target, 1,
                                              Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    QMimeData data;
    data.setUrls({folder(u"file.txt"_s)});
    SidebarDropContext context;
    context.modifiers = Qt::KeyboardModifiers(modifiers);
    context.sameVolume = sameVolume < 0 ? std::nullopt : std::optional<bool>(sameVolume == 1);
    // Called without validateDrop() before it, so acceptDrop() has to refuse unsuitable rows by
    // itself.
    const bool accepted = model.acceptDrop(&data, -1, found.first(), context);
    QCOMPARE(accepted, kind >= 0);
    if (kind < 0) {
        QVERIFY(window.transfers.isEmpty());
        return;
    }
    QCOMPARE(window.transfers.size(), 1);
    QCOMPARE(int(window.transfers[0].kind), kind);
    // Works because the targets that accept are titled like their folders; the volume is labelled
    // "vol" for that reason.
    QCOMPARE(window.transfers[0].folder, folder(target));
    QCOMPARE(window.transfers[0].sources, QList<QUrl>{folder(u"file.txt"_s)});
    // A drop on a row must not add a favourite, so the three from init() remain.
    QCOMPARE(loadFavorites(*m_settings).size(), 3);
}

void SidebarTest::syncSelection()
{
    WindowCalls window;
    // A folder that is both a favourite and a volume.
    auto sidebar = makeSidebar(window, {volumeAt(m_home->home() + u"/B"_s, u"Disk B"_s)});
    QTreeView *view = sidebar->view();
    // Gives null unless exactly one row is selected. It looks the item up on each call, because
    // the model may have been rebuilt since the last one.
    auto selectedRow = [&]() -> const SidebarItem * {
        const QModelIndexList selected = view->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? sidebar->model().itemAt(selected.first()) : nullptr;
    };
    // The path has to be cleaned before it is compared. The folder x is never created, so
    // "x/../B/" can only be reduced to "B" as text.
    sidebar->syncSelection(QUrl::fromLocalFile(m_home->home() + u"/x/../B/"_s));
    QVERIFY(selectedRow());
    // B has two rows, a favourite and a location titled "Disk B"; the favourite is the one to be
    // selected.
    QCOMPARE(selectedRow()->kind, SidebarItem::Kind::Favorite);
    QCOMPARE(selectedRow()->title, u"B"_s);
    sidebar->syncSelection(folder(u"D"_s)); // no row
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
    // A collapsed section stays collapsed; its row is not selected.
    view->collapse(sidebar->model().index(0, 0));
    sidebar->syncSelection(folder(u"A"_s));
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!view->isExpanded(sidebar->model().index(0, 0)));
    // A rebuild keeps the pane's row highlighted.
    view->expandAll();
    sidebar->syncSelection(folder(u"C"_s));
    // Inserting D at place 0 moves C from row 3 to row 4, so a selection restored by row number
    // would land on B.
    addFavorites(*m_settings, {folder(u"D"_s)}, 0);
    QVERIFY(selectedRow());
    QCOMPARE(selectedRow()->title, u"C"_s);
    QVERIFY(window.opened.isEmpty()); // following the pane never navigates
}

namespace {

// Shows the sidebar's view and chooses the row titled `title` with the mouse, as a user
// does; false when there is no such row.
bool clickRow(QTreeView &view, const QString &title)
{
    // The view is shown once and then reused by later clicks. Waiting until it is exposed makes
    // sure that there is a laid-out window to receive the mouse events.
    if (!view.isVisible()) {
        view.resize(260, 700);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
    }
    // value(0) gives an invalid index when nothing matches, where first() on an empty list would
    // be undefined.
    const QModelIndex row = view.model()
                                ->match(view.model()->index(0, 0), Qt::DisplayRole, title, 1,
                                        Qt::MatchExactly | Qt::MatchRecursive)
                                .value(0);
    if (!row.isValid())
        return false;
    // A row outside the visible part has to be scrolled in first, or the click would fall beside
    // the viewport. visualRect() is in viewport coordinates, which is why the click goes to the
    // viewport and not to the view.
    view.scrollTo(row);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(row).center());
    return true;
}

} // namespace

void SidebarTest::choosingRows()
{
    m_servers->save({sftpServer(u"Work"_s, u"work.example.org"_s)});
    WindowCalls window;
    auto sidebar = makeSidebar(window);
    SidebarModel &model = sidebar->model();
    QTreeView &view = *sidebar->view();
    QItemSelectionModel *selection = view.selectionModel();
    // Looks the row up anew on each call, because an index taken before a change of the model may
    // no longer point to the same row.
    auto rowNamed = [&](const QString &title) {
        return model
            .match(model.index(0, 0), Qt::DisplayRole, title, 1,
                   Qt::MatchExactly | Qt::MatchRecursive)
            .value(0);
    };
    QVERIFY(clickRow(view, u"B"_s));
    QCOMPARE(window.opened, QList<QUrl>{folder(u"B"_s)});
    QVERIFY(clickRow(view, u"Purple"_s));
    QVERIFY(clickRow(view, u"Recents"_s));
    QCOMPARE(window.smartViews, (QStringList{u"Purple"_s, u"Recents"_s}));
    // The arrows only move the focus, whatever row they reach (a smart view among
    // them); Return chooses the row in focus as a click does.
    QVERIFY(clickRow(view, u"B"_s));
    const QModelIndex below = view.indexBelow(rowNamed(u"B"_s));
    QVERIFY(below.isValid());
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    // Focus and selection are separate here: the current index has moved on to the row below while
    // B stays selected.
    QCOMPARE(view.currentIndex(), below);
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{rowNamed(u"B"_s)});
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Home);
    // The two are the clicks on B; none of the key presses added one.
    QCOMPARE(window.opened.size(), 2);
    QCOMPARE(window.smartViews, (QStringList{u"Purple"_s, u"Recents"_s}));
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{rowNamed(u"B"_s)});
    // Puts the focus back on B without a click. The count below goes from 2 to 3, so neither this
    // nor the Down key has opened anything, only Return.
    view.setCurrentIndex(rowNamed(u"B"_s));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(window.opened.size(), 3);
    QCOMPARE(window.opened.last(), below.data(SidebarModel::UrlRole).toUrl());
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{below});
    {
        // Without smart views in the window the rows only select.
        WindowCalls plain;
        // No server store, volume list or connect callback is set, so the controller has to work
        // with the settings alone.
        SidebarServices services;
        services.settings = m_settings.get();
        services.showsSmartViews = false;
        SidebarViewController without(plain, services);
        QVERIFY(clickRow(*without.view(), u"Red"_s));
        QVERIFY(plain.smartViews.isEmpty() && plain.opened.isEmpty());
        QCOMPARE(without.view()->selectionModel()->selectedIndexes().size(), 1);
    }

    // Taken as a baseline, so the checks after the server and Trash clicks show that neither
    // opened a location.
    const int opened = window.opened.size();
    QVERIFY(clickRow(view, u"Work"_s));
    QCOMPARE(m_connected.size(), 1);
    QCOMPARE(m_connected.first().host, u"work.example.org"_s);
    // Polled, because the selection may be cleared only after the click has returned.
    QTRY_VERIFY(selection->selectedIndexes().isEmpty()); // a server row never stays selected
    QCOMPARE(m_connected.size(), 1);                     // deselecting connects nothing
    QCOMPARE(window.opened.size(), opened);

    // The Trash is the last row of the locations, and shows the Trash place.
    const SidebarItemPtr &locations = model.sections()[1];
    QCOMPARE(locations->children.last()->kind, SidebarItem::Kind::Trash);
    QCOMPARE(locations->children.last()->title, u"Trash"_s);
    QVERIFY(clickRow(view, u"Trash"_s));
    QCOMPARE(window.trashShown, 1);
    QCOMPARE(window.opened.size(), opened);
    // A pane showing the Trash highlights its row, and leaving it the folder's row again,
    // so that choosing that row goes back to the folder. What the window selects, and
    // what a rebuild drops and selects again, never comes back to it as a choice.
    sidebar->syncSelection(folder(u"B"_s));
    // Selects the Trash row as the pane would; the count of Trash requests must stay at the one
    // from the click above.
    sidebar->syncTrashSelection();
    QCOMPARE(selection->selectedIndexes().value(0), rowNamed(u"Trash"_s));
    sidebar->syncSelection(folder(u"B"_s));
    QCOMPARE(selection->selectedIndexes().value(0), rowNamed(u"B"_s));
    // Adding D changes the list while B is selected. B moves down a row and must come back
    // selected without being opened again.
    addFavorites(*m_settings, {folder(u"D"_s)}, 0);
    QCOMPARE(selection->selectedIndexes().value(0), rowNamed(u"B"_s));
    QCOMPARE(window.trashShown, 1);
    QCOMPARE(window.opened.size(), opened);
    QCOMPARE(window.smartViews.size(), 2);
}

void SidebarTest::removingServerUpdatesEverySidebar()
{
    const RemoteServer kept = sftpServer(u"Kept"_s, u"a.example.org"_s);
    const RemoteServer gone = sftpServer(u"Gone"_s, u"b.example.org"_s);
    m_servers->save({kept, gone});
    WindowCalls first;
    WindowCalls second;
    auto one = makeSidebar(first);
    auto two = makeSidebar(second);
    QCOMPARE(rowTitles(two->model().sections()[2]), (QStringList{u"Kept"_s, u"Gone"_s}));
    // Removal goes through the first sidebar, while the next check reads the second, which can
    // learn of it only through the shared store.
    one->removeServer(one->model().sections()[2]->children[1].get());
    QCOMPARE(rowTitles(two->model().sections()[2]), QStringList{u"Kept"_s});
    QCOMPARE(m_servers->load(), QList<RemoteServer>{kept});
    // The last one takes its section with it, in both windows.
    one->removeServer(one->model().sections()[2]->children[0].get());
    QCOMPARE(sectionTitles(one->model()), (QStringList{u"Favorites"_s, u"Locations"_s, u"Tags"_s}));
    QCOMPARE(sectionTitles(two->model()), (QStringList{u"Favorites"_s, u"Locations"_s, u"Tags"_s}));
}

void SidebarTest::contextMenus()
{
    m_servers->save({sftpServer(u"Work"_s, u"work.example.org"_s)});
    WindowCalls window;
    // Marked removable so that the location's menu has an Eject entry; its label supplies the name
    // in it.
    auto sidebar = makeSidebar(window, {volumeAt(u"/media/alice/USB"_s, u"USB"_s, true)});
    const auto &sections = sidebar->model().sections();
    // A section header still gives a menu object, only without actions, as menuTexts() needs one
    // to read.
    QCOMPARE(menuTexts(sidebar->menuForItem(sections[0].get(), nullptr)), QStringList());
    // Row 0 is Recents, so row 1 is the favourite A.
    QCOMPARE(menuTexts(sidebar->menuForItem(sections[0]->children[1].get(), nullptr)),
             (QStringList{u"Open in New Tab"_s, u"Show in File Manager"_s, QString(),
                          u"Remove from Sidebar"_s}));
    // The given volume comes before the Trash, which is the last location, so it is row 0.
    QCOMPARE(menuTexts(sidebar->menuForItem(sections[1]->children[0].get(), nullptr)),
             (QStringList{u"Open in New Tab"_s, u"Show in File Manager"_s, QString(),
                          u"Eject \u201cUSB\u201d"_s}));
    QCOMPARE(menuTexts(sidebar->menuForItem(sections[2]->children[0].get(), nullptr)),
             (QStringList{u"Connect"_s, u"Remove Server"_s}));

    // Remove from Sidebar through the menu; the open menu keeps its row alive.
    QMenu *menu = sidebar->menuForItem(sections[0]->children[1].get(), nullptr);
    // Remove from Sidebar is the last entry, as compared above; triggering it directly needs no
    // open menu.
    menu->actions().last()->trigger();
    // The menu was made without a parent, so nothing else would delete it.
    delete menu;
    QCOMPARE(loadFavorites(*m_settings), (QList<QUrl>{folder(u"B"_s), folder(u"C"_s)}));
    // Open in New Tab on a tag does nothing; on a favourite it asks the window.
    sidebar->openInNewTab(sidebar->model().sections()[3]->children[0].get());
    // Row 1 is B by now, because A was removed through the menu and Recents keeps row 0. Tags sits
    // at index 3 above because the saved server's section takes index 2.
    sidebar->openInNewTab(sidebar->model().sections()[0]->children[1].get());
    QCOMPARE(window.newTabs, QList<QUrl>{folder(u"B"_s)});
}

// A real mount under /mnt, seen by two windows' sidebars through the shared monitor.
void SidebarTest::everySidebarFollowsMounts()
{
    if (::geteuid() != 0)
        QSKIP("mounting needs root");
    // Declared before the mount, so it is destroyed after it: the folder can be removed only once
    // nothing is mounted on it.
    QTemporaryDir mountPoint(u"/mnt/vorel-sidebar-XXXXXX"_s);
    if (!mountPoint.isValid())
        QSKIP("no folder can be made under /mnt");
    VolumeMonitor &monitor = VolumeMonitor::shared();
    // Waits for the monitor's first reading, since a list still empty would make the check that
    // the row is absent pass for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRead(), 20000);
    WindowCalls first;
    WindowCalls second;
    SidebarServices services;
    services.settings = m_settings.get();
    // The monitor takes the place of the fixed volume list, so both sidebars get their locations
    // from the same source.
    services.volumes = &monitor;
    SidebarViewController one(first, services);
    SidebarViewController two(second, services);
    // The mount has no label to show, so its row is expected under the last part of its path,
    // which the random suffix keeps apart from other mounts.
    const QString title = QFileInfo(mountPoint.path()).fileName();
    auto lists = [&](SidebarViewController &sidebar) {
        return rowTitles(sidebar.model().sections()[1]).contains(title);
    };
    QVERIFY(!lists(one));
    // Held in an optional so that reset() below can unmount in the middle of the test; an early
    // return unmounts through the destructor as well.
    std::optional<Test::TmpfsMount> mount(std::in_place, mountPoint.path());
    // Even root may be refused a mount, for example in a container, so this skips the test with
    // the reason instead of failing it.
    if (!mount->isMounted())
        QSKIP(qPrintable(u"cannot mount: "_s + mount->failure()));
    // Both lists are tested in one condition, so the wait ends only when the two windows show the
    // row at the same time.
    QTRY_VERIFY_WITH_TIMEOUT(lists(one) && lists(two), 20000);
    mount.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!lists(one) && !lists(two), 20000);
}

QTEST_MAIN(SidebarTest)
#include "SidebarTest.moc"
