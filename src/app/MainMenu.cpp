#include "app/MainMenu.h"

#include "app/Places.h"
#include "app/WindowList.h"
#include "browser/FileClipboard.h"
#include "guimodel/CommandChain.h"
#include "model/MenuText.h"
#include "model/RecentFolders.h"
#include "model/Settings.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "views/TagColors.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIconEngine>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// An image looked up in the icon theme when it is first drawn or asked about. Each lookup
// searches the theme's folders; a window's menus hold some fifty of them and none is
// drawn before a menu opens, so the lookups are left out of making the window.
class DeferredIconEngine final : public QIconEngine
{
public:
    explicit DeferredIconEngine(std::function<QIcon()> lookUp)
        : m_lookUp(std::move(lookUp))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        image().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return image().pixmap(size, mode, state);
    }
    // `size` in device pixels, as QIcon asks; the icon takes it in logical ones.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return image().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return image().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return image().availableSizes(mode, state);
    }
    QString iconName() override { return image().name(); }
    bool isNull() override { return image().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon &image()
    {
        if (!m_image)
            m_image = m_lookUp();
        return *m_image;
    }

    std::function<QIcon()> m_lookUp;
    std::optional<QIcon> m_image;
};

QIcon deferredIconImage(Icon icon)
{
    return QIcon(new DeferredIconEngine([icon] { return iconImage(icon); }));
}

// The title an item had when it was built; validation starts from it each time, so a
// responder that renames an item ("Hide Preview") never leaves the name behind.
constexpr const char *originalTitleProperty = "vorelTitle";

QString tr(const char *text) { return QCoreApplication::translate("MainMenu", text); }

QKeySequence keys(QKeyCombination combination) { return QKeySequence(combination); }

QIcon tagIcon(const QString &name)
{
    const QColor fill = tagColor(name).value_or(QColor(Qt::gray));
    QPixmap pixmap(24, 24);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pixmap);
}

QAction *makeItem(QMenu &menu, const QString &title, const QString &name)
{
    auto *item = menu.addAction(title);
    item->setObjectName(name);
    item->setProperty(originalTitleProperty, title);
    return item;
}

// Each item of `menu`, and of the submenus it holds, with an access letter of its own in
// its menu. A window's item that is renamed later keeps it (see MainMenu::validate).
void giveUniqueAccessLetters(QMenu &menu)
{
    QList<QAction *> items;
    QStringList titles;
    for (QAction *item : menu.actions()) {
        if (item->isSeparator())
            continue;
        items.append(item);
        titles.append(item->text());
        if (QMenu *submenu = item->menu())
            giveUniqueAccessLetters(*submenu);
    }
    const QStringList lettered = withUniqueAccessLetters(titles);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (lettered.at(i) == titles.at(i))
            continue;
        items.at(i)->setText(lettered.at(i));
        if (items.at(i)->property(originalTitleProperty).isValid())
            items.at(i)->setProperty(originalTitleProperty, lettered.at(i));
    }
}

void collectActions(const QList<QAction *> &actions, QList<QAction *> &into)
{
    for (QAction *item : actions) {
        if (item->isSeparator())
            continue;
        if (QMenu *submenu = item->menu())
            collectActions(submenu->actions(), into);
        else
            into.append(item);
    }
}

} // namespace

void buildTagsMenu(QMenu &menu)
{
    const QStringList colours{tr("&Red"),  tr("&Orange"), tr("&Yellow"), tr("&Green"),
                              tr("&Blue"), tr("&Purple"), tr("Gr&ay")};
    const QStringList names{u"Red"_s,  u"Orange"_s, u"Yellow"_s, u"Green"_s,
                            u"Blue"_s, u"Purple"_s, u"Gray"_s};
    for (qsizetype i = 0; i < names.size(); ++i) {
        QAction *item = makeItem(menu, colours.at(i), u"toggleTag"_s);
        item->setData(names.at(i));
        item->setIcon(tagIcon(names.at(i)));
        item->setCheckable(true);
    }
}

void buildQuickActionsMenu(QMenu &menu)
{
    makeItem(menu, tr("Rotate &Left"), u"rotateLeft"_s);
    makeItem(menu, tr("Rotate &Right"), u"rotateRight"_s);
    menu.addSeparator();
    makeItem(menu, tr("Create &PDF"), u"createPDF"_s);
    QMenu *convert = menu.addMenu(tr("&Convert Image"));
    const QList<std::pair<QString, QString>> targets{
        {tr("&JPEG"), u"image/jpeg"_s},
        {tr("P&NG"), u"image/png"_s},
        {tr("&HEIF"), u"image/heif"_s},
    };
    for (const auto &[title, type] : targets)
        makeItem(*convert, title, u"convertImage"_s)->setData(type);
    menu.addSeparator();
    makeItem(menu, tr("Set &Desktop Picture"), u"setDesktopPicture"_s);
}

void buildSortByMenu(QMenu &menu)
{
    const QList<std::pair<QString, SortKey>> keysInOrder{
        {tr("&Name"), SortKey::Name},
        {tr("Date &Modified"), SortKey::Modified},
        {tr("Date &Created"), SortKey::Created},
        {tr("Date &Added"), SortKey::Added},
        {tr("&Size"), SortKey::Size},
        {tr("&Kind"), SortKey::Kind},
    };
    for (const auto &[title, key] : keysInOrder) {
        QAction *item = makeItem(menu, title, u"sortBy"_s);
        item->setData(sortKeyRawValue(key));
        item->setCheckable(true);
    }
}

MainMenu::MainMenu(QMenuBar &bar, Settings &settings, ResponderChain chain)
    : QObject(&bar)
    , m_bar(bar)
    , m_settings(settings)
    , m_chain(std::move(chain))
{
    // The bar shows its titles in the window's first frame; the items (some two hundred
    // actions with their shortcuts, icons and validation) are made right after that
    // frame is painted, or sooner when something asks for them: a menu opening, a key
    // pressed in the window, a caller looking an item up.
    m_menus = {addMenu(QApplication::applicationName()),
               addMenu(tr("&File")),
               addMenu(tr("&Edit")),
               addMenu(tr("&View")),
               addMenu(tr("&Go")),
               addMenu(tr("&Panes")),
               addMenu(tr("&Window"))};
    // The application's menu takes a letter the others leave free.
    const QList<QAction *> titles = m_bar.actions();
    QStringList texts;
    for (const QAction *title : titles)
        texts.append(title->text());
    texts = withUniqueAccessLetters(texts);
    for (qsizetype i = 0; i < titles.size(); ++i)
        titles.at(i)->setText(texts.at(i));
    m_windowMenu = m_menus.last();
    // F10 opens the menu bar, as on every Linux desktop; the arrows and the titles' access
    // letters go on from there.
    if (QWidget *window = bar.window(); window && window != &bar) {
        auto *openBar = new QShortcut(QKeySequence(Qt::Key_F10), window);
        connect(openBar, &QShortcut::activated, this, [this] {
            if (m_bar.isVisible() && !m_bar.actions().isEmpty())
                m_bar.setActiveAction(m_bar.actions().constFirst());
        });
    }
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainMenu::fillWindowList);
    // Until then every event of the application passes here; only a few are looked at.
    m_window = bar.window();
    qApp->installEventFilter(this);
    // A bar whose window is not shown in this turn has nothing painted to wait for.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_window || !m_window->isVisible())
                buildItems();
        },
        Qt::QueuedConnection);
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Expose:
        // Queued: the window paints while the expose is handled, after this filter.
        if (m_window && watched == m_window->windowHandle()
            && static_cast<QWindow *>(watched)->isExposed())
            QMetaObject::invokeMethod(
                this, [this] { buildItems(); }, Qt::QueuedConnection);
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        // A key for this window: the shortcut map is searched once the key has been
        // offered to the window or its focus widget, which is now.
        if (m_window
            && (watched == m_window->windowHandle()
                || (watched->isWidgetType()
                    && static_cast<QWidget *>(watched)->window() == m_window)))
            buildItems();
        break;
    default:
        break;
    }
    return false;
}

void MainMenu::buildItems() const
{
    if (!m_hasItems)
        const_cast<MainMenu *>(this)->makeItems();
}

void MainMenu::makeItems()
{
    m_hasItems = true;
    qApp->removeEventFilter(this);
    buildAppMenu(m_menus.at(0));
    buildFileMenu(m_menus.at(1));
    buildEditMenu(m_menus.at(2));
    buildViewMenu(m_menus.at(3));
    buildGoMenu(m_menus.at(4));
    buildPanesMenu(m_menus.at(5));
    buildWindowMenu(m_menus.at(6));
    for (QMenu *menu : std::as_const(m_menus))
        giveUniqueAccessLetters(*menu);
    for (QAction *item : allActions()) {
        if (item->objectName().isEmpty())
            continue;
        connect(item, &QAction::triggered, this, [this, item] { dispatch(*item); });
    }
    validateAll();
    Q_EMIT itemsBuilt();
}

MainMenu *MainMenu::of(const QMenuBar &bar) { return bar.findChild<MainMenu *>(); }

QMenu *MainMenu::addMenu(const QString &title)
{
    QMenu *menu = m_bar.addMenu(title);
    // Made first: the menu's items exist before they are validated and filled.
    connect(menu, &QMenu::aboutToShow, this, [this] { buildItems(); });
    // A Wayland client is not told where its window is: Qt fits a menu to the screen as
    // if the window's top were the screen's, and one as tall as the screen runs off it
    // wherever the window really is. The window is on the screen, so a menu that drops
    // from the bar and ends within the window does too; it scrolls (see
    // ApplicationStyle) when it is taller.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (!QGuiApplication::platformName().startsWith(u"wayland"_s))
            return;
        const QWidget *window = m_bar.window();
        const int below = window->height() - m_bar.mapTo(window, QPoint(0, m_bar.height())).y();
        menu->setMaximumHeight(std::max(below, 8 * m_bar.height()));
    });
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::updateActions);
    return menu;
}

QAction *MainMenu::addCommand(QMenu &menu,
                              const QString &title,
                              const QString &name,
                              const QList<QKeySequence> &shortcuts,
                              std::optional<Icon> icon)
{
    QAction *item = makeItem(menu, title, name);
    item->setShortcuts(shortcuts);
    if (icon)
        item->setIcon(deferredIconImage(*icon));
    return item;
}

void MainMenu::buildAppMenu(QMenu *menu)
{
    const QString name = QApplication::applicationName();
    addCommand(*menu, tr("&About %1").arg(name), u"about"_s, {}, Icon::GetInfo);
    addCommand(*menu, tr("Check for &Updates…"), u"checkForUpdates"_s, {}, Icon::CheckForUpdates);
    menu->addSeparator();
    addCommand(*menu, tr("&Settings…"), u"showSettings"_s, {keys(Qt::CTRL | Qt::Key_Comma)},
               Icon::Settings);
    // Other programs' "show in folder" and folder openings come here when on.
    addCommand(*menu, tr("Use for “Show in File Manager” from &Other Apps"),
               u"toggleDefaultFileViewer"_s)
        ->setCheckable(true);
    menu->addSeparator();
    addCommand(*menu, tr("&Empty Trash…"), u"emptyTrash"_s,
               {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)}, Icon::Trash);
    menu->addSeparator();
    addCommand(*menu, tr("&Quit %1").arg(name), u"quit"_s, {keys(Qt::CTRL | Qt::Key_Q)});
}

void MainMenu::buildFileMenu(QMenu *menu)
{
    addCommand(*menu, tr("New &Window"), u"newWindow"_s, {keys(Qt::CTRL | Qt::Key_N)},
               Icon::NewWindow);
    addCommand(*menu, tr("&New Folder"), u"newFolder"_s, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
               Icon::NewFolder);
    addCommand(*menu, tr("New Folder with Se&lection"), u"newFolderWithSelection"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_N)});
    addCommand(*menu, tr("New &Text File"), u"newTextFile"_s, {keys(Qt::CTRL | Qt::ALT | Qt::Key_N)},
               Icon::NewFile);
    addCommand(*menu, tr("New T&ab"), u"newWindowForTab"_s, {keys(Qt::CTRL | Qt::Key_T)},
               Icon::NewTab);
    addCommand(*menu, tr("&Open"), u"openSelection"_s, {keys(Qt::CTRL | Qt::Key_O)}, Icon::Open);
    addCommand(*menu, tr("Open in &Default App"), u"openInDefaultApp"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_O)});
    // Filled when it opens, from the applications for the selection at that moment.
    m_openWith = menu->addMenu(deferredIconImage(Icon::OpenWith), tr("Open W&ith"));
    m_openWith->setObjectName(u"openWithMenu"_s);
    connect(m_openWith, &QMenu::aboutToShow, this,
            [this] { fillWindowMenu(u"openWith"_s, *m_openWith); });
    addCommand(*menu, tr("Open With Ot&her Application…"), u"openWithOther"_s);
    addCommand(*menu, tr("Open in New Ta&b"), u"openInNewTab"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_O)});
    addCommand(*menu, tr("&Close Window"), u"performClose"_s, {keys(Qt::CTRL | Qt::Key_W)},
               Icon::Close);
    addCommand(*menu, tr("&Save"), u"saveDocument"_s, {keys(Qt::CTRL | Qt::Key_S)});
    addCommand(*menu, tr("&Revert to Saved"), u"revertDocumentToSaved"_s);
    menu->addSeparator();
    addCommand(*menu, tr("&Get Info"), u"getInfo"_s, {keys(Qt::CTRL | Qt::Key_I)}, Icon::GetInfo);
    addCommand(*menu, tr("Rena&me"), u"renameSelection"_s, {keys(Qt::Key_F2)}, Icon::Rename);
    addCommand(*menu, tr("Rename M&ultiple…"), u"batchRename"_s);
    addCommand(*menu, tr("Com&press"), u"compress"_s, {}, Icon::Compress);
    addCommand(*menu, tr("Uncompr&ess"), u"uncompress"_s);
    addCommand(*menu, tr("&Duplicate"), u"duplicate"_s, {keys(Qt::CTRL | Qt::Key_D)},
               Icon::Duplicate);
    addCommand(*menu, tr("Ma&ke Alias"), u"makeAlias"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_A)}, Icon::MakeAlias);
    addCommand(*menu, tr("&Quick Look"), u"toggleQuickLook"_s, {keys(Qt::CTRL | Qt::Key_Y)},
               Icon::QuickLook);
    addCommand(*menu, tr("P&lay Animation"), u"playAnimation"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_P)}, Icon::PlayAnimation);
    addCommand(*menu, tr("Show Ori&ginal"), u"showOriginal"_s, {keys(Qt::CTRL | Qt::Key_R)});
    QMenu *quickActions = menu->addMenu(tr("Quick Ac&tions"));
    quickActions->setObjectName(u"quickActionsMenu"_s);
    buildQuickActionsMenu(*quickActions);
    addCommand(*menu, tr("Show Pac&kage Contents"), u"showPackageContents"_s, {},
               Icon::PackageContents);
    addCommand(*menu, tr("Add to Side&bar"), u"addToSidebar"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_T)}, Icon::Sidebar);
    menu->addSeparator();
    // The Linux habit: Delete moves to the Trash, Shift+Delete deletes for good.
    addCommand(*menu, tr("Mo&ve to Trash"), u"moveToTrash"_s, {keys(Qt::Key_Delete)}, Icon::Trash);
    addCommand(*menu, tr("Delete Immediatel&y…"), u"deleteImmediately"_s,
               {keys(Qt::SHIFT | Qt::Key_Delete)});
    addCommand(*menu, tr("E&ject"), u"eject"_s, {keys(Qt::CTRL | Qt::Key_E)}, Icon::Eject);
    menu->addSeparator();
    addCommand(*menu, tr("&Find…"), u"focusFilter"_s, {keys(Qt::CTRL | Qt::Key_F)}, Icon::Find);
    addCommand(*menu, tr("Quick O&pen…"), u"quickOpen"_s, {keys(Qt::CTRL | Qt::Key_P)},
               Icon::QuickOpen);
    menu->addSeparator();
    QMenu *tags = menu->addMenu(deferredIconImage(Icon::Tag), tr("T&ags"));
    buildTagsMenu(*tags);
    menu->addSeparator();
    // Ctrl+Alt+T shows the toolbar and Ctrl+Alt+Shift+T adds to the sidebar; Shift+F4 is
    // the terminal key Linux file managers use.
    addCommand(*menu, tr("Open in Ter&minal"), u"openInTerminal"_s, {keys(Qt::SHIFT | Qt::Key_F4)},
               Icon::Terminal);
    addCommand(*menu, tr("Open in &Editor"), u"openInEditor"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_E)}, Icon::Editor);
    addCommand(*menu, tr("Show in &File Manager"), u"revealInFinder"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_R)});
}

void MainMenu::buildEditMenu(QMenu *menu)
{
    addCommand(*menu, tr("&Undo"), u"undo"_s, {keys(Qt::CTRL | Qt::Key_Z)}, Icon::Undo);
    addCommand(*menu, tr("&Redo"), u"redo"_s, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, Icon::Redo);
    menu->addSeparator();
    addCommand(*menu, tr("Cu&t"), u"cut"_s, {keys(Qt::CTRL | Qt::Key_X)}, Icon::Cut);
    addCommand(*menu, tr("&Copy"), u"copy"_s, {keys(Qt::CTRL | Qt::Key_C)}, Icon::Copy);
    addCommand(*menu, tr("&Paste"), u"paste"_s, {keys(Qt::CTRL | Qt::Key_V)}, Icon::Paste);
    addCommand(*menu, tr("&Move Items Here"), u"moveItemsHere"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_V)});
    addCommand(*menu, tr("Select &All"), u"selectAll"_s, {keys(Qt::CTRL | Qt::Key_A)},
               Icon::SelectAll);
    addCommand(*menu, tr("&Deselect All"), u"deselectAll"_s, {keys(Qt::CTRL | Qt::ALT | Qt::Key_A)});
    addCommand(*menu, tr("Select Matc&hing…"), u"selectMatching"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_S)});
    menu->addSeparator();
    addCommand(*menu, tr("C&opy Path"), u"copyPath"_s, {keys(Qt::CTRL | Qt::ALT | Qt::Key_C)},
               Icon::CopyPath);
}

void MainMenu::buildViewMenu(QMenu *menu)
{
    addCommand(*menu, tr("as &Icons"), u"setIconsView"_s, {keys(Qt::CTRL | Qt::Key_1)}, Icon::Icons)
        ->setCheckable(true);
    addCommand(*menu, tr("as &List"), u"setListView"_s, {keys(Qt::CTRL | Qt::Key_2)}, Icon::List)
        ->setCheckable(true);
    addCommand(*menu, tr("as &Columns"), u"setColumnsView"_s, {keys(Qt::CTRL | Qt::Key_3)},
               Icon::Columns)
        ->setCheckable(true);
    addCommand(*menu, tr("as &Gallery"), u"setGalleryView"_s, {keys(Qt::CTRL | Qt::Key_4)},
               Icon::Gallery)
        ->setCheckable(true);
    menu->addSeparator();
    QMenu *sortBy = menu->addMenu(deferredIconImage(Icon::Sort), tr("Sort &By"));
    buildSortByMenu(*sortBy);
    menu->addSeparator();
    // F9, as in Linux file managers: Ctrl+Alt+S and Ctrl+Alt+Shift+S are taken.
    addCommand(*menu, tr("Show Si&debar"), u"toggleSidebar"_s, {keys(Qt::Key_F9)}, Icon::Sidebar);
    addCommand(*menu, tr("Show &Preview"), u"togglePreview"_s,
               {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}, Icon::Preview);
    addCommand(*menu, tr("Show Second Pa&ne"), u"toggleDualPane"_s,
               {keys(Qt::CTRL | Qt::Key_Backslash)}, Icon::DualPane);
    addCommand(*menu, tr("Show Pat&h Bar"), u"togglePathBar"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_P)});
    addCommand(*menu, tr("Show &Status Bar"), u"toggleStatusBar"_s,
               {keys(Qt::CTRL | Qt::Key_Slash)});
    addCommand(*menu, tr("Show T&ab Bar"), u"toggleTabBar"_s,
               {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_T)});
    addCommand(*menu, tr("Show &Toolbar"), u"toggleToolbarShown"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_T)});
    addCommand(*menu, tr("Show Hidden &Files"), u"toggleHiddenFiles"_s,
               {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Period)});
    addCommand(*menu, tr("Calculate Folder Si&zes"), u"toggleFolderSizes"_s)->setCheckable(true);
    menu->addSeparator();
    addCommand(*menu, tr("Pre&vious File"), u"showPrevious"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_Left)});
    addCommand(*menu, tr("Ne&xt File"), u"showNext"_s, {keys(Qt::CTRL | Qt::ALT | Qt::Key_Right)});
    menu->addSeparator();
    // One item answers both Ctrl++ and Ctrl+=, the key that carries + on most layouts.
    addCommand(*menu, tr("&Make Icons Bigger"), u"biggerIcons"_s,
               {keys(Qt::CTRL | Qt::Key_Plus), keys(Qt::CTRL | Qt::Key_Equal)});
    addCommand(*menu, tr("Make Icons Smalle&r"), u"smallerIcons"_s,
               {keys(Qt::CTRL | Qt::Key_Minus)});
    menu->addSeparator();
    addCommand(*menu, tr("C&ustomize Toolbar…"), u"runToolbarCustomizationPalette"_s, {},
               Icon::CustomizeToolbar);
    // F11 is the Linux habit; Ctrl+Alt+F stands for the pairing with the Super key.
    addCommand(*menu, tr("&Enter Full Screen"), u"toggleFullScreen"_s,
               {keys(Qt::Key_F11), keys(Qt::CTRL | Qt::ALT | Qt::Key_F)});
}

void MainMenu::buildGoMenu(QMenu *menu)
{
    // Alt+Left, Alt+Right, Alt+Up and Backspace as well: what Linux file managers and
    // browsers use. A focused text field keeps Backspace for itself.
    addCommand(*menu, tr("&Back"), u"goBack"_s,
               {keys(Qt::CTRL | Qt::Key_BracketLeft), keys(Qt::ALT | Qt::Key_Left)}, Icon::Back);
    addCommand(*menu, tr("&Forward"), u"goForward"_s,
               {keys(Qt::CTRL | Qt::Key_BracketRight), keys(Qt::ALT | Qt::Key_Right)},
               Icon::Forward);
    addCommand(*menu, tr("&Enclosing Folder"), u"goToEnclosingFolder"_s,
               {keys(Qt::CTRL | Qt::Key_Up), keys(Qt::ALT | Qt::Key_Up), keys(Qt::Key_Backspace)},
               Icon::EnclosingFolder);
    menu->addSeparator();
    addCommand(*menu, tr("&Recents"), u"goToRecents"_s, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
               Icon::Recents);
    for (const Place &place : goMenuPlaces()) {
        QAction *item =
            addCommand(*menu, place.menuTitle, u"goToPlace"_s, {place.shortcut}, place.icon);
        item->setData(place.url);
    }
    // Ctrl+Shift+B ("bin"): the other letters of the word are taken.
    addCommand(*menu, tr("&Trash"), u"goToTrash"_s, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_B)},
               Icon::Trash);
    addCommand(*menu, tr("&Network"), u"openNetwork"_s, {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
               Icon::Network);
    menu->addSeparator();
    QMenu *recent = menu->addMenu(deferredIconImage(Icon::Recents), tr("Recent Fo&lders"));
    recent->setObjectName(u"recentFolders"_s);
    connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillRecentFolders(*recent); });
    fillRecentFolders(*recent);
    menu->addSeparator();
    // Ctrl+L opens the location entry on every Linux file manager.
    addCommand(*menu, tr("&Go to Folder…"), u"goToFolder"_s,
               {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_G), keys(Qt::CTRL | Qt::Key_L)},
               Icon::GoToFolder);
    addCommand(*menu, tr("Connect to &Server…"), u"connectToServer"_s, {keys(Qt::CTRL | Qt::Key_K)},
               Icon::ConnectToServer);
    addCommand(*menu, tr("Connect to SFT&P or S3…"), u"connectToRemoteServer"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_K)}, Icon::Server);
}

void MainMenu::buildPanesMenu(QMenu *menu)
{
    addCommand(*menu, tr("&Copy to Other Pane"), u"copyToOtherPane"_s, {keys(Qt::Key_F5)});
    addCommand(*menu, tr("&Move to Other Pane"), u"moveToOtherPane"_s, {keys(Qt::Key_F6)});
    menu->addSeparator();
    addCommand(*menu, tr("&Show This Folder in Other Pane"), u"mirrorInOtherPane"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::Key_Equal)});
    addCommand(*menu, tr("S&wap Panes"), u"swapPanes"_s, {keys(Qt::CTRL | Qt::ALT | Qt::Key_U)});
    menu->addSeparator();
    addCommand(*menu, tr("Com&pare and Sync Panes…"), u"compareAndSync"_s,
               {keys(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S)}, Icon::Sync);
}

void MainMenu::buildWindowMenu(QMenu *menu)
{
    addCommand(*menu, tr("Mi&nimize"), u"performMiniaturize"_s, {keys(Qt::CTRL | Qt::Key_M)});
    addCommand(*menu, tr("&Zoom"), u"performZoom"_s);
    menu->addSeparator();
    addCommand(*menu, tr("&Bring All to Front"), u"arrangeInFront"_s);
    menu->addSeparator();
    // The tab keys of Linux browsers and file managers.
    addCommand(*menu, tr("Show &Previous Tab"), u"selectPreviousTab"_s,
               {keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), keys(Qt::CTRL | Qt::Key_PageUp)});
    addCommand(*menu, tr("Show Ne&xt Tab"), u"selectNextTab"_s,
               {keys(Qt::CTRL | Qt::Key_Tab), keys(Qt::CTRL | Qt::Key_PageDown)});
    // The open windows follow, as the desktop's own window lists do not reach the menu.
    m_windowsSeparator = menu->addSeparator();
    connect(&WindowList::shared(), &WindowList::changed, this, [this] {
        if (m_windowMenu && m_windowMenu->isVisible())
            fillWindowList();
    });
}

void MainMenu::fillWindowList()
{
    // The list changes while the menu closes (its popup hides, the chosen window
    // activates), in the middle of the menu triggering one of these entries: they are
    // let go of once that is done.
    for (QAction *item : std::as_const(m_windowItems)) {
        m_windowMenu->removeAction(item);
        item->deleteLater();
    }
    m_windowItems.clear();
    const QWidget *active = QApplication::activeWindow();
    for (QWidget *window : WindowList::shared().windows()) {
        // As the title bar shows it: the modified marker placeholder filled in.
        const QString title = window->windowTitle().replace(
            u"[*]"_s, window->isWindowModified() ? u"*"_s : QString());
        if (title.isEmpty())
            continue;
        // A title is plain text: an ampersand in a folder's name is no mnemonic.
        auto *item = new QAction(withLiteralAmpersands(title), m_windowMenu);
        item->setCheckable(true);
        item->setChecked(window == active);
        const QPointer<QWidget> target(window);
        connect(item, &QAction::triggered, this, [target] {
            // After the menu has closed, which hands activation back to the window it
            // belongs to.
            QTimer::singleShot(0, target, [target] {
                if (!target)
                    return;
                if (target->isMinimized())
                    target->showNormal();
                target->raise();
                target->activateWindow();
            });
        });
        m_windowMenu->addAction(item);
        m_windowItems.append(item);
    }
    m_windowsSeparator->setVisible(!m_windowItems.isEmpty());
}

void MainMenu::fillRecentFolders(QMenu &menu)
{
    menu.clear();
    const quint64 generation = ++m_recentGeneration;
    // The menu opens at once from the stored list; whether each folder still
    // exists is asked in the background (a stored folder may sit on a dead
    // mount), and the vanished ones leave the open menu when the answer comes.
    const QList<QUrl> folders = storedRecentFolders(m_settings);
    // Filled as the window is made, too: its folder image waits for the menu to open.
    const QIcon folderIcon(new DeferredIconEngine(
        [] { return QFileIconProvider().icon(QFileIconProvider::Folder); }));
    for (const QUrl &folder : folders) {
        QAction *item =
            makeItem(menu, withLiteralAmpersands(displayNameOrPath(folder)), u"goToPlace"_s);
        item->setData(folder);
        item->setIcon(folderIcon);
        connect(item, &QAction::triggered, this, [this, item] { dispatch(*item); });
    }
    if (menu.isEmpty()) {
        menu.addAction(tr("No Recent Folders"))->setEnabled(false);
        return;
    }
    menu.addSeparator();
    QAction *clear = menu.addAction(tr("&Clear Menu"));
    clear->setObjectName(u"clearRecentFolders"_s);
    connect(clear, &QAction::triggered, this, [this] { clearRecentFolders(m_settings); });

    const QPointer<QMenu> target(&menu);
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [folders](const IoExecutor::Token &token) {
            QSet<QUrl> gone;
            for (const QUrl &folder : folders) {
                if (token.isCancelled())
                    break;
                struct stat info;
                if (::stat(localPathBytes(folder).constData(), &info) != 0)
                    gone.insert(folder);
            }
            return gone;
        },
        [this, target, generation](const QSet<QUrl> &gone) {
            if (!target || generation != m_recentGeneration || gone.isEmpty())
                return;
            int left = 0;
            for (QAction *item : target->actions()) {
                if (item->objectName() != u"goToPlace")
                    continue;
                if (gone.contains(item->data().toUrl())) {
                    target->removeAction(item);
                    item->deleteLater();
                } else {
                    ++left;
                }
            }
            if (left == 0) {
                target->clear();
                target->addAction(tr("No Recent Folders"))->setEnabled(false);
            }
        });
}

void MainMenu::fillWindowMenu(const QString &name, QMenu &menu)
{
    menu.clear();
    m_chain().fillMenu(name, menu);
    for (QAction *item : menu.actions()) {
        if (item->isSeparator() || item->objectName().isEmpty())
            continue;
        connect(item, &QAction::triggered, this, [this, item] { dispatch(*item); });
    }
    if (menu.isEmpty())
        menu.addAction(tr("No Applications"))->setEnabled(false);
}

QList<QAction *> MainMenu::allActions() const
{
    buildItems();
    QList<QAction *> found;
    collectActions(m_bar.actions(), found);
    return found;
}

QAction *MainMenu::action(const QString &name) const
{
    for (QAction *item : allActions()) {
        if (item->objectName() == name)
            return item;
    }
    return nullptr;
}

void MainMenu::updateActions()
{
    m_isUpdateScheduled = false; // this pass answers a pending request too
    buildItems();
    refreshClipboardFiles();
    validateAll();
}

void MainMenu::scheduleUpdate()
{
    if (m_isUpdateScheduled)
        return;
    m_isUpdateScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_isUpdateScheduled)
                return;
            m_isUpdateScheduled = false;
            validateAll();
        },
        Qt::QueuedConnection);
}

CommandChain MainMenu::chain() const { return m_chain(); }

void MainMenu::validateAll()
{
    if (!m_hasItems)
        return; // validated as they are made
    const CommandChain chain = m_chain();
    for (QAction *item : allActions()) {
        if (!item->objectName().isEmpty() && item->objectName() != u"clearRecentFolders")
            validate(*item, chain);
    }
    if (m_openWith) {
        // The submenu is filled only when it opens; its title follows the command.
        QAction probe;
        probe.setObjectName(u"openWith"_s);
        validate(probe, chain);
        m_openWith->menuAction()->setEnabled(probe.isEnabled());
    }
}

void MainMenu::validate(QAction &item, const CommandChain &chain)
{
    const QVariant original = item.property(originalTitleProperty);
    if (original.isValid())
        item.setText(original.toString());
    if (item.isCheckable())
        item.setChecked(false);
    // Nobody answers a viewer command in a browser window: it shows disabled.
    chain.validate(item);
    // A responder names the item anew in plain words ("Hide Sidebar", "Undo Rename"): it
    // keeps the letter it was built with, or one its menu leaves free.
    if (original.isValid() && item.text() != original.toString()) {
        QString taken;
        for (QObject *owner : item.associatedObjects()) {
            if (const auto *menu = qobject_cast<const QMenu *>(owner)) {
                for (const QAction *other : menu->actions()) {
                    const qsizetype at = accessLetterIndex(other->text());
                    if (other != &item && at >= 0)
                        taken.append(other->text().at(at).toUpper());
                }
            }
        }
        item.setText(withAccessLetterOf(item.text(), original.toString(), taken));
    }
}

void MainMenu::dispatch(QAction &item) { perform(item.objectName(), item.data()); }

void MainMenu::perform(const QString &name, const QVariant &argument)
{
    if (!m_chain().perform(name, argument))
        QApplication::beep();
}

void MainMenu::adoptMenu(QMenu &menu)
{
    refreshClipboardFiles(); // "Paste" and its title follow what is on the clipboard now
    adoptItems(menu);
}

void MainMenu::adoptItems(QMenu &menu)
{
    // Marks what is connected already: a submenu is gone over again each time it opens,
    // and one filled later (Open With) gains new items meanwhile.
    constexpr const char *adoptedProperty = "vorelAdopted";
    const CommandChain chain = m_chain();
    for (QAction *item : menu.actions()) {
        if (QMenu *submenu = item->menu()) {
            if (!submenu->property(adoptedProperty).toBool()) {
                submenu->setProperty(adoptedProperty, true);
                connect(submenu, &QMenu::aboutToShow, this,
                        [this, submenu] { adoptItems(*submenu); });
            }
            adoptItems(*submenu);
            continue;
        }
        if (item->isSeparator() || item->objectName().isEmpty())
            continue;
        validate(*item, chain);
        if (!item->property(adoptedProperty).toBool()) {
            item->setProperty(adoptedProperty, true);
            connect(item, &QAction::triggered, this, [this, item] { dispatch(*item); });
        }
    }
}

} // namespace Vorel
