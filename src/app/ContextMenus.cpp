/*
 * Builds the context menus of selected items and of a folder's background, and opens them from the
 * keyboard. Items made by addItem do nothing by themselves: the object name is the command, data()
 * its argument, and a property keeps the title, for whoever connects them. Share is different, its
 * actions being connected here. Open With begins as a placeholder and is rebuilt when a background
 * lookup answers, after which the submenu emits aboutToShow again so that its new items get
 * connected like the rest.
 */
#include "app/ContextMenus.h"

#include "app/MainMenu.h"
#include "browser/Sharing.h"
#include "browser/WindowCommands.h"
#include "guimodel/ExternalApps.h"
#include "guimodel/Icon.h"
#include "model/FileItemUrls.h"
#include "model/MenuText.h"
#include "operations/FinderActions.h"
#include "platform/ApplicationIndexService.h"
#include "platform/IoExecutor.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QShortcut>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ContextMenus", text); }

// The title a menu item had when it was built; the main menu's validation starts from
// it each time.
constexpr const char *originalTitleProperty = "vorelTitle";

QAction *addItem(QMenu &menu,
                 const QString &title,
                 const QString &name,
                 std::optional<Icon> icon = {},
                 const QVariant &argument = {})
{
    QAction *item = menu.addAction(title);
    item->setObjectName(name);
    item->setProperty(originalTitleProperty, title);
    if (icon)
        item->setIcon(iconImage(*icon));
    // An invalid argument, the default, leaves data() unset, so a command without an argument can
    // be told from one that has one.
    if (argument.isValid())
        item->setData(argument);
    return item;
}

QMenu *addSubmenu(QMenu &menu, const QString &title, std::optional<Icon> icon = {})
{
    QMenu *submenu = icon ? menu.addMenu(iconImage(*icon), title) : menu.addMenu(title);
    return submenu;
}

QString quoted(const QString &name) { return u"\u201c"_s + name + u"\u201d"_s; }

// The toolbar's Share menu for these items: they are fixed when the menu is built, and
// their addresses made when one is chosen.
void addShareMenu(QMenu &menu, const QList<FileItem> &items)
{
    QMenu *share = addSubmenu(menu, tr("Share"), Icon::Share);
    // Each handler holds its own QList, but these share one storage until changed, so a large
    // selection is not copied three times. With `share` as context, the connections end with the
    // submenu.
    QObject::connect(share->addAction(iconImage(Icon::Copy), tr("Copy")), &QAction::triggered,
                     share, [items] { copyURLsToClipboard(urlsOf(items)); });
    QObject::connect(share->addAction(iconImage(Icon::CopyPath), tr("Copy Path")),
                     &QAction::triggered, share, [items] { copyPathsToPasteboard(urlsOf(items)); });
    QObject::connect(share->addAction(tr("Email…")), &QAction::triggered, share, [items] {
        if (!emailItems(urlsOf(items)))
            QApplication::beep();
    });
}

// Open With, filled when it first opens: the applications are read off the main
// thread, since typing an item may read it from a slow disk; the items' addresses are
// made there too.
void addOpenWithMenu(QMenu &menu, const QList<FileItem> &items, ApplicationsLookup applications)
{
    QMenu *submenu = addSubmenu(menu, tr("Open With"), Icon::OpenWith);
    submenu->setObjectName(u"openWithMenu"_s);
    // The index is fetched here, while the lambda is made, and not inside its body, which runs on
    // the worker. A lookup passed by the caller replaces this one entirely.
    if (!applications)
        applications = [index = ApplicationIndexService::currentIndex()](const QList<QUrl> &items) {
            return applicationsToOpen(items, index);
        };
    QAction *waiting = submenu->addAction(tr("Looking for Applications…"));
    // Keeps the submenu from being empty while the lookup runs, and cannot be chosen.
    waiting->setEnabled(false);
    // Turns null when the submenu is deleted, so an answer that comes after the menu is gone is
    // dropped.
    QPointer<QMenu> target(submenu);
    // The addresses travel with the applications because "Other…" needs them too, and making them
    // again would put that work on the main thread.
    struct Found
    {
        QList<QUrl> urls;
        QList<DesktopEntry> applications;
    };
    // The work is handed over while the parent menu is being built, so the answer may come before
    // or after the submenu opens. The first function has its own copies of the items and the
    // lookup and touches no widget; only the second changes the menu.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, submenu,
        [items, applications](const IoExecutor::Token &) {
            Found found;
            found.urls = urlsOf(items);
            found.applications = applications(found.urls);
            return found;
        },
        [target](const Found &found) {
            if (!target)
                return;
            // The validation and the connections the window made for the placeholder
            // are made again for the real items by whoever listens to this signal.
            target->clear();
            buildOpenWithMenu(*target, found.applications, found.urls);
            Q_EMIT target->aboutToShow();
        });
}

} // namespace

void buildOpenWithMenu(QMenu &menu,
                       const QList<DesktopEntry> &applications,
                       const QList<QUrl> &urls)
{
    // The applications as the window's File menu lists them, then "Other…".
    const qsizetype before = menu.actions().size();
    // Qualified, this picks the two-argument overload declared elsewhere, which knows nothing of
    // the title property. The loop below adds it, starting at `before` so that items already in
    // the menu are left alone.
    Vorel::buildOpenWithMenu(menu, applications);
    for (QAction *item : menu.actions().mid(before)) {
        if (!item->isSeparator())
            item->setProperty(originalTitleProperty, item->text());
    }
    // With no applications there is nothing to set apart, and "Other…" stands alone.
    if (menu.actions().size() > before)
        menu.addSeparator();
    addItem(menu, tr("Other…"), u"openWithOther"_s, {}, QVariant::fromValue(urls));
}

QMenu *buildQuickActionsMenu(const SelectionKinds &kinds, QMenu *parent)
{
    // Three images get rotation, Create PDF and conversion; one image gets Set Desktop Picture as
    // well; an image together with a PDF gets Create PDF alone. An empty selection returns null
    // before a menu is made, so callers must check the result.
    const bool allImages = kinds.count > 0 && kinds.allImageTypes;
    if (kinds.count == 0 || !kinds.allImagesOrPdfs)
        return nullptr;
    auto *menu = new QMenu(tr("Quick Actions"), parent);
    if (allImages) {
        addItem(*menu, tr("Rotate Left"), u"rotateLeft"_s, Icon::RotateLeft);
        addItem(*menu, tr("Rotate Right"), u"rotateRight"_s, Icon::RotateRight);
    }
    addItem(*menu, tr("Create PDF"), u"createPDF"_s, Icon::CreatePDF);
    if (allImages) {
        QMenu *convert = addSubmenu(*menu, tr("Convert Image"), Icon::ConvertImage);
        // The three formats send the same command and differ only in the MIME type held in data().
        addItem(*convert, tr("JPEG"), u"convertImage"_s, {}, u"image/jpeg"_s);
        addItem(*convert, tr("PNG"), u"convertImage"_s, {}, u"image/png"_s);
        addItem(*convert, tr("HEIC"), u"convertImage"_s, {}, u"image/heif"_s);
    }
    if (allImages && kinds.count == 1)
        addItem(*menu, tr("Set Desktop Picture"), u"setDesktopPicture"_s, Icon::DesktopPicture);
    return menu;
}

void buildItemsMenu(QMenu &menu,
                    const QList<FileItem> &items,
                    const std::optional<SelectionKinds> &kinds,
                    bool hasTwoPanes,
                    ApplicationsLookup applications)
{
    const qsizetype count = items.size();
    const bool single = count == 1;
    // Left empty for several items, whose titles use the count instead: one item reads Copy
    // “a.txt”, three read Copy 3 Items. Asking `single` first also keeps first() from being called
    // on an empty list.
    const QString name = single ? quoted(items.first().displayName()) : QString();

    addItem(menu, tr("Open"), u"openSelection"_s, Icon::Open);
    if (kinds && kinds->allFolders())
        addItem(menu, tr("Open in New Tab"), u"openInNewTab"_s, Icon::NewTab);
    // Without `kinds` a folder cannot be ruled out, yet Open With is offered; once they are known,
    // a single folder in the selection removes it.
    if (!kinds || !kinds->anyFolder())
        addOpenWithMenu(menu, items, std::move(applications));
    // A symbolic link is this platform's alias; there are no packages to open.
    if (single && items.first().isAlias)
        addItem(menu, tr("Show Original"), u"showOriginal"_s);
    if (kinds && kinds->anyAnimatable)
        addItem(menu, tr("Play Animation"), u"playAnimation"_s, Icon::PlayAnimation);
    menu.addSeparator();
    addItem(menu, tr("Move to Trash"), u"moveToTrash"_s, Icon::Trash);
    menu.addSeparator();
    addItem(menu, tr("Get Info"), u"getInfo"_s, Icon::GetInfo);
    addItem(menu, single ? tr("Rename") : tr("Rename %1 Items…").arg(count), u"renameSelection"_s,
            Icon::Rename);
    if (kinds && kinds->count > 0 && kinds->allArchives)
        addItem(menu, tr("Uncompress"), u"uncompress"_s);
    // Each title takes just one arg() call, so a file name that itself contains "%1" is shown as
    // it is. A second chained call would replace that text inside the name.
    addItem(menu, single ? tr("Compress %1").arg(name) : tr("Compress %1 Items").arg(count),
            u"compress"_s, Icon::Compress);
    addItem(menu, tr("Duplicate"), u"duplicate"_s, Icon::Duplicate);
    addItem(menu, tr("Make Alias"), u"makeAlias"_s, Icon::MakeAlias);
    addItem(menu, single ? tr("Quick Look %1").arg(name) : tr("Quick Look %1 Items").arg(count),
            u"toggleQuickLook"_s, Icon::QuickLook);
    menu.addSeparator();
    addItem(menu, tr("Cut"), u"cut"_s, Icon::Cut);
    addItem(menu, single ? tr("Copy %1").arg(name) : tr("Copy %1 Items").arg(count), u"copy"_s,
            Icon::Copy);
    addItem(menu, tr("Copy Path"), u"copyPath"_s, Icon::CopyPath);
    if (hasTwoPanes) {
        addItem(menu, tr("Copy to Other Pane"), u"copyToOtherPane"_s);
        addItem(menu, tr("Move to Other Pane"), u"moveToOtherPane"_s);
    }
    addShareMenu(menu, items);
    menu.addSeparator();
    // The separator belongs to the condition, so a single item does not get two in a row.
    if (count > 1) {
        addItem(menu, tr("New Folder with Selection (%1 Items)").arg(count),
                u"newFolderWithSelection"_s, Icon::NewFolder);
        menu.addSeparator();
    }
    buildTagsMenu(*addSubmenu(menu, tr("Tags"), Icon::Tag));
    menu.addSeparator();
    // addMenu() does not take ownership of a menu passed to it, so the parent given here is what
    // deletes it along with the context menu.
    if (QMenu *quickActions = kinds ? buildQuickActionsMenu(*kinds, &menu) : nullptr)
        menu.addMenu(quickActions);
    addItem(menu, tr("Open in Terminal"), u"openInTerminal"_s, Icon::Terminal);
    addItem(menu, tr("Open in Editor"), u"openInEditor"_s, Icon::Editor);
    addItem(menu, tr("Show in File Manager"), u"revealInFinder"_s);
}

// Several commands, such as "getInfo" and "copyPath", have the same names as in the items menu and
// carry no argument, so an action alone does not tell which of the two menus it came from.
void buildBackgroundMenu(QMenu &menu)
{
    addItem(menu, tr("New Folder"), u"newFolder"_s, Icon::NewFolder);
    addItem(menu, tr("New Text File"), u"newTextFile"_s, Icon::NewFile);
    menu.addSeparator();
    addItem(menu, tr("Get Info"), u"getInfo"_s, Icon::GetInfo);
    menu.addSeparator();
    addItem(menu, tr("Paste"), u"paste"_s, Icon::Paste);
    menu.addSeparator();
    buildSortByMenu(*addSubmenu(menu, tr("Sort By"), Icon::Sort));
    addItem(menu, tr("Show Hidden Files"), u"toggleHiddenFiles"_s);
    menu.addSeparator();
    addItem(menu, tr("Open in Terminal"), u"openInTerminal"_s, Icon::Terminal);
    addItem(menu, tr("Open in Editor"), u"openInEditor"_s, Icon::Editor);
    addItem(menu, tr("Copy Path"), u"copyPath"_s, Icon::CopyPath);
}

// Call it once for each window: a second set of the same keys would make them ambiguous, and Qt
// then does not emit activated(). The shortcuts belong to `window`, so the reference they capture
// does not outlive it.
void installContextMenuKeys(QWidget &window)
{
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto *shortcut = new QShortcut(keys, &window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, [&window] {
            QWidget *focus = QApplication::focusWidget();
            // window() gives the top-level widget, so `window` must be one itself or the keys do
            // nothing. Focus inside a separate dialog is left alone.
            if (!focus || focus->window() != &window)
                return;
            // Item views take the position in their viewport's coordinates; on a selected
            // item the menu is the items menu, as for a right-click on it.
            QWidget *area = focus;
            QPoint pos = focus->rect().center();
            if (auto *view = qobject_cast<QAbstractItemView *>(focus)) {
                area = view->viewport();
                // A view without a model has no selection model, which counts as nothing selected.
                const QModelIndexList selected = view->selectionModel()
                                                     ? view->selectionModel()->selectedIndexes()
                                                     : QModelIndexList();
                // The current item need not be selected, for instance after Ctrl+click has
                // deselected it, so it is used only when it is. Otherwise the first selected index
                // serves, and value(0) of an empty list gives an invalid one.
                const QModelIndex index =
                    view->selectionModel()
                            && view->selectionModel()->isSelected(view->currentIndex())
                        ? view->currentIndex()
                        : selected.value(0);
                // With nothing selected the point lies just inside the far corner, (398, 298) in a
                // viewport of 400 by 300.
                pos = index.isValid() ? view->visualRect(index).center()
                                      : QPoint(area->width() - 2, area->height() - 2);
            }
            // The global position must be mapped from the widget `pos` belongs to: the viewport
            // for item views, otherwise the focused widget. sendEvent() returns only after
            // delivery, so the event can live on the stack.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, area->mapToGlobal(pos));
            QCoreApplication::sendEvent(focus, &event);
        });
    }
}

} // namespace Vorel
