#pragma once

#include "app/LaunchSequence.h"
#include "app/QuitSequence.h"
#include "app/RequestWindowBudget.h"
#include "app/ViewerIntegration.h"
#include "browser/BrowserWindowController.h"
#include "browser/MessageBoxAlerts.h"
#include "browser/NeighbourServices.h"
#include "guimodel/CommandTable.h"
#include "remote/RemoteServer.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

namespace Vorel {

class BrowserFrame;
class EmptyTrashCommand;
class FileManagerService;
class FolderSizeCalculator;
class ThumbnailCache;
class ItemActions;
class PasswordKeychain;
class RemoteConnector;
class ServerStore;
class Settings;
class SettingsWindow;
class TransferQueue;
class TransferQueueQuitHook;
class Updater;
struct UpdateCheckResult;

namespace SettingsKey {
// The update check's own keys; neither has a registered default.
inline constexpr QLatin1StringView automaticallyChecksForUpdates{"automaticallyChecksForUpdates"};
inline constexpr QLatin1StringView updateFeedURL{"updateFeedURL"};
} // namespace SettingsKey

// The application as a whole: start-up, reopen, files handed over, quit, New Window
// and the commands no window answers. Lives on the main thread for the whole process.
// Sets up the application before its first window: its style, our PNG reader ahead of
// Qt's image format plugins (which Qt would otherwise load, every one, for the first
// file icon) and a fallback theme for file-type icons. The program and the benchmarks
// that measure its windows both call it, so that they measure the same windows.
void setUpApplicationLook();

class AppDelegate final : public QObject, public ShellServices
{
    Q_OBJECT
public:
    explicit AppDelegate(Settings &settings, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Launch step 1: defaults registered, every new window gets the main menu.
    void willFinishLaunching();
    // Launch step 2: icon style, update check; the first window a turn later, unless
    // windows for handed-over files took its place.
    void finishLaunching();
    // Opens the saved window (or one on the new-window folder) when no browser window
    // is open.
    void restoreInitialWindow();
    using WindowsOpened = std::function<void(const QList<BrowserWindowController *> &)>;
    // A folder opens on itself, a file on its folder with the file selected; a path
    // that does not exist is skipped. One window for each, up to ten; an alert names
    // the rest. The paths are looked at off
    // the main thread (a mount may not answer), so the windows open a little later;
    // `opened` then gets them.
    void openURLsInBrowser(const QList<QUrl> &urls, WindowsOpened opened = {});
    // One window per folder holding some of `items`, with those items selected, up to
    // ten as above; an item that does not exist is named in one alert, as above.
    // Looked at off the main thread, as above.
    void revealItemsInBrowser(const QList<QUrl> &items, WindowsOpened opened = {});
    // Answers org.freedesktop.FileManager1 on `bus`, so that other programs' "show in
    // folder" opens windows here. Fails when another file manager keeps the name.
    Result<void> registerFileManagerService(QDBusConnection bus);
    // A later launch's arguments (CommandLineRequest::forwarded()): paths opened as above,
    // items revealed, a new window, or a reopen when there is nothing.
    void handleLaunchArguments(const QStringList &arguments);
    // Started by the session bus for another program's request: the saved windows are not
    // restored, and Vorel quits after a while if the request opened none.
    void setStartedByRequest(bool byRequest) { m_launch.setStartedByRequest(byRequest); }
    // Brings the frontmost window forward, or with no visible window opens one on the
    // new-window folder; `activationToken` is the launcher's (see WindowActivation).
    void reopen(const QString &activationToken = QString());
    BrowserWindowController *newWindow();
    // Asks what has to be asked, then emits `terminationApproved`.
    void confirmTerminate();

    BrowserServices browserServices();
    // A saved server chosen in the sidebar: connects at once, or opens the connect
    // window on it when its secret is not in the keyring.
    void connectToSavedServer(const RemoteServer &server);
    // The connect window, fresh, for the draft (an address typed into Connect to
    // Server) or for a new SFTP server.
    void showConnectWindow(const std::optional<RemoteServer> &draft = std::nullopt);
    RemoteConnector &remoteConnector() { return *m_connector; }
    Updater &updater() { return *m_updater; }
    void checkForUpdates();
    // Asks for a server address and connects to it (Connect to Server…).
    void promptConnectToServer();
    // Opens the desktop's network shares in the active window; beeps without one.
    void openNetwork();
    // The one settings window, made on first use and kept; closing only hides it.
    void showSettings();
    SettingsWindow *settingsWindow() const { return m_settingsWindow.get(); }
    void setTransferQuitHook(TransferQuitHook *hook) { m_quit.setTransferQuitHook(hook); }
    // The one queue of copies and moves; quitting asks it first.
    TransferQueue &transferQueue() { return *m_transferQueue; }
    // The saved servers and their keyring secrets, one of each for the whole
    // application: the sidebar and the connect dialog reload on `ServerStore::changed`.
    ServerStore &serverStore() { return *m_serverStore; }
    PasswordKeychain &passwordKeychain() { return *m_passwordKeychain; }
    // The shared thumbnails and folder sizes every window uses.
    ThumbnailCache &thumbnails() { return *m_thumbnails; }
    FolderSizeCalculator &folderSizes() { return *m_folderSizes; }

    // The commands no window answers, last in every window's chain.
    const CommandTable &commands() const { return m_commands; }

    // ShellServices
    void addRecentFolder(const QUrl &folder) override;
    void buildItemsMenu(QMenu &menu,
                        const QList<FileItem> &items,
                        const std::optional<SelectionKinds> &kinds,
                        bool hasTwoPanes) override;
    void buildBackgroundMenu(QMenu &menu) override;

Q_SIGNALS:
    // Quitting may go ahead: the entry point ends the event loop.
    void terminationApproved();
    // The launch's first window has painted: what a start defers may run now.
    void firstWindowShown();

protected:
    // The first window on screen: the application's icon and `firstWindowShown`.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What brings the last of the windows a request opened to the front with the
    // request's activation token; nothing without one (the window asked to activate
    // itself as it opened).
    static WindowsOpened bringingForward(const QString &token);
    void installMenu(BrowserFrame &frame);
    // Asks, off the main thread, whether Vorel is the folder handler; kept when answered.
    void readIsDefaultFileViewer();
    void installViewerMenu(ViewerWindowController &window);
    void showUpdateResult(const UpdateCheckResult &result, bool quietUnlessNewer);
    void emptyTrash();
    void showAbout();
    // Opens a window a request asked for, or holds it for the one question asked once
    // requests have opened their share of windows.
    BrowserWindowController *openRequestWindow(std::function<BrowserWindowController *()> open);
    void askAboutHeldWindows();

    Settings &m_settings;
    // The application's menu commands.
    CommandTable m_commands;
    std::unique_ptr<Updater> m_updater;
    BasicFileOperations m_fileOperations;
    MessageBoxItemActionAlerts m_itemAlerts;
    std::unique_ptr<ItemActions> m_itemActions;
    std::unique_ptr<FileManagerService> m_fileManagerService;
    // Whether Vorel is the folder handler for other programs: read once, then kept
    // with each change made here (validation runs on every selection change).
    std::optional<bool> m_isDefaultFileViewer;
    bool m_isReadingDefaultFileViewer = false;
    // The application's icon waits for the first window on screen (finishLaunching()).
    bool m_isAppIconPending = false;
    WindowViewerServices m_viewer;
    std::unique_ptr<BrowserFolderRevealer> m_folderRevealer;
    std::unique_ptr<ThumbnailCache> m_thumbnails;
    std::unique_ptr<FolderSizeCalculator> m_folderSizes;
    std::unique_ptr<TransferQueue> m_transferQueue;
    std::unique_ptr<TransferQueueQuitHook> m_transferQuitHook;
    std::unique_ptr<ServerStore> m_serverStore;
    std::unique_ptr<PasswordKeychain> m_passwordKeychain;
    std::unique_ptr<RemoteConnector> m_connector;
    std::unique_ptr<EmptyTrashCommand> m_emptyTrash;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    LaunchSequence m_launch;
    QuitSequence m_quit;
    RequestWindowBudget m_requestWindows;
    QList<std::function<BrowserWindowController *()>> m_heldWindows;
    QPointer<QMessageBox> m_heldWindowsQuestion;
};

} // namespace Vorel
