#include "app/ContextMenus.h"

#include "model/FileItem.h"
#include "model/MenuText.h"
#include "support/IsolatedHome.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// One selected item: a name and what the listing would say of it.
struct ItemShape
{
    QString name;
    bool isFolder = false;
    bool isLink = false;
    QString mimeType; // empty: none known
};

FileItem makeItem(const ItemShape &shape)
{
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(u"/srv/files/"_s + shape.name));
    item.name = shape.name;
    item.isFolder = shape.isFolder;
    item.isSymlink = shape.isLink;
    item.isAlias = shape.isLink;
    if (!shape.mimeType.isEmpty())
        item.setContentType(shape.mimeType);
    return item;
}

// The menu as text: titles in order, "-" for a separator, a submenu as its title and
// "▸", with the contents of the submenus named in `expanded` between braces.
QStringList describe(const QMenu &menu, const QStringList &expanded = {})
{
    QStringList lines;
    for (QAction *item : menu.actions()) {
        if (item->isSeparator()) {
            lines.append(u"-"_s);
        } else if (QMenu *submenu = item->menu()) {
            if (expanded.contains(submenu->title()))
                lines.append(submenu->title() + u" {"_s + describe(*submenu, expanded).join(u", "_s)
                             + u"}"_s);
            else
                lines.append(submenu->title() + u" ▸"_s);
        } else {
            // As it reads: the items shared with the menu bar mark their access letters.
            lines.append(withoutAccessLetter(item->text()));
        }
    }
    return lines;
}

const ItemShape notes{u"Notes"_s, true, false, QString()};
const ItemShape photo{u"photo.png"_s, false, false, u"image/png"_s};
const ItemShape jpeg1{u"a.jpg"_s, false, false, u"image/jpeg"_s};
const ItemShape jpeg2{u"b.jpg"_s, false, false, u"image/jpeg"_s};
const ItemShape pdf1{u"a.pdf"_s, false, false, u"application/pdf"_s};
const ItemShape pdf2{u"b.pdf"_s, false, false, u"application/pdf"_s};
const ItemShape text{u"read me.txt"_s, false, false, u"text/plain"_s};
const ItemShape backup{u"Backup.TAR.GZ"_s, false, false, u"application/x-compressed-tar"_s};

const QString allImageActions = u"Quick Actions {Rotate Left, Rotate Right, Create PDF, "
                                u"Convert Image {JPEG, PNG, HEIC}, Set Desktop Picture}"_s;

} // namespace

Q_DECLARE_METATYPE(QList<ItemShape>)

class ContextMenusTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void itemsMenu_data();
    void itemsMenu();
    void openWithMenu_data();
    void openWithMenu();
    void openWithShowsAmpersands();
    void openWithFillsOffTheMainThread();
    void backgroundMenu();
    void itemsCarryTheirCommands();
};

void ContextMenusTest::itemsMenu_data()
{
    QTest::addColumn<QList<ItemShape>>("items");
    QTest::addColumn<bool>("twoPanes");
    QTest::addColumn<QStringList>("expected");

    // The parts every items menu shares, between the selection-specific rows.
    const auto middle = [](const QString &name, bool twoPanes) {
        QStringList lines{u"Cut"_s, u"Copy "_s + name, u"Copy Path"_s};
        if (twoPanes)
            lines += {u"Copy to Other Pane"_s, u"Move to Other Pane"_s};
        lines += {u"Share ▸"_s, u"-"_s};
        return lines;
    };
    const QStringList end{u"Open in Terminal"_s, u"Open in Editor"_s, u"Show in File Manager"_s};
    const QStringList tags{u"Tags ▸"_s, u"-"_s};
    const auto singleFile = [&](const QString &name, const QStringList &afterOpenWith,
                                const QStringList &afterRename, const QStringList &quickActions) {
        return QStringList{u"Open"_s, u"Open With ▸"_s} + afterOpenWith
               + QStringList{u"-"_s, u"Move to Trash"_s, u"-"_s, u"Get Info"_s, u"Rename"_s}
               + afterRename
               + QStringList{u"Compress “"_s + name + u"”"_s, u"Duplicate"_s, u"Make Alias"_s,
                             u"Quick Look “"_s + name + u"”"_s, u"-"_s}
               + middle(u"“"_s + name + u"”"_s, true) + tags + quickActions + end;
    };
    // The head of a menu for several items, up to the shared middle.
    const auto severalHead = [](int count, bool hasOpenWith) {
        const QString items = QString::number(count) + u" Items"_s;
        QStringList lines{u"Open"_s};
        if (hasOpenWith)
            lines += u"Open With ▸"_s;
        lines += {u"-"_s,
                  u"Move to Trash"_s,
                  u"-"_s,
                  u"Get Info"_s,
                  u"Rename "_s + items + u"…"_s,
                  u"Compress "_s + items,
                  u"Duplicate"_s,
                  u"Make Alias"_s,
                  u"Quick Look "_s + items,
                  u"-"_s};
        return lines;
    };

    QTest::newRow("one folder") << QList<ItemShape>{notes} << true
                                << QStringList{u"Open"_s,
                                               u"Open in New Tab"_s,
                                               u"-"_s,
                                               u"Move to Trash"_s,
                                               u"-"_s,
                                               u"Get Info"_s,
                                               u"Rename"_s,
                                               u"Compress “Notes”"_s,
                                               u"Duplicate"_s,
                                               u"Make Alias"_s,
                                               u"Quick Look “Notes”"_s,
                                               u"-"_s}
                                       + middle(u"“Notes”"_s, true) + tags + end;
    QTest::newRow("a folder and a file")
        << QList<ItemShape>{notes, text} << true
        << severalHead(2, false) + middle(u"2 Items"_s, true)
               + QStringList{u"New Folder with Selection (2 Items)"_s, u"-"_s} + tags + end;
    QTest::newRow("one PNG") << QList<ItemShape>{
        photo} << true << singleFile(u"photo.png"_s, {u"Play Animation"_s}, {}, {allImageActions});
    const QStringList twoFilesHead = severalHead(2, true);
    const QStringList twoItemsTail = middle(u"2 Items"_s, true)
                                     + QStringList{u"New Folder with Selection (2 Items)"_s, u"-"_s}
                                     + tags;
    QTest::newRow("two JPEGs")
        << QList<ItemShape>{jpeg1, jpeg2} << true
        << twoFilesHead + twoItemsTail
               + QStringList{u"Quick Actions {Rotate Left, Rotate Right, Create PDF, "
                             u"Convert Image {JPEG, PNG, HEIC}}"_s}
               + end;
    QTest::newRow("two PDFs") << QList<ItemShape>{pdf1, pdf2} << true
                              << twoFilesHead + twoItemsTail
                                     + QStringList{u"Quick Actions {Create PDF}"_s} + end;
    QTest::newRow("an image and a text file")
        << QList<ItemShape>{jpeg1, text} << true << twoFilesHead + twoItemsTail + end;
    QTest::newRow("three items") << QList<ItemShape>{notes, text, pdf1} << true
                                 << severalHead(3, false) + middle(u"3 Items"_s, true)
                                        + QStringList{u"New Folder with Selection (3 Items)"_s,
                                                      u"-"_s}
                                        + tags + end;
    QTest::newRow("an archive alone, extension in capitals")
        << QList<ItemShape>{backup} << true
        << singleFile(u"Backup.TAR.GZ"_s, {}, {u"Uncompress"_s}, {});
    QTest::newRow("an archive with another file")
        << QList<ItemShape>{backup, text} << true << twoFilesHead + twoItemsTail + end;
    QStringList onePane = singleFile(u"read me.txt"_s, {}, {}, {});
    onePane.removeAll(u"Copy to Other Pane"_s);
    onePane.removeAll(u"Move to Other Pane"_s);
    QTest::newRow("one pane") << QList<ItemShape>{text} << false << onePane;
    QTest::newRow("a symbolic link") << QList<ItemShape>{{u"link"_s, false, true, u"text/plain"_s}}
                                     << true << singleFile(u"link"_s, {u"Show Original"_s}, {}, {});
    QTest::newRow("a symbolic link with another item")
        << QList<ItemShape>{{u"link"_s, false, true, u"text/plain"_s}, text} << true
        << twoFilesHead + twoItemsTail + end;
}

void ContextMenusTest::itemsMenu()
{
    QFETCH(QList<ItemShape>, items);
    QFETCH(bool, twoPanes);
    QFETCH(QStringList, expected);
    QList<FileItem> selection;
    for (const ItemShape &shape : items)
        selection.append(makeItem(shape));
    QMenu menu;
    buildItemsMenu(menu, selection, gatherSelectionKinds(selection, {}), twoPanes,
                   [](const QList<QUrl> &) { return QList<DesktopEntry>(); });
    const QStringList actual = describe(menu, {u"Quick Actions"_s, u"Convert Image"_s});
    if (actual != expected)
        qWarning().noquote() << actual.join(u" | "_s);
    QCOMPARE(actual, expected);
    // "Show Original" has no image; "Open" has one.
    for (QAction *item : menu.actions()) {
        if (item->objectName() == u"showOriginal")
            QVERIFY(item->icon().isNull());
        if (item->objectName() == u"openSelection")
            QVERIFY(!item->icon().isNull());
    }
}

void ContextMenusTest::openWithMenu_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << 0 << QStringList{u"Other…"_s};
    QTest::newRow("one") << 1 << QStringList{u"App 1 (default)"_s, u"-"_s, u"Other…"_s};
    QTest::newRow("two") << 2
                         << QStringList{u"App 1 (default)"_s, u"-"_s, u"App 2"_s, u"-"_s,
                                        u"Other…"_s};
    QStringList twenty{u"App 1 (default)"_s, u"-"_s};
    for (int i = 2; i <= 20; ++i)
        twenty.append(u"App %1"_s.arg(i));
    twenty += {u"-"_s, u"Other…"_s};
    QTest::newRow("25, of which 20 are listed") << 25 << twenty;
}

void ContextMenusTest::openWithMenu()
{
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    QList<DesktopEntry> apps;
    for (int i = 1; i <= count; ++i) {
        DesktopEntry entry;
        entry.id = u"app%1.desktop"_s.arg(i);
        entry.name = u"App %1"_s.arg(i);
        apps.append(entry);
    }
    const QList<QUrl> urls{QUrl::fromLocalFile(u"/srv/a.txt"_s)};
    QMenu menu;
    buildOpenWithMenu(menu, apps, urls);
    QCOMPARE(describe(menu), expected);
    const QList<QAction *> actions = menu.actions();
    if (count > 0) {
        QCOMPARE(actions.first()->objectName(), u"openWith"_s);
        QCOMPARE(actions.first()->data().toString(), u"app1.desktop"_s);
    }
    // "Other…" carries the items for the application chooser.
    QCOMPARE(actions.last()->objectName(), u"openWithOther"_s);
    QCOMPARE(actions.last()->data().value<QList<QUrl>>(), urls);
}

// An application's name is shown as it is written: its ampersand marks no access letter.
void ContextMenusTest::openWithShowsAmpersands()
{
    DesktopEntry entry;
    entry.id = u"cut-paste.desktop"_s;
    entry.name = u"Cut & Paste"_s;
    QMenu menu;
    buildOpenWithMenu(menu, {entry}, {QUrl::fromLocalFile(u"/srv/a.txt"_s)});
    QCOMPARE(menu.actions().first()->text(), u"Cut && Paste (default)"_s);
}

void ContextMenusTest::openWithFillsOffTheMainThread()
{
    const FileItem item = makeItem(text);
    std::atomic<bool> onMainThread{true};
    QMenu menu;
    buildItemsMenu(menu, {item}, gatherSelectionKinds({item}, {}), false,
                   [&onMainThread](const QList<QUrl> &urls) {
                       onMainThread = QThread::currentThread() == qApp->thread();
                       DesktopEntry entry;
                       entry.id = u"viewer.desktop"_s;
                       entry.name = u"Viewer"_s;
                       return urls.size() == 1 ? QList<DesktopEntry>{entry} : QList<DesktopEntry>();
                   });
    auto *openWith = menu.findChild<QMenu *>(u"openWithMenu"_s);
    QVERIFY(openWith);
    QTRY_COMPARE_WITH_TIMEOUT(describe(*openWith),
                              (QStringList{u"Viewer (default)"_s, u"-"_s, u"Other…"_s}), 10000);
    QVERIFY(!onMainThread);
}

void ContextMenusTest::backgroundMenu()
{
    QMenu menu;
    buildBackgroundMenu(menu);
    QCOMPARE(describe(menu, {u"Sort By"_s}),
             (QStringList{u"New Folder"_s, u"New Text File"_s, u"-"_s, u"Get Info"_s, u"-"_s,
                          u"Paste"_s, u"-"_s,
                          u"Sort By {Name, Date Modified, Date Created, Date Added, Size, Kind}"_s,
                          u"Show Hidden Files"_s, u"-"_s, u"Open in Terminal"_s,
                          u"Open in Editor"_s, u"Copy Path"_s}));
}

void ContextMenusTest::itemsCarryTheirCommands()
{
    // Each item names the window command it sends, with its argument as data.
    QMenu menu;
    const QList<FileItem> photos{makeItem(photo)};
    buildItemsMenu(menu, photos, gatherSelectionKinds(photos, {}), true,
                   [](const QList<QUrl> &) { return QList<DesktopEntry>(); });
    QHash<QString, QString> commands;
    QVariantList conversions;
    const std::function<void(const QMenu &)> walk = [&](const QMenu &each) {
        for (QAction *item : each.actions()) {
            if (QMenu *submenu = item->menu())
                walk(*submenu);
            else if (!item->isSeparator() && !item->objectName().isEmpty())
                commands.insert(withoutAccessLetter(item->text()), item->objectName());
            if (item->objectName() == u"convertImage")
                conversions.append(item->data());
        }
    };
    walk(menu);
    QCOMPARE(commands.value(u"Open"_s), u"openSelection"_s);
    QCOMPARE(commands.value(u"Rename"_s), u"renameSelection"_s);
    QCOMPARE(commands.value(u"Quick Look “photo.png”"_s), u"toggleQuickLook"_s);
    QCOMPARE(commands.value(u"Show in File Manager"_s), u"revealInFinder"_s);
    QCOMPARE(commands.value(u"Set Desktop Picture"_s), u"setDesktopPicture"_s);
    QCOMPARE(commands.value(u"Red"_s), u"toggleTag"_s);
    QCOMPARE(conversions, (QVariantList{u"image/jpeg"_s, u"image/png"_s, u"image/heif"_s}));
}

QTEST_MAIN(ContextMenusTest)
#include "ContextMenusTest.moc"
