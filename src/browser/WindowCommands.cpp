#include "browser/WindowCommands.h"

#include "browser/BrowserToolbar.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "desktop/Applications.h"
#include "guimodel/CommandChain.h"
#include "guimodel/ExternalApps.h"
#include "model/Favorites.h"
#include "model/FileItemUrls.h"
#include "model/FolderListing.h"
#include "model/MenuText.h"
#include "model/Settings.h"
#include "model/SortOrder.h"
#include "model/TextFolding.h"
#include "operations/ItemActions.h"
#include "platform/ApplicationIndexService.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "views/FileContentView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FocusReturn.h"
#include "widgets/TextPrompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// What chooses the row after the items a deletion takes away, once they are gone: the
// first shown item after the last of them that stays, else the last one before them.
// The view moves its cursor there by itself but selects nothing, so the next Down went
// on past it and Delete acted on nothing.
std::function<void()> selectAfterRemoval(PaneViewController *shownIn, const QList<QUrl> &removed)
{
    if (shownIn == nullptr)
        return {};
    PaneViewController &pane = *shownIn;
    QSet<QUrl> going(removed.cbegin(), removed.cend());
    // Right after a rename the rows may still show the items under their old names: the
    // rows chosen are those the command takes away.
    if (const FileContentView *content = pane.content()) {
        for (const QList<FileItem> chosen = content->selectedItems(); const FileItem &item : chosen)
            going.insert(item.url());
    }
    const QList<FileItem> &shown = pane.visibleItems();
    qsizetype last = -1;
    qsizetype first = -1;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        if (going.contains(shown[at].url())) {
            last = at;
            if (first < 0)
                first = at;
        }
    }
    if (last < 0)
        return {};
    QUrl next;
    for (qsizetype at = last + 1; at < shown.size() && next.isEmpty(); ++at) {
        if (!going.contains(shown[at].url()))
            next = shown[at].url();
    }
    for (qsizetype at = first - 1; at >= 0 && next.isEmpty(); --at) {
        if (!going.contains(shown[at].url()))
            next = shown[at].url();
    }
    if (next.isEmpty())
        return {};
    return [pane = QPointer(&pane), location = pane.location(), going, next] {
        if (!pane || pane->location() != location || pane->showsSearch())
            return;
        // A selection the user made meanwhile stays.
        for (const FileItem &item :
             pane->content() ? pane->content()->selectedItems() : QList<FileItem>()) {
            if (!going.contains(item.url()))
                return;
        }
        pane->reloadAndSelect({next});
    };
}

// Runs a launch on the I/O executor; its failure is shown by the pane that asked,
// unless the pane has closed meanwhile.
void launchInBackground(PaneViewController &pane, std::function<Result<void>()> launch)
{
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, &pane,
        [launch = std::move(launch)](const IoExecutor::Token &) { return launch(); },
        [pane = &pane](Result<void> launched) {
            if (!launched)
                pane->reportFailure(launched.error());
        });
}

// At most this many applications in an Open With submenu.
constexpr int openWithLimit = 20;
// Which fill of an Open With menu it shows, so that a late answer replaces no newer one.
constexpr const char *openWithFillProperty = "vorelOpenWithFill";
// What typing by name gives when the name says nothing.
constexpr QLatin1StringView unknownType{"application/octet-stream"};

// Spaces and tabs only: a line break in a pasted path is part of what was typed.
} // namespace

void buildOpenWithMenu(QMenu &menu, const QList<DesktopEntry> &allApps)
{
    const QList<DesktopEntry> apps = allApps.mid(0, openWithLimit);
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const DesktopEntry &app = apps.at(i);
        QString title = app.shownName();
        if (i == 0)
            title += QCoreApplication::translate("WindowCommands", " (default)");
        // An application names itself: an ampersand in its name is no access letter.
        QAction *item = menu.addAction(QIcon::fromTheme(app.icon), withLiteralAmpersands(title));
        item->setObjectName(u"openWith"_s);
        item->setData(app.id);
        if (i == 0 && apps.size() > 1)
            menu.addSeparator();
    }
}

WindowCommands::WindowCommands(BrowserWindowController &window)
    : QObject(&window)
    , m_window(window)
    , m_applications(ApplicationIndexService::shared())
{
    // Validation runs only with an active pane, and so do the commands.
    const auto pane = [this]() -> PaneViewController & { return *m_window.activePane(); };
    const auto hasSelection = [this] { return !m_window.activeSelectedItems().isEmpty(); };
    const auto settings = [this]() -> const Settings & { return *m_window.services().settings; };
    const auto showHide = [](std::function<bool()> shown, const QString &show,
                             const QString &hide) {
        return [shown = std::move(shown), show, hide](QAction &item) {
            item.setText(shown() ? hide : show);
        };
    };
    const auto checkedWhen = [](std::function<bool()> checked) {
        return [checked = std::move(checked)](QAction &item) { item.setChecked(checked()); };
    };
    const auto viewMode = [&](const QString &name, ViewMode mode) {
        m_commands.addValidated(
            name,
            [this, pane, mode] {
                pane().setViewMode(mode);
                m_window.updateWindowForActivePane();
            },
            checkedWhen([pane, mode] { return pane().viewMode() == mode; }))
            // The Trash place shows its items in the view the pane chose.
            .appliesIn(CommandTable::folderAndTrash());
    };

    // Files
    m_commands
        .add(
            u"openSelection"_s, [this, pane] { pane().openItems(m_window.activeSelectedItems()); },
            hasSelection)
        .add(
            u"openInDefaultApp"_s, [this] { openInDefaultApp(); }, hasSelection)
        .addWithArgument(
            u"openWith"_s, [this](const QVariant &app) { openWith(app); }, hasSelection)
        .add(
            u"renameSelection"_s,
            [this, pane] { m_window.renameItems(m_window.activeSelectedItems(), pane()); },
            hasSelection)
        .add(u"revealInFinder"_s,
             [this, pane] {
                 const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
                 runOpenCommand(urls.isEmpty() ? QList<QUrl>{pane().location()} : urls);
             })
        .add(u"copyPath"_s,
             [this, pane] {
                 const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
                 copyPathsToPasteboard(urls.isEmpty() ? QList<QUrl>{pane().currentFolder()} : urls);
             })
        .addValidatedWithArgument(
            u"toggleTag"_s, [this](const QVariant &tag) { toggleTagOfSelection(tag); },
            [this](QAction &item) {
                const QList<FileItem> selection = m_window.activeSelectedItems();
                item.setEnabled(!selection.isEmpty());
                if (item.data().typeId() != QMetaType::QString)
                    return;
                // Checked when every item bears the tag: counted as the selection was gathered.
                const std::optional<SelectionKinds> kinds = m_window.selectionKinds();
                item.setChecked(kinds && kinds->allTagged(item.data().toString()));
            })
        .add(u"openInTerminal"_s, [this] { openInTerminal(); })
        .add(u"openInEditor"_s, [this] { openInEditor(); })
        .addMenu(u"openWith"_s, [this](QMenu &menu) { fillOpenWith(menu); });

    // View, selection and navigation
    viewMode(u"setIconsView"_s, ViewMode::Icons);
    viewMode(u"setListView"_s, ViewMode::List);
    viewMode(u"setColumnsView"_s, ViewMode::Columns);
    viewMode(u"setGalleryView"_s, ViewMode::Gallery);
    m_commands
        .addValidated(
            u"togglePathBar"_s, [this] { toggleSetting(SettingsKey::showPathBar); },
            showHide([settings] { return settings().showPathBar(); }, tr("Show Path Bar"),
                     tr("Hide Path Bar")))
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"toggleStatusBar"_s, [this] { toggleSetting(SettingsKey::showStatusBar); },
            showHide([settings] { return settings().showStatusBar(); }, tr("Show Status Bar"),
                     tr("Hide Status Bar")))
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"toggleHiddenFiles"_s,
            // Every pane reloads through the settings' change signal.
            [this] { toggleSetting(SettingsKey::showHiddenFiles); },
            showHide([settings] { return settings().showHiddenFiles(); }, tr("Show Hidden Files"),
                     tr("Hide Hidden Files")))
        .appliesIn(CommandTable::folderAndTrash())
        .addValidated(
            u"toggleFolderSizes"_s,
            [this, pane] {
                toggleSetting(SettingsKey::calculateFolderSizes);
                pane().reload();
            },
            checkedWhen([settings] { return settings().calculateFolderSizes(); }))
        .add(u"biggerIcons"_s, [this] { changeIconSize(1.25); })
        .add(u"smallerIcons"_s, [this] { changeIconSize(0.8); })
        .addValidatedWithArgument(
            u"sortBy"_s, [this](const QVariant &key) { sortBy(key); },
            [pane](QAction &item) {
                item.setChecked(item.data().typeId() == QMetaType::QString
                                && item.data().toString()
                                       == sortKeyRawValue(pane().sortOrder().key));
            })
        .add(
            u"goBack"_s, [pane] { pane().goBack(); },
            [pane] { return !pane().backStack().isEmpty(); })
        .add(
            u"goForward"_s, [pane] { pane().goForward(); },
            [pane] { return !pane().forwardStack().isEmpty(); })
        .appliesIn(CommandTable::folderAndTrash())
        .add(
            u"goToEnclosingFolder"_s, [pane] { pane().goToEnclosingFolder(); },
            [pane] { return QDir::cleanPath(pane().location().toLocalFile()) != u"/"; })
        .appliesIn(CommandTable::folderAndTrash())
        .add(u"goToRecents"_s, [this] { m_window.showSmartView(SmartView{}); })
        .appliesIn(CommandTable::folderAndTrash())
        .add(u"goToTrash"_s, [this] { m_window.showTrash(); })
        .appliesIn(CommandTable::folderAndTrash())
        .addWithArgument(u"goToPlace"_s,
                         [this, pane](const QVariant &place) {
                             if (place.typeId() != QMetaType::QUrl || !place.toUrl().isLocalFile())
                                 return;
                             pane().navigateTo(place.toUrl(), {});
                             focusActiveFolderView();
                         })
        .appliesIn(CommandTable::folderAndTrash())
        .add(u"goToFolder"_s, [this] { goToFolder(); })
        .appliesIn(CommandTable::folderAndTrash())
        .add(u"deselectAll"_s, [pane] { pane().selectURLs({}); })
        .add(u"selectMatching"_s, [this] { selectMatching(); })
        .add(u"focusFilter"_s,
             [this] {
                 if (QLineEdit *field = m_window.browserToolbar()->searchField()) {
                     field->setFocus(Qt::ShortcutFocusReason);
                     field->selectAll();
                 }
             })
        .add(u"addToSidebar"_s, [this] { addToSidebar(); });

    // Commands that change files need the item actions service; without it they are
    // not answered, so their menu items show disabled.
    // Search results are not a folder to create things in.
    const auto showsFolder = [pane] { return !pane().showsSearch(); };
    m_fileCommands
        .add(
            u"duplicate"_s, [this] { duplicate(); }, hasSelection)
        .add(
            u"compress"_s,
            [this] {
                ItemActions *itemActions = m_window.services().itemActions;
                const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
                if (itemActions && !urls.isEmpty())
                    itemActions->compressItems(urls, &m_window, true, &m_window.fileUndoManager());
            },
            hasSelection)
        .add(
            u"moveToTrash"_s,
            [this] {
                ItemActions *itemActions = m_window.services().itemActions;
                const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
                if (itemActions && !urls.isEmpty())
                    itemActions->moveToTrash(urls, &m_window, &m_window.fileUndoManager(), true,
                                             selectAfterRemoval(m_window.activePane(), urls));
            },
            hasSelection)
        .add(
            u"deleteImmediately"_s,
            [this] {
                ItemActions *itemActions = m_window.services().itemActions;
                const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
                if (itemActions && !urls.isEmpty())
                    itemActions->confirmDeleteImmediately(
                        urls, &m_window, true, &m_window.fileUndoManager(),
                        selectAfterRemoval(m_window.activePane(), urls));
            },
            hasSelection)
        .add(
            u"newFolder"_s, [this] { newItem(true); }, showsFolder)
        .add(
            u"newTextFile"_s, [this] { newItem(false); }, showsFolder)
        .add(
            u"batchRename"_s,
            [this] { m_window.openBatchRename(urlsOf(m_window.activeSelectedItems())); },
            hasSelection);
}

bool WindowCommands::hasItemActions() const { return m_window.services().itemActions != nullptr; }

void WindowCommands::appendTo(CommandChain &chain) const
{
    // Validation runs only with an active pane, and so do the commands.
    const auto hasPane = [this] { return m_window.activePane() != nullptr; };
    chain.append(m_commands, hasPane).append(m_fileCommands, hasPane, [this] {
        return hasItemActions();
    });
}

void WindowCommands::fillOpenWith(QMenu &menu)
{
    // Each fill outdates the ones before, which may still be under way.
    const int fill = ++m_openWithFills;
    menu.setProperty(openWithFillProperty, fill);
    const QList<FileItem> selection = m_window.activeSelectedItems();
    // The listing typed the files by name; a name that says nothing needs a look at
    // the contents, which waits on the disk.
    QStringList types;
    for (const FileItem &item : selection) {
        if (!item.contentType() || item.contentType()->isEmpty()
            || *item.contentType() == unknownType)
            break;
        types.append(*item.contentType());
    }
    const auto index = m_applications->index();
    if (index && types.size() == selection.size())
        buildOpenWithMenu(menu, applicationsToOpen(*index, types));
    else
        fillOpenWithLater(menu, selection, fill);
}

void WindowCommands::fillOpenWithLater(QMenu &menu, const QList<FileItem> &selection, int fill)
{
    menu.addAction(tr("Looking for Applications…"))->setEnabled(false);
    QPointer<QMenu> target(&menu);
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [urls = urlsOf(selection), index = m_applications->index()](const IoExecutor::Token &) {
            return applicationsToOpen(urls, index);
        },
        [this, target, fill](const QList<DesktopEntry> &apps) {
            if (!target || target->property(openWithFillProperty).toInt() != fill)
                return; // the menu was filled again since, or has gone
            target->clear();
            buildOpenWithMenu(*target, apps);
            // The menu bar connected only the items that were there when it showed.
            for (QAction *item : target->actions()) {
                if (item->isSeparator())
                    continue;
                connect(item, &QAction::triggered, this, [this, id = item->data()] {
                    if (m_window.activePane())
                        openWith(id);
                });
            }
            if (target->isEmpty())
                target->addAction(tr("No Applications"))->setEnabled(false);
        });
}

void WindowCommands::openInDefaultApp()
{
    // Each file in its type's application: an executable is handed to whatever
    // opens its type, never run. An application that cannot be started, or whose
    // command line would hand it the name unsafely, is named in an alert.
    // Typing the files and reading the desktop entries touch the disks, and starting
    // a program may wait on it: all of it off the main thread.
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    if (urls.isEmpty())
        return;
    launchInBackground(*m_window.activePane(), [urls, index = m_applications->index()] {
        return (index ? Applications::create(index) : Applications::create())
            ->openWithDefaultApplications(urls);
    });
}

void WindowCommands::openWith(const QVariant &app)
{
    if (app.typeId() != QMetaType::QString)
        return;
    launchInBackground(*m_window.activePane(),
                       [urls = urlsOf(m_window.activeSelectedItems()), desktopId = app.toString(),
                        index = m_applications->index()]() -> Result<void> {
                           const auto applications =
                               index ? Applications::create(index) : Applications::create();
                           if (const auto found = applications->application(desktopId))
                               return applications->launch(*found, urls);
                           return {}; // uninstalled meanwhile: the menu is rebuilt when next shown
                       });
}

void WindowCommands::toggleTagOfSelection(const QVariant &tag)
{
    if (tag.typeId() != QMetaType::QString)
        return;
    ItemActions *itemActions = m_window.services().itemActions;
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    if (!itemActions || urls.isEmpty())
        return;
    // Written off the main thread: the items may lie on a mount that does not answer.
    QPointer<PaneViewController> pane(m_window.activePane());
    itemActions->toggleTagOf(tag.toString(), urls, &m_window, true, [pane, urls] {
        // The tag dots and the check mark follow, in search results too.
        if (pane)
            pane->refreshItems(urls);
    });
}

void WindowCommands::duplicate()
{
    // The copies end selected, a single one with its name being edited, like a new
    // folder: the user names a copy far more often than keeps " copy".
    ItemActions *itemActions = m_window.services().itemActions;
    const QList<QUrl> urls = urlsOf(m_window.activeSelectedItems());
    QPointer<PaneViewController> guarded(m_window.activePane());
    const auto copiesMade = [guarded](const QList<QUrl> &copies) {
        if (guarded)
            guarded->reloadAndSelect(copies, copies.size() == 1);
    };
    if (itemActions && !urls.isEmpty()
        && !itemActions->duplicateItems(urls, &m_window, &m_window.fileUndoManager(), copiesMade))
        QApplication::beep(); // nothing could be queued
}

void WindowCommands::newItem(bool isFolder)
{
    ItemActions *itemActions = m_window.services().itemActions;
    PaneViewController *pane = m_window.activePane();
    if (!itemActions || !pane)
        return;
    const QUrl folder = pane->currentFolder();
    const QUrl location = pane->location();
    QPointer<PaneViewController> guarded(pane);
    // The item is made in the background; its name editor opens only if the user is
    // still where it was asked for.
    auto made = [guarded, location](const std::optional<QUrl> &created) {
        if (!created || !guarded || guarded->location() != location)
            return; // a failure is on screen already
        guarded->reloadAndSelect({*created}, true);
    };
    if (isFolder)
        itemActions->createFolder(folder, tr("untitled folder"), &m_window,
                                  &m_window.fileUndoManager(), true, std::move(made));
    else
        itemActions->createEmptyFile(folder, tr("untitled.txt"), &m_window,
                                     &m_window.fileUndoManager(), true, std::move(made));
}

void WindowCommands::openInTerminal()
{
    PaneViewController &pane = *m_window.activePane();
    QList<QUrl> folders;
    for (const QList<FileItem> selectedNow = m_window.activeSelectedItems();
         const FileItem &item : selectedNow) {
        if (item.isFolder)
            folders.append(item.url());
    }
    const QUrl folder = folders.size() == 1 ? folders.first() : pane.currentFolder();
    const Result<bool> opened = openInTerminalApp(*m_window.services().settings, folder);
    if (!opened) {
        showErrorAlert(opened.error(), &m_window);
    } else if (!*opened) {
        // No terminal set, or the one set is gone.
        pane.reportFailure(makeError(
            Error::Code::Unsupported,
            tr("\u201C%1\u201D can\u2019t be opened in a terminal because no terminal "
               "application was found.")
                .arg(displayNameOrPath(folder)),
            tr("Install a terminal application, or choose one in Settings > Integrations."),
            QDir::cleanPath(folder.toLocalFile())));
    }
}

void WindowCommands::openInEditor()
{
    PaneViewController &pane = *m_window.activePane();
    QList<QUrl> targets = m_window.selectedURLs();
    if (targets.isEmpty())
        targets.append(pane.currentFolder());
    const Result<bool> opened = openInEditorApp(*m_window.services().settings, targets);
    if (!opened) {
        showErrorAlert(opened.error(), &m_window);
    } else if (!*opened) {
        auto *box = new QMessageBox(QMessageBox::Information, tr("No editor chosen"),
                                    tr("No editor chosen"), QMessageBox::Ok, &m_window);
        box->setObjectName(u"noEditorAlert"_s);
        box->setInformativeText(tr("Choose your code editor in Settings > Integrations."));
        box->setWindowModality(Qt::WindowModal);
        FocusReturn::show(*box, &m_window);
    }
}

void WindowCommands::changeIconSize(double factor)
{
    PaneViewController &pane = *m_window.activePane();
    // Not rounded: 96, 120, 150, 187.5 … each step a quarter bigger; the pane clamps.
    pane.changeIconSize(pane.iconSizeForViewMode() * factor);
}

void WindowCommands::sortBy(const QVariant &argument)
{
    const QString raw = argument.typeId() == QMetaType::QString ? argument.toString() : QString();
    const std::optional<SortKey> key = sortKeyFromRawValue(raw);
    if (!key)
        return;
    PaneViewController &pane = *m_window.activePane();
    const FileSortOrder order = pane.sortOrder();
    if (order.key == *key)
        pane.setSort(*key, !order.ascending);
    else // names and kinds A to Z; dates and sizes newest and largest first
        pane.setSort(*key, *key == SortKey::Name || *key == SortKey::Kind);
}

void WindowCommands::goToFolder()
{
    PaneViewController &pane = *m_window.activePane();
    auto *prompt = new TextPrompt(tr("Go to the folder:"), QString(), tr("Go"), 360, &m_window);
    prompt->setObjectName(u"goToFolderPrompt"_s);
    // Shown as every path is shown and read back by the same rule, so that a folder whose
    // name holds bytes that are not UTF-8 is gone to, not a look-alike of it.
    prompt->field()->setText(displayPath(pane.location()));
    QPointer<BrowserWindowController> window(&m_window);
    connect(prompt, &TextPrompt::textAccepted, this, [window](const QString &text) {
        if (!window || !window->activePane())
            return;
        QString typed = trimmedSpacesAndTabs(text);
        QByteArray home;
        if (typed.startsWith(u'~')) {
            // Only "~" or "~user" is the home folder's text; the rest is read as shown.
            const qsizetype slash = typed.indexOf(u'/');
            home = QFile::encodeName(expandTilde(typed.left(slash)));
            if (home.startsWith('/'))
                typed = slash < 0 ? QString() : typed.mid(slash);
            else
                home.clear(); // no such user: the text is a name, as in a shell
        }
        const QByteArray path = localPathFromShownText(home.isEmpty() ? typed : u"/"_s + typed);
        if (path.isEmpty()) {
            QApplication::beep();
            return;
        }
        // Whether it is a folder or a file is read in the background: the typed
        // path may lead onto a dead mount.
        window->activePane()->goToPath(
            urlFromLocalPath(home.isEmpty() ? path : cleanLocalPath(home + path)));
    });
    // After the prompt has handed the keyboard back to where it was (the sidebar, when the
    // Trash or a tag was chosen there), the pane's list takes it: the next keys are for the
    // folder gone to, or for the place still shown when the path named nothing.
    connect(prompt, &QDialog::finished, this, [window](int result) {
        if (!window || !window->activePane() || result != QDialog::Accepted)
            return;
        window->activePane()->focusFolderViewWhenOpened();
        window->focusActivePane();
    });
    prompt->open();
}

void WindowCommands::selectMatching()
{
    auto *prompt =
        new TextPrompt(tr("Select Matching Items"),
                       tr("Type part of a name, or a pattern: * matches anything, ? one character. "
                          "Example: *.jpg"),
                       tr("Select"), 280, &m_window);
    prompt->setObjectName(u"selectMatchingPrompt"_s);
    prompt->field()->setPlaceholderText(u"*.jpg"_s);
    QPointer<BrowserWindowController> window(&m_window);
    connect(prompt, &TextPrompt::textAccepted, this, [window](const QString &text) {
        if (!window || !window->activePane())
            return;
        PaneViewController &pane = *window->activePane();
        const QList<FileItem> matches = matchItemsByPattern(pane.visibleItems(), text);
        const QList<QUrl> urls = urlsOf(matches);
        pane.selectURLs(QSet<QUrl>(urls.cbegin(), urls.cend()));
    });
    prompt->open();
}

void WindowCommands::addToSidebar()
{
    QList<QUrl> folders;
    for (const QList<FileItem> selectedNow = m_window.activeSelectedItems();
         const FileItem &item : selectedNow) {
        if (item.isFolder)
            folders.append(item.url());
    }
    if (folders.isEmpty())
        folders.append(m_window.activePane()->currentFolder());
    addFavorites(*m_window.services().settings, folders);
}

void WindowCommands::toggleSetting(const QString &key)
{
    Settings &settings = *m_window.services().settings;
    settings.setValue(key, !settings.boolValue(key));
}

void WindowCommands::focusActiveFolderView()
{
    PaneViewController *pane = m_window.activePane();
    FileContentView *content = pane ? pane->content() : nullptr;
    if (!content || !content->focusView() || !pane->window())
        return;
    content->focusView()->setFocus(Qt::OtherFocusReason);
}

} // namespace Vorel
