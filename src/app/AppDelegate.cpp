/*
 * Owns the services that the application's windows share, hands them out, and answers the commands
 * that belong to no single window. Launch has two steps: willFinishLaunching() installs the hooks
 * and services that windows need as they are made, and finishLaunching() starts the update check
 * and completes the launch. Paths from the command line or the bus are looked at on a worker, then
 * opened back here within a limit per request and a budget across requests. Windows keep plain
 * pointers into this object, so the destructor takes down hooks and windows before the services
 * go.
 */
#include "app/AppDelegate.h"

#include "app/AppIconStyle.h"
#include "app/CommandLineRequest.h"
#include "app/CommandPalette.h"
#include "app/ConnectToServer.h"
#include "app/ContextMenus.h"
#include "app/EmptyTrashCommand.h"
#include "app/GetInfoCommand.h"
#include "app/MainMenu.h"
#include "app/PlayAnimationCommand.h"
#include "app/SettingsWindow.h"
#include "app/SidebarViewController.h"
#include "app/TransferQueueQuitHook.h"
#include "browser/BrowserFrame.h"
#include "browser/PaneViewController.h"
#include "browser/RotationQuestion.h"
#include "connect/RemoteConnector.h"
#include "desktop/Applications.h"
#include "desktop/FileManagerService.h"
#include "desktop/Updater.h"
#include "desktop/Volumes.h"
#include "desktop/WindowActivation.h"
#include "guimodel/CommandChain.h"
#include "guimodel/ExternalApps.h"
#include "guimodel/ThumbnailCache.h"
#include "info/GetInfoWindow.h"
#include "model/FolderSizeCalculator.h"
#include "model/RecentFolders.h"
#include "model/Settings.h"
#include "model/WindowState.h"
#include "operations/ImageActions.h"
#include "operations/ItemActions.h"
#include "operations/TransferQueue.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/Plugins.h"
#include "remote/PasswordKeychain.h"
#include "remote/ServerStore.h"
#include "remoteui/RemoteBrowserWindow.h"
#include "viewerui/PreviewViewBuilder.h"
#include "viewerui/PreviewViewController.h"
#include "viewerui/ViewerErrors.h"
#include "views/FileIcons.h"
#include "views/PreviewBuilder.h"
#include "widgets/AccessibleNames.h"
#include "widgets/ApplicationStyle.h"
#include "widgets/CaretBlinkLimit.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FocusReturn.h"
#include "widgets/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

void setUpApplicationLook()
{
    // The application takes ownership of the style, so it is not freed here.
    QApplication::setStyle(new ApplicationStyle);
    addPluginFoldersToLibraryPaths();
    installFileIconFallback();
}

namespace {

// The browser window a widget belongs to; the active one for a widget outside any.
BrowserFrame *frameOf(const QWidget *widget)
{
    // The cast gives null for a null widget and for a window of another kind, and both fall
    // through to the active window. That one may be no browser window either, so callers must test
    // the result.
    if (auto *frame = qobject_cast<BrowserFrame *>(widget ? widget->window() : nullptr))
        return frame;
    return qobject_cast<BrowserFrame *>(QApplication::activeWindow());
}

// A context menu's items are validated and sent like the main menu's of its window.
void adoptIntoWindowMenu(QMenu &menu)
{
    // Without a browser window or its main menu, the context menu is left as it was built.
    BrowserFrame *frame = frameOf(menu.parentWidget());
    if (MainMenu *mainMenu = frame ? MainMenu::of(*frame->menuBar()) : nullptr)
        mainMenu->adoptMenu(menu);
}

} // namespace

// Several members are built from earlier ones: the quit hook from the queue, the connector from
// the server store and the keychain. Members are initialised in the order the class declares them,
// whatever the order here, so that declaration order must keep the sources first.
AppDelegate::AppDelegate(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_updater(makeUpdater(QCoreApplication::applicationVersion()))
    , m_itemActions(std::make_unique<ItemActions>(m_itemAlerts))
    , m_thumbnails(std::make_unique<ThumbnailCache>())
    , m_folderSizes(std::make_unique<FolderSizeCalculator>())
    , m_transferQueue(std::make_unique<TransferQueue>())
    , m_transferQuitHook(std::make_unique<TransferQueueQuitHook>(*m_transferQueue))
    , m_serverStore(std::make_unique<ServerStore>(settings))
    , m_passwordKeychain(std::make_unique<PasswordKeychain>())
    , m_connector(std::make_unique<RemoteConnector>(*m_serverStore, *m_passwordKeychain))
    , m_launch([this] { restoreInitialWindow(); })
{
    m_quit.setTransferQuitHook(m_transferQuitHook.get());
    connect(&m_quit, &QuitSequence::approved, this, &AppDelegate::terminationApproved);
    qRegisterMetaType<UpdateCheckResult>();
    // The item actions and the queue get the same conflict question and the same size calculator,
    // so a conflict is asked about in the same way whichever of them meets it.
    m_itemActions->setTransferQueue(m_transferQueue.get(), askConflictInSheet);
    m_itemActions->setFolderSizeCalculator(m_folderSizes.get());
    m_transferQueue->setFolderSizeCalculator(m_folderSizes.get());
    m_transferQueue->setConflictQuestion(askConflictInSheet);
    m_transferQueue->setErrorPresenter(showErrorAlertFor);
    m_connector->setBrowserOpener(
        [](std::shared_ptr<RemoteFileSystem> session, const QString &startFolder) {
            // The session is moved on, so this callback keeps no share of it.
            showRemoteBrowserWindow(std::move(session), startFolder);
        });
    // The gallery and the preview panel show the viewer's previews, players included.
    installPreviewViewBuilder(m_thumbnails.get());
    // The names are the link between these commands and the menu items: a command is found by its
    // name, so renaming one here means renaming it wherever it is asked for.
    m_commands.add(u"newWindow"_s, [this] { newWindow(); })
        .add(u"quit"_s, [this] { confirmTerminate(); })
        .add(u"about"_s, [this] { showAbout(); })
        .add(u"checkForUpdates"_s, [this] { checkForUpdates(); })
        .addValidated(
            u"toggleDefaultFileViewer"_s,
            [this] {
                // Toggles from the desktop's present state, not from the remembered one, which
                // another program may have made stale since.
                const bool on = !readDefaultFileViewer();
                if (auto written = writeDefaultFileViewer(on); !written)
                    showErrorAlert(written.error(), QApplication::activeWindow());
                // Read again instead of assumed: after a failed write the item goes on showing
                // what the desktop really has.
                m_isDefaultFileViewer = readDefaultFileViewer();
            },
            [this](QAction &item) {
                // With no answer yet, this starts a read and the item shows unchecked for now.
                // Once there is an answer, validations use it until the settings window resets it.
                if (!m_isDefaultFileViewer)
                    readIsDefaultFileViewer();
                item.setChecked(m_isDefaultFileViewer.value_or(false));
            })
        .add(u"emptyTrash"_s, [this] { emptyTrash(); })
        .add(u"openNetwork"_s, [this] { openNetwork(); })
        .add(u"connectToServer"_s, [this] { promptConnectToServer(); })
        .add(u"connectToRemoteServer"_s, [this] { showConnectWindow(); })
        .add(u"showSettings"_s, [this] { showSettings(); });
}

// The order matters throughout: first the hooks that call back into this object, then the windows,
// and last the members they point to, which go after this body has run.
AppDelegate::~AppDelegate()
{
    BrowserFrame::setFrameSetup({});
    setPreviewViewBuilder({}); // it holds our thumbnail cache
    // The bus service goes before the windows, so that no request can open a new one while they
    // are being deleted.
    m_fileManagerService.reset();
    // Windows still open hold services of this object; they go first.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    for (GetInfoWindow *window : GetInfoWindow::openWindows())
        delete window;
    // Remote windows end their sessions as they close.
    setRemoteBrowserServices({});
    for (RemoteBrowserWindowController *window :
         RemoteBrowserWindowController::openRemoteBrowserWindows()) {
        // Closed before it is deleted, so that the window's own closing steps run while the
        // services it uses are still alive.
        window->close();
        delete window;
    }
}

// Has to run before the first window is made: browser windows get their menus, and viewer and
// remote windows their services, through what is installed here.
void AppDelegate::willFinishLaunching()
{
    // Defaults come first, as the objects set up below are given these settings to read.
    m_settings.registerDefaultSettings();
    BrowserFrame::setFrameSetup([this](BrowserFrame &frame) { installMenu(frame); });
    // The services are passed as a function, so they are put together when a reveal needs them and
    // not once at launch.
    m_folderRevealer =
        std::make_unique<BrowserFolderRevealer>([this] { return browserServices(); }, m_settings);
    // The pointers set here are borrowed from members of this object, so viewer windows must not
    // outlive it.
    ViewerWindowServices viewer;
    viewer.settings = &m_settings;
    viewer.thumbnails = m_thumbnails.get();
    viewer.revealer = m_folderRevealer.get();
    viewer.buildShareMenu = buildViewerShareMenu;
    viewer.rotateImages = [](const QList<QUrl> &urls, bool clockwise, QWidget *window,
                             std::function<void(bool)> finished) {
        // Encoding can outlast the window. The guarded pointer then turns null, and an alert is
        // shown without a parent instead of over a deleted widget.
        QPointer<QWidget> guarded(window);
        // The same question as the panes' before a picture is encoded again.
        rotateImagesAfterAsking(
            urls, clockwise, window,
            [guarded, finished = std::move(finished)](ImageActionOutcome outcome) {
                // One alert at most: the first error wins, and the notice about files holding
                // several images is given when there was no error.
                if (!outcome.errors.isEmpty())
                    showErrorAlert(outcome.errors.first(), guarded.data());
                else if (outcome.skippedSeveralImages)
                    showErrorAlert(
                        makeError(Error::Code::Unsupported, severalImagesRotationMessage()),
                        guarded.data());
                // True means at least one picture was written. With three pictures of which one
                // fails, the alert is shown and the caller still hears true, so it can reload the
                // two that changed.
                if (finished)
                    finished(!outcome.written.isEmpty());
            });
    };
    viewer.windowSetup = [this](ViewerWindowController &window) { installViewerMenu(window); };
    viewer.showGetInfo = [](const QList<QUrl> &urls) { GetInfoWindow::showGetInfo(urls); };
    installGetInfoServices(*m_folderSizes, *m_thumbnails, *m_itemActions,
                           [this](const QList<QUrl> &items) { revealItemsInBrowser(items); });
    ViewerWindowController::setServices(viewer);
    setViewerErrorPresenter(showErrorAlert);
    RemoteBrowserServices remote;
    remote.settings = &m_settings;
    remote.reveal = [this](const QUrl &folder, const QList<QUrl> &items) {
        // The list becomes a set, so repeated items count once and their order is dropped.
        m_folderRevealer->revealInNewBrowserWindow(folder,
                                                   QSet<QUrl>(items.cbegin(), items.cend()));
    };
    // Captures the keychain itself, not this object. The pointer stays good because the destructor
    // clears these services before the members go.
    remote.readSecret = [keychain = m_passwordKeychain.get()](const RemoteServer &server) {
        return keychain->readPassword(server);
    };
    setRemoteBrowserServices(remote);
    m_quit.watchLastWindow();
    // Installed on the application, the filter sees the events of all objects on the main thread,
    // so eventFilter() has to stay cheap.
    qApp->installEventFilter(this);
    // This and the next object have the delegate as parent, which frees them.
    new CaretBlinkLimit(CaretBlinkLimit::defaultTimeout, this);
    new AccessibleNames(this);
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The flag is tested first because this runs for each event in the application, and it is
    // false except between the end of the launch and the first expose. The window check makes the
    // cast below valid. An expose event also comes when a window becomes hidden, so isExposed()
    // picks out the one that shows it.
    if (m_isAppIconPending && event->type() == QEvent::Expose && watched->isWindowType()
        && static_cast<QWindow *>(watched)->isExposed()) {
        // Cleared before the call is queued, so a second expose arriving in between does not queue
        // the work again.
        m_isAppIconPending = false;
        // Queued: the window's widgets paint while the expose is handled, after this filter.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The icon is applied before the signal goes out, so whoever waits for the first
                // window finds it in place.
                applyAppIconStyle(readAppIconStyle(m_settings));
                Q_EMIT firstWindowShown();
            },
            Qt::QueuedConnection);
    }
    // The event is passed on in every case; the filter watches and swallows nothing.
    return QObject::eventFilter(watched, event);
}

void AppDelegate::installMenu(BrowserFrame &frame)
{
    // The frame keeps the function that captures this, and so does its menu. A guarded pointer
    // lets that function be called after the frame has gone, when it yields the application's
    // commands alone.
    QPointer<BrowserFrame> guarded(&frame);
    // Shared pointers, because the function below is copied to the frame and to the menu: the
    // copies use the same three commands, which live as long as the last copy.
    auto getInfo = std::make_shared<GetInfoCommand>(frame);
    auto quickOpen = std::make_shared<QuickOpenCommand>(frame, m_settings);
    auto playAnimation = std::make_shared<PlayAnimationCommand>(frame);
    // One chain for the menus and the toolbar: a toolbar item asks for its command as
    // the menu item of that name would.
    const auto chain = [guarded, getInfo, quickOpen, playAnimation, this] {
        // Built anew on each call, since the current page changes with the tabs. The order of
        // appending is the order of precedence: the page, the frame, the three window commands,
        // and the application last.
        CommandChain chain;
        if (guarded) {
            BrowserWindowController *page = guarded->currentPage();
            if (page)
                chain.append(page->commandChain());
            chain.append(guarded->commands())
                .append(*getInfo)
                .append(*quickOpen)
                .append(*playAnimation);
            // Get Info and the frame's commands take the page's selection too: right after
            // a rename they wait for it, as the page's own commands do.
            if (page)
                chain.runsThrough(page->renamesGate());
        }
        chain.append(m_commands);
        return chain;
    };
    frame.setCommandChain(chain);
    auto *menu = new MainMenu(*frame.menuBar(), m_settings, chain);
    // A change in the frame's state asks the menu for an update, so items do not keep an old
    // enabled or checked state.
    connect(&frame, &BrowserFrame::commandStateChanged, menu, &MainMenu::scheduleUpdate);
    installContextMenuKeys(frame);
}

void AppDelegate::installViewerMenu(ViewerWindowController &window)
{
    // The viewer window answers the menu's commands it knows; the rest go on to the
    // application.
    QPointer<ViewerWindowController> guarded(&window);
    // The window is guarded as in installMenu(): once it has gone, the chain holds the
    // application's commands and nothing else.
    auto *menu = new MainMenu(*window.menuBar(), m_settings, [guarded, this] {
        CommandChain chain;
        if (guarded)
            chain.append(guarded->commandChain());
        return chain.append(m_commands);
    });
    // Both signals can change what the items may do: another file may be of another kind, and
    // edits decide what there is to save.
    connect(&window, &ViewerWindowController::itemShown, menu, &MainMenu::scheduleUpdate);
    connect(&window, &ViewerWindowController::editedStateChanged, menu, &MainMenu::scheduleUpdate);
}

void AppDelegate::readIsDefaultFileViewer()
{
    // One read at a time: a menu may validate several times before the answer is in, and each of
    // those calls ends here.
    if (m_isReadingDefaultFileViewer)
        return;
    m_isReadingDefaultFileViewer = true;
    // The desktop's handler lists and entries are files, read on the first menu
    // validation of a start: never on the main thread. The item shows unchecked until
    // the answer is in; a menu validates again as it opens.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [](const IoExecutor::Token &) { return readDefaultFileViewer(); },
        [this](bool isDefault) {
            m_isReadingDefaultFileViewer = false;
            // A value set in the meantime is newer and stays. If the worker reads false, the user
            // then turns the item on and the worker's answer arrives last, that late false is
            // dropped.
            if (!m_isDefaultFileViewer)
                m_isDefaultFileViewer = isDefault;
        });
}

void AppDelegate::finishLaunching()
{
    // The icon is looked up in the desktop's icon theme, its index files read and its
    // folders searched, and then drawn at every size for the window manager: none of it
    // is needed for the first window's first paint, so it comes right after.
    // (The launch's window may come later still: a folder handed over is checked off the
    // main thread first.) See eventFilter().
    m_isAppIconPending = true;
    m_updater->setFeedURL(QUrl(m_settings.stringValue(SettingsKey::updateFeedURL)));
    // Automatic checks are on until the user has stored a choice: nothing stored gives true, and a
    // stored value is taken as it is.
    m_updater->setAutomaticallyChecksForUpdates(
        !m_settings.isStored(SettingsKey::automaticallyChecksForUpdates)
        || m_settings.boolValue(SettingsKey::automaticallyChecksForUpdates));
    // Without a feed address no check is started, so a launch never leads to the message about a
    // missing feed.
    if (m_updater->automaticallyChecksForUpdates() && !m_updater->feedURL().isEmpty()) {
        // Connected before the check starts, so that an early answer is not missed, and for one
        // answer only, so that a later check from the menu does not report through this quiet
        // handler too.
        connect(
            m_updater.get(), &Updater::checkFinished, this,
            [this](const UpdateCheckResult &result) { showUpdateResult(result, true); },
            Qt::SingleShotConnection);
        m_updater->checkForUpdates();
    }
    // Comes last, when the icon flag and the updater are already set for whatever window the end
    // of the launch brings.
    m_launch.finish();
}

// Returns a new set for each window. Its pointers and functions refer to this object, which is why
// the destructor deletes the windows before its members go.
BrowserServices AppDelegate::browserServices()
{
    BrowserServices services;
    services.settings = &m_settings;
    services.panes.settings = &m_settings;
    services.panes.shell = this;
    services.panes.fileOperations = &m_fileOperations;
    services.panes.viewer = &m_viewer;
    services.panes.thumbnails = m_thumbnails.get();
    services.panes.folderSizes = m_folderSizes.get();
    services.itemActions = m_itemActions.get();
    services.transfers = m_transferQueue.get();
    services.emptyTrash = [this] { emptyTrash(); };
    // A factory and not a shared object: each call makes a new preview column, and the caller owns
    // it. The sidebar below works in the same way.
    services.makePreview = [this]() -> std::unique_ptr<PreviewColumn> {
        return std::make_unique<PreviewViewController>(m_folderSizes.get(), m_thumbnails.get());
    };
    services.makeSidebar = [this](SidebarDelegate &delegate) -> std::unique_ptr<SidebarColumn> {
        SidebarServices sidebar;
        sidebar.settings = &m_settings;
        sidebar.servers = m_serverStore.get();
        sidebar.keychain = m_passwordKeychain.get();
        sidebar.volumes = &VolumeMonitor::shared();
        sidebar.showsSmartViews = true;
        sidebar.connectToSavedServer = [this](const RemoteServer &server) {
            connectToSavedServer(server);
        };
        return std::make_unique<SidebarViewController>(delegate, std::move(sidebar));
    };
    return services;
}

void AppDelegate::connectToSavedServer(const RemoteServer &server)
{
    m_connector->connectToSavedServer(server);
}

void AppDelegate::showConnectWindow(const std::optional<RemoteServer> &draft)
{
    m_connector->showConnectWindow(draft);
}

void AppDelegate::promptConnectToServer()
{
    // The address is asked for with a callback, which may come after this object has gone; the
    // guard is tested before any member is touched. An accepted address opens the connect window
    // with the server it describes filled in.
    askForServerAddress(lastServerAddress(m_settings), QApplication::activeWindow(),
                        [this, guard = QPointer<AppDelegate>(this)](const QString &address) {
                            if (!guard)
                                return;
                            acceptServerAddress(
                                m_settings, address,
                                [this](const RemoteServer &server) { showConnectWindow(server); });
                        });
}

void AppDelegate::openNetwork()
{
    // The desktop mounts the network shares it browses under the runtime folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The active browser window if there is one, else the last in the list of open ones. Guarded,
    // because the window can be closed while the worker looks at the folder.
    QPointer<BrowserFrame> frame = frameOf(nullptr);
    if (!frame && !BrowserFrame::openFrames().isEmpty())
        frame = BrowserFrame::openFrames().constLast();
    // Both are needed: the folder to show and a window to show it in. Without either, the beep is
    // the whole answer.
    if (runtime.isEmpty() || !frame) {
        QApplication::beep();
        return;
    }
    // Kept as bytes in the file system's encoding: "/run/user/1000" gives "/run/user/1000/gvfs".
    const QByteArray folder = QFile::encodeName(runtime) + "/gvfs";
    // The mount itself may hang when a share stops answering: looked at off the main thread.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [folder](const IoExecutor::Token &) {
            // An error while looking counts as no such folder and ends in the beep.
            return isFolder(folder, Links::Followed).value_or(false);
        },
        [frame, folder](bool exists) {
            // Looked up again on return: the window may have closed in the meantime, which counts
            // like a missing folder.
            MainMenu *menu = frame ? MainMenu::of(*frame->menuBar()) : nullptr;
            if (!exists || !menu) {
                QApplication::beep();
                return;
            }
            // Goes through the window's menu, so the folder opens by the same command as a place
            // chosen there.
            menu->perform(u"goToPlace"_s, urlFromLocalPath(folder));
        });
}

void AppDelegate::showSettings()
{
    // Made on first use and then kept, so later calls bring the same window forward. Its signal
    // drops the remembered file viewer answer, and the next menu validation reads it again.
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<SettingsWindow>(m_settings, *m_updater);
        connect(m_settingsWindow.get(), &SettingsWindow::defaultFileViewerChanged, this,
                [this] { m_isDefaultFileViewer.reset(); });
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void AppDelegate::restoreInitialWindow()
{
    // Does nothing once a browser window is open, so a folder handed over at launch does not bring
    // the saved window along as well.
    if (!BrowserWindowController::openBrowserWindows().isEmpty())
        return;
    // The saved state is used when it can be loaded; otherwise the window starts as a new one
    // would.
    const WindowState state = loadWindowState(m_settings).value_or(newWindowState(m_settings));
    BrowserWindowController::showBrowserWindow(state, browserServices());
}

namespace {

// A handed-over path as the file system has it, looked at off the main thread.
struct HandedOverItem
{
    // The path is filled for local addresses alone; for others it stays empty and the item counts
    // as missing. The folder flag means something only when the item exists.
    QUrl url;
    QByteArray path;
    bool exists = false;
    bool isFolder = false;
};

// Opening follows links, so a link to a folder opens that folder. Revealing does not: the link
// itself is the item to select, and one whose target is gone still counts as existing.
QList<HandedOverItem> lookAtHandedOverItems(const QList<QUrl> &urls, bool followLink)
{
    QList<HandedOverItem> items;
    items.reserve(urls.size());
    for (const QUrl &url : urls) {
        HandedOverItem item{url, {}, false, false};
        if (url.isLocalFile()) {
            // By the path's bytes: the item named, not another whose name reads the same.
            item.path = standardizedLocalPath(url);
            struct stat st;
            // An empty or relative path fails the first test and never reaches the system call,
            // which would resolve it against this process's working directory.
            item.exists = item.path.startsWith('/')
                          && (followLink ? ::stat(item.path.constData(), &st)
                                         : ::lstat(item.path.constData(), &st))
                                 == 0;
            // The mode is read only after a successful call; after a failed one the structure
            // holds nothing usable.
            item.isFolder = item.exists && S_ISDIR(st.st_mode);
        }
        items.append(item);
    }
    return items;
}

// One request (a launch's paths, another program's call over the bus) opens at most this
// many windows: each costs megabytes, and a call naming 200 folders opened 200 windows.
constexpr qsizetype maxWindowsPerRequest = 10;

// Says which items of a request were left out by that limit, in one alert over the
// newest browser window.
void reportNotOpened(const QStringList &shownPaths)
{
    // Callers pass their list without checking it, so an empty one must show nothing.
    if (shownPaths.isEmpty())
        return;
    // A single item is named in the message; for more, the message gives the count. Either way the
    // detail lists the paths below the limit.
    const QString message =
        shownPaths.size() == 1
            ? AppDelegate::tr("\u201C%1\u201D wasn\u2019t opened.").arg(shownPaths.first())
            : AppDelegate::tr("%1 items weren\u2019t opened.").arg(shownPaths.size());
    const Error error =
        makeError(Error::Code::InvalidArgument, message,
                  AppDelegate::tr("One request opens at most %1 windows.").arg(maxWindowsPerRequest)
                      + u'\n' + shownPaths.join(u'\n'));
    const QList<BrowserFrame *> frames = BrowserFrame::openFrames();
    showErrorAlert(error, frames.isEmpty() ? nullptr : frames.constLast());
}

} // namespace

void AppDelegate::openURLsInBrowser(const QList<QUrl> &urls, WindowsOpened opened)
{
    // Marks the hand-over before the worker starts, so the launch knows that windows may still be
    // coming. The matching end is reached on every path through the callback, even when no item
    // exists.
    m_launch.handOverBegan();
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [urls](const IoExecutor::Token &) { return lookAtHandedOverItems(urls, true); },
        [this, opened = std::move(opened)](const QList<HandedOverItem> &items) {
            QList<BrowserWindowController *> windows;
            QStringList notOpened;
            for (const HandedOverItem &item : items) {
                if (!item.exists) {
                    // Addresses that are not local are reported here too, by their own text, since
                    // they have no path to show.
                    m_launch.addMissingItem(item.url.isLocalFile() ? displayPath(item.url)
                                                                   : item.url.toDisplayString());
                    continue;
                }
                // The limit counts windows, not items: missing ones use no place. With twelve
                // existing folders and enough budget, ten open and two go into the report.
                if (windows.size() == maxWindowsPerRequest) {
                    notOpened.append(displayPath(item.url));
                    continue;
                }
                // A file is shown in the folder that holds it: "/home/a/x.txt" opens "/home/a" and
                // then selects the file.
                const QUrl folder =
                    item.isFolder ? item.url : urlFromLocalPath(parentLocalPath(item.path));
                // Captures copies, because the function may be held until the user answers and
                // then run long after this callback and its list have gone.
                const auto open = [this, item, folder] {
                    BrowserWindowController *shown = BrowserWindowController::showBrowserWindow(
                        newWindowState(m_settings, folder), browserServices());
                    // A window can be without an active pane; then it still opens, with nothing
                    // selected.
                    if (!item.isFolder && shown->activePane())
                        shown->activePane()->selectURLs({urlFromLocalPath(item.path)});
                    return shown;
                };
                if (BrowserWindowController *window = openRequestWindow(open))
                    windows.append(window);
            }
            // At launch the report waits for the first window; later it comes at once.
            m_launch.reportMissingItems();
            reportNotOpened(notOpened);
            // The caller gets the windows that opened at once. Held ones are not among them, so
            // the list may be empty.
            if (opened)
                opened(windows);
            m_launch.handOverEnded();
        });
}

void AppDelegate::revealItemsInBrowser(const QList<QUrl> &items, WindowsOpened opened)
{
    m_launch.handOverBegan();
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [items](const IoExecutor::Token &) { return lookAtHandedOverItems(items, false); },
        [this, opened = std::move(opened)](const QList<HandedOverItem> &found) {
            // Folders in the order their first item came, each with all of its items.
            QList<QByteArray> folders;
            // The hash groups the items and the list beside it keeps the order, which a hash does
            // not. For "/a/x", "/b/y" and "/a/z" this gives two windows: "/a" with x and z
            // selected, then "/b" with y.
            QHash<QByteArray, QSet<QUrl>> selections;
            for (const HandedOverItem &item : found) {
                if (!item.exists) {
                    m_launch.addMissingItem(item.url.isLocalFile() ? displayPath(item.url)
                                                                   : item.url.toDisplayString());
                    continue;
                }
                const QByteArray folder = parentLocalPath(item.path);
                if (!selections.contains(folder))
                    folders.append(folder);
                // Indexing makes an empty set for a new folder, which is why the test for a new
                // one has to come first. An item named twice is selected once.
                selections[folder].insert(urlFromLocalPath(item.path));
            }
            QList<BrowserWindowController *> windows;
            QStringList notOpened;
            for (const QByteArray &folder : std::as_const(folders)) {
                // Here the limit counts folders: a hundred items in one folder need one window,
                // and a folder left out is reported once whatever number of items it has.
                if (windows.size() == maxWindowsPerRequest) {
                    notOpened.append(displayPath(urlFromLocalPath(folder)));
                    continue;
                }
                // The selection is copied into the function for the same reason as in
                // openURLsInBrowser(): it may run after this callback has returned.
                const auto open = [this, folder, selected = selections.value(folder)] {
                    BrowserWindowController *shown = BrowserWindowController::showBrowserWindow(
                        newWindowState(m_settings, urlFromLocalPath(folder)), browserServices());
                    if (shown->activePane())
                        shown->activePane()->selectURLs(selected);
                    return shown;
                };
                if (BrowserWindowController *window = openRequestWindow(open))
                    windows.append(window);
            }
            // At launch the report waits for the first window; later it comes at once.
            m_launch.reportMissingItems();
            reportNotOpened(notOpened);
            if (opened)
                opened(windows);
            m_launch.handOverEnded();
        });
}

// Opens the window now if the budget allows, or keeps the function for later and returns null.
// Callers must therefore take null as not yet, and not as a failure.
BrowserWindowController *
AppDelegate::openRequestWindow(std::function<BrowserWindowController *()> open)
{
    // Held windows come first: a new request does not pass those waiting for the answer.
    if (m_heldWindows.isEmpty() && m_requestWindows.take(1) == 1)
        return open();
    m_heldWindows.append(std::move(open));
    askAboutHeldWindows();
    return nullptr;
}

void AppDelegate::askAboutHeldWindows()
{
    // Counts the windows waiting from all requests so far, not just those of the request that led
    // here.
    const QString text =
        m_heldWindows.size() == 1
            ? tr("Another program asks to open one more window.")
            : tr("Other programs ask to open %1 more windows.").arg(m_heldWindows.size());
    // One question at a time: windows held while it is open raise the number in its text, and its
    // answer covers them too.
    if (m_heldWindowsQuestion) {
        m_heldWindowsQuestion->setText(text);
        return;
    }
    const QList<BrowserFrame *> frames = BrowserFrame::openFrames();
    auto *box = new QMessageBox(frames.isEmpty() ? nullptr : frames.constLast());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    // Modality for a window needs a parent to block; with no browser window open, the box blocks
    // the application instead.
    box->setWindowModality(frames.isEmpty() ? Qt::ApplicationModal : Qt::WindowModal);
    box->setText(text);
    box->setInformativeText(tr("Requests have opened many windows in the last minute; "
                               "each one takes memory."));
    QPushButton *openButton = box->addButton(tr("Open"), QMessageBox::AcceptRole);
    QPushButton *keepClosed = box->addButton(tr("Don\u2019t Open"), QMessageBox::RejectRole);
    // Both the default and the Escape key refuse, so a key pressed by chance as the box appears
    // opens nothing.
    box->setDefaultButton(keepClosed);
    box->setEscapeButton(keepClosed);
    connect(box, &QMessageBox::finished, this, [this, box, openButton] {
        // Takes the whole list and leaves it empty before anything is opened. Refused windows are
        // dropped with it, and the next request finds no queue ahead of it.
        const QList<std::function<BrowserWindowController *()>> held =
            std::exchange(m_heldWindows, {});
        if (box->clickedButton() != openButton)
            return;
        // Windows the user allowed are charged to the budget as well, so the requests that follow
        // feel them.
        m_requestWindows.spend(int(held.size()));
        for (const auto &open : held)
            open();
    });
    m_heldWindowsQuestion = box;
    // Returns at once and leaves the answer to the handler above, so the request that led here is
    // not blocked.
    box->open();
}

Result<void> AppDelegate::registerFileManagerService(QDBusConnection bus)
{
    // Held locally until it is registered. On failure it is destroyed here, the error goes back to
    // the caller, and the member stays as it was.
    auto service = std::make_unique<FileManagerService>();
    if (auto registered = service->registerOn(bus); !registered)
        return registered;
    // The caller's startup ID or activation token lets the window it asked for come to
    // the front where the desktop refuses focus stealing.
    connect(service.get(), &FileManagerService::foldersRequested, this,
            [this](const QList<QUrl> &folders, const QString &startupId) {
                openURLsInBrowser(folders, bringingForward(startupId));
            });
    connect(service.get(), &FileManagerService::itemsRequested, this,
            [this](const QList<QUrl> &items, const QString &startupId) {
                revealItemsInBrowser(items, bringingForward(startupId));
            });
    // One Get Info window per item, as the menu's Get Info opens them, up to the limit.
    connect(service.get(), &FileManagerService::itemPropertiesRequested, this,
            [](const QList<QUrl> &items, const QString &startupId) {
                // Taking at most ten is fine for a shorter list, which comes back whole.
                GetInfoWindow::showGetInfo(items.mid(0, maxWindowsPerRequest));
                // One token brings one window forward, here that of the first item. The item may
                // have no window, or one without a native handle yet, and then nothing is
                // activated.
                if (!items.isEmpty() && isActivationToken(startupId)) {
                    if (GetInfoWindow *window = GetInfoWindow::windowFor(items.first());
                        window && window->windowHandle())
                        activateWithToken(*window->windowHandle(), startupId);
                }
                QStringList notOpened;
                // For ten items or fewer this rest is empty, and the report shows nothing.
                for (const QUrl &item : items.mid(maxWindowsPerRequest))
                    notOpened.append(displayPath(item));
                reportNotOpened(notOpened);
            });
    m_fileManagerService = std::move(service);
    return {};
}

void AppDelegate::handleLaunchArguments(const QStringList &arguments)
{
    // The cases are tested from the emptiest up: a start by the bus with nothing to show, no paths
    // at all, then paths to open and items to reveal. The last two may come together.
    const CommandLineRequest options = CommandLineRequest::fromForwarded(arguments);
    // The bus started a second Vorel for a request this one will get itself.
    if (options.byRequest && options.paths.isEmpty() && options.selected.isEmpty())
        return;
    const QString token = options.activationToken;
    if (options.paths.isEmpty() && options.selected.isEmpty()) {
        if (options.newWindow) {
            BrowserWindowController *window = newWindow();
            if (const WindowsOpened bring = bringingForward(token))
                bring({window});
        } else {
            // A plain second start shows what is already open; a new window comes only when it was
            // asked for or when reopen() finds none to raise.
            reopen(token);
        }
        return;
    }
    // One token brings one window forward: the last one the launch opens.
    if (!options.paths.isEmpty())
        openURLsInBrowser(options.paths,
                          options.selected.isEmpty() ? bringingForward(token) : WindowsOpened());
    if (!options.selected.isEmpty())
        revealItemsInBrowser(options.selected, bringingForward(token));
}

// Gives an empty function when the text is no activation token, so callers that run the result
// themselves have to test it first.
AppDelegate::WindowsOpened AppDelegate::bringingForward(const QString &token)
{
    if (!isActivationToken(token))
        return {};
    // Runs after the worker has answered, so it holds its own copy of the token. The last window
    // opened is the one brought forward; with an empty list the token is left unused.
    return [token](const QList<BrowserWindowController *> &windows) {
        if (windows.isEmpty() || windows.constLast()->frame() == nullptr)
            return;
        BrowserFrame *frame = windows.constLast()->frame();
        // A widget has no native handle before its window is created, and without one there is
        // nothing to activate.
        if (QWindow *handle = frame->windowHandle())
            activateWithToken(*handle, token);
    };
}

void AppDelegate::reopen(const QString &activationToken)
{
    for (BrowserFrame *frame : BrowserFrame::openFrames()) {
        // Takes the first window the user can see. When all are hidden or minimized, the loop
        // finds none and a new window opens below.
        if (frame->isVisible() && !frame->isMinimized()) {
            frame->raise();
            // With a token the desktop is asked through it; without one the ordinary request is
            // made.
            if (frame->windowHandle() && isActivationToken(activationToken))
                activateWithToken(*frame->windowHandle(), activationToken);
            else
                frame->activateWindow();
            return;
        }
    }
    BrowserWindowController *window = newWindow();
    if (const WindowsOpened bring = bringingForward(activationToken))
        bring({window});
}

BrowserWindowController *AppDelegate::newWindow()
{
    return BrowserWindowController::showBrowserWindow(newWindowState(m_settings),
                                                      browserServices());
}

void AppDelegate::confirmTerminate() { m_quit.confirm(); }

void AppDelegate::checkForUpdates()
{
    // A fresh connection for each check the user asks for, used once. It passes false, so this
    // answer is shown even when there is nothing new.
    connect(
        m_updater.get(), &Updater::checkFinished, this,
        [this](const UpdateCheckResult &result) { showUpdateResult(result, false); },
        Qt::SingleShotConnection);
    m_updater->checkForUpdates();
}

void AppDelegate::showUpdateResult(const UpdateCheckResult &result, bool quietUnlessNewer)
{
    using Outcome = UpdateCheckResult::Outcome;
    // An automatic check speaks up for a newer version alone: no feed, up to date and failed all
    // end here in silence.
    if (quietUnlessNewer && result.outcome != Outcome::UpdateAvailable)
        return;
    auto *alert = new QMessageBox(QApplication::activeWindow());
    QMessageBox &box = *alert;
    box.setObjectName(u"updateAlert"_s);
    usePlainText(box); // versions and errors come from the feed's server
    box.setWindowTitle(tr("Check for Updates"));
    // Stays null except when an update is available, and the handler at the end tests that before
    // it compares buttons.
    QPushButton *open = nullptr;
    switch (result.outcome) {
    case Outcome::NoFeed:
        box.setText(tr("Vorel has no update feed set, so it cannot check for updates."));
        box.setInformativeText(
            tr("Updates come with your distribution's packages, or from where you got Vorel. "
               "You are running version %1.")
                .arg(result.currentVersion));
        break;
    case Outcome::UpToDate:
        box.setText(tr("Vorel %1 is the newest version.").arg(result.currentVersion));
        break;
    case Outcome::UpdateAvailable:
        box.setText(tr("Vorel %1 is available.").arg(result.latestVersion));
        box.setInformativeText(tr("You are running version %1. Vorel downloads and installs "
                                  "nothing by itself; the download page opens in your browser.")
                                   .arg(result.currentVersion));
        open = box.addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        break;
    case Outcome::Failed:
        box.setIcon(QMessageBox::Warning);
        box.setText(result.error.message);
        box.setInformativeText(result.error.detail);
        break;
    }
    box.addButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    FocusReturn::show(box);
    // The page address is copied into the handler, since the result is a reference that may be
    // gone by the time the user answers. Closing the box in any other way opens nothing.
    connect(alert, &QDialog::finished, this, [alert, open, page = result.downloadPage] {
        if (open && alert->clickedButton() == open)
            QDesktopServices::openUrl(page);
    });
}

void AppDelegate::showAbout()
{
    // The text is HTML, so the version is escaped: a "<" in it must show as a character and not
    // start a tag.
    auto *box = new QMessageBox(QMessageBox::NoIcon, tr("About Vorel"),
                                tr("<b>Vorel</b> %1<br>A dual-pane file manager.")
                                    .arg(QCoreApplication::applicationVersion().toHtmlEscaped()),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setIconPixmap(QApplication::windowIcon().pixmap(64));
    FocusReturn::show(*box);
}

void AppDelegate::emptyTrash()
{
    // Made on first use and kept as a member, so the command object is still there after this call
    // returns.
    if (!m_emptyTrash)
        m_emptyTrash = std::make_unique<EmptyTrashCommand>();
    m_emptyTrash->run();
}

void AppDelegate::addRecentFolder(const QUrl &folder)
{
    // The qualified name is needed: inside the class a plain call would find this method, not the
    // free function. The two menu builders below do the same.
    Vorel::addRecentFolder(m_settings, folder);
}

void AppDelegate::buildItemsMenu(QMenu &menu,
                                 const QList<FileItem> &items,
                                 const std::optional<SelectionKinds> &kinds,
                                 bool hasTwoPanes)
{
    Vorel::buildItemsMenu(menu, items, kinds, hasTwoPanes);
    // Adopted after the items have been added, so the main menu is handed a complete menu to
    // validate.
    adoptIntoWindowMenu(menu);
}

void AppDelegate::buildBackgroundMenu(QMenu &menu)
{
    Vorel::buildBackgroundMenu(menu);
    adoptIntoWindowMenu(menu);
}

} // namespace Vorel
