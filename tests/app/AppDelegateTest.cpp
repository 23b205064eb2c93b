/*
 * Drives the application in-process: a test starts a delegate in a temporary home, sends it key
 * and mouse events, launch arguments or D-Bus calls, and then checks windows, panes, selections,
 * alerts and files on disk. A run has a fixed order: init() makes the home, launch() builds
 * settings and then the delegate and opens the first windows, and cleanup() takes them down in
 * reverse. Much of the work finishes in later turns of the event loop, so many checks poll with a
 * timeout before the next step relies on them. The open windows, the clipboard and the named bus
 * connections belong to the whole process, so a test that leaves one of them behind would affect
 * the next. The free helpers between the tests turn widgets into sorted names or texts, which
 * keeps the comparisons independent of selection order.
 */
#include "app/AppDelegate.h"

#include "app/CommandLineRequest.h"
#include "app/MainMenu.h"
#include "app/SidebarModel.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserToolbar.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneFooterView.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/PathBar.h"
#include "browser/TrashView.h"
#include "connect/ConnectWindowController.h"
#include "connect/RemoteConnector.h"
#include "guimodel/ThumbnailCache.h"
#include "info/GetInfoWindow.h"
#include "model/Favorites.h"
#include "model/Settings.h"
#include "model/WindowState.h"
#include "operations/TransferQueue.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"
#include "remote/ServerStore.h"
#include "support/IsolatedHome.h"
#include "support/PaneLoading.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "viewerui/ViewerWindowController.h"
#include "views/FileContentView.h"
#include "views/FileOutlineView.h"
#include "views/ListColumn.h"
#include "views/ListViewController.h"
#include "widgets/TextPrompt.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;
using Vorel::Test::waitForLoad;

namespace {

// The frame's menu items come right after its first paint.
bool waitForMenuItems(const BrowserFrame &frame)
{
    // The menu bar may carry no MainMenu, which counts as a failure at once rather than after a
    // wait.
    MainMenu *menu = MainMenu::of(*frame.menuBar());
    if (!menu)
        return false;
    // The spy is connected before hasItems() is asked, so items built at any later moment are
    // noticed. If they are already there the wait is skipped; otherwise it lasts for QSignalSpy's
    // default of five seconds and its result becomes the answer.
    QSignalSpy built(menu, &MainMenu::itemsBuilt);
    return menu->hasItems() || built.wait();
}

// A queue that says it is busy and stops when told, after a turn of the event loop, as
// the engine does once its staging is rolled back.
class BusyTransfers final : public TransferQuitHook
{
public:
    bool hasUnfinishedTransfers() const override { return busy; }
    void cancelAllTransfers(std::function<void()> stopped) override
    {
        // Counted when the order is given, not when the stop is complete, so a test can tell the
        // two moments apart.
        ++cancelled;
        // The timer fires in a later turn, when the parameter is gone, so `stopped` is captured by
        // value. `this` is captured as a pointer, so the object has to outlive that turn. `busy`
        // is cleared before the callback runs, so code reached through `stopped` already finds no
        // unfinished transfers.
        QTimer::singleShot(0, [this, stopped] {
            busy = false;
            stopped();
        });
    }
    // Stays true across a cancelled quit, so the same object can make the delegate ask again; only
    // a cancelled transfer run clears it.
    bool busy = true;
    int cancelled = 0;
};

// The folder of one pane as text, counted from 0, so the default is the first pane. `at()`
// requires that the pane exists. Tests on names that are not UTF-8 compare localPathBytes() or
// URLs instead, because two such names can give the same text here.
QString path(const BrowserWindowController *window, int pane = 0)
{
    return window->panes()->allPanes().at(pane)->location().toLocalFile();
}

// Clicks the button `button` (its text without the mnemonic mark) of the alert named
// `alertName` once it is the modal window; false when it never shows.
bool answerAlert(const QString &alertName, const QString &button)
{
    // Assigned inside the polling lambda and used after it, so it has to live outside. It is
    // meaningful only when `shown` is true.
    QMessageBox *box = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // qobject_cast gives null both for no modal widget and for one that is not a message
            // box, so the poll simply goes on. Comparing the object name keeps the click from
            // landing on a different alert that happens to be up.
            box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->objectName() == alertName;
        },
        5000);
    if (!shown)
        return false;
    // text() returns a copy, so removing the mark leaves the button itself untouched: "&Quit" is
    // compared as "Quit". When no label matches, the alert stays open and the result is false.
    for (QAbstractButton *each : box->buttons()) {
        if (each->text().remove(u'&') == button) {
            // click() runs the connected slots before it returns, so callers can check direct
            // effects, such as the count of cancelled transfers, right after this function.
            each->click();
            return true;
        }
    }
    return false;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with init() before and cleanup()
// after each test and, for a test with a `_data` slot, around each of its rows. So every row
// starts from an empty home with no delegate.
class AppDelegateTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startupWithoutSavedState();
    void startupWithVanishedSecondFolder();
    void filesOnTheCommandLine_data();
    void filesOnTheCommandLine();
    void layoutRestoredAfterRestart();
    void menuNewWindowAndReopen();
    void quitAsksWhileTransfersRun();
    void quitStopsTheTransferQueue();
    void transferMenuItems();
    void revealedItemsOpenTheirFolders();
    void itemPropertiesFromOtherProgramsOpenGetInfo();
    void launchFolderSelectsItsFirstRow_data();
    void launchFolderSelectsItsFirstRow();
    void firstKeyInAFreshListGoesWhereItSays_data();
    void firstKeyInAFreshListGoesWhereItSays();
    void listViewShowsThumbnails();
    void revealSelectsTheExactEntry();
    void revealInAFolderAnotherWindowShows_data();
    void revealInAFolderAnotherWindowShows();
    void busRequestsKeepTheNamesBytes();
    void lookAlikeFoldersAreTwoFolders();
    void commandRightAfterARenameActsOnTheRenamedItem_data();
    void commandRightAfterARenameActsOnTheRenamedItem();
    void missingLaunchItemsReportedOnce();
    void requestsOfOtherProgramsAreBounded();
    void requestsAreBoundedOverTime_data();
    void requestsAreBoundedOverTime();
    void linuxKeys_data();
    void linuxKeys();
    void mouseSideButtonsGoBackAndForward();
    void viewerShowInFilesSelectsOnceListed();
    void windowMenuListsOpenWindows();
    void connectWindowFromMenuSidebarAndAddress();
    void navigatingEndsSearchWhole_data();
    void navigatingEndsSearchWhole();

    void goToFolderHandsTheKeysToTheList_data();
    void goToFolderHandsTheKeysToTheList();
    void deleteInTheTrashAsksToDeleteImmediately();
    void deleteSelectsTheNextRow_data();
    void deleteSelectsTheNextRow();
    void undoInTheDuplicatesNameEditorUndoesTheDuplicate();
    void undoOfDuplicateChoosesTheOriginal();
    void renameMultipleKeepsTheItemsSelected();
    void keysReachEveryPartOfTheWindow_data();
    void keysReachEveryPartOfTheWindow();
    void f10OpensTheMenuBar();

private:
    // A failed check inside this helper returns from the helper only, and the calling test
    // continues. That is why launchActiveWindow() looks at the window list again before it uses
    // it.
    void launch(const QList<QUrl> &urls = {});
    // Launches on `folder` and brings its window to the front, listed and with its menus;
    // null when it does not get there.
    BrowserWindowController *launchActiveWindow(const QString &folder);
    // Ends the run but keeps the home, so a following launch() reads what the previous run stored.
    void restart();
    // Reveals `items` as a FileManager1 call does; the windows opened, once they are.
    std::optional<QList<BrowserWindowController *>> reveal(const QList<QUrl> &items);

    // The order of these three matters: members are destroyed from the last to the first, so even
    // without cleanup() the delegate goes before the settings it was built on, and both go before
    // the home.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
};

// Gives the coming test a home of its own. The folder returned by home() is created here because a
// launch without arguments or saved state opens its window there.
void AppDelegateTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(m_home->home()));
}

// Takes the run down from the top: delegate, settings, home. Tests that have already reset the
// delegate themselves pass through here unharmed, since resetting an empty unique_ptr does
// nothing.
void AppDelegateTest::cleanup()
{
    m_delegate.reset(); // closes its windows
    m_settings.reset();
    // A window still listed here outlived its delegate and would be counted by the next test, many
    // of which compare the number of open windows. It is checked before the home is removed, so no
    // window stands on a folder that is gone.
    QVERIFY(BrowserWindowController::openBrowserWindows().isEmpty());
    m_home.reset();
}

// Starts a run the way a process start does: prepare, hand over the URLs, then finish. An empty
// list leaves the choice of window to the saved state or the defaults. The settings must exist
// first because the delegate is constructed on them; for a second run in one test, call restart()
// before, or assigning new settings would destroy the old ones under a living delegate.
void AppDelegateTest::launch(const QList<QUrl> &urls)
{
    m_settings = std::make_unique<Settings>();
    m_delegate = std::make_unique<AppDelegate>(*m_settings);
    m_delegate->willFinishLaunching();
    m_delegate->openURLsInBrowser(urls);
    m_delegate->finishLaunching();
    // Windows may come up some turns after finishLaunching(), so the helper returns once at least
    // one is open. It does not wait for more: a test that expects two windows checks that itself.
    QTRY_VERIFY_WITH_TIMEOUT(!BrowserWindowController::openBrowserWindows().isEmpty(), 10000);
}

// The starting point for tests that type into the window. A null result means some stage timed
// out, and callers verify the pointer before going on.
BrowserWindowController *AppDelegateTest::launchActiveWindow(const QString &folder)
{
    launch({QUrl::fromLocalFile(folder)});
    if (BrowserWindowController::openBrowserWindows().isEmpty())
        return nullptr;
    // The list ends with the window opened last, which is the one launched for `folder`.
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().constLast();
    BrowserFrame *frame = window->frame();
    // Loading and menus come before activation. Shortcuts are menu actions, so a key sent before
    // the items are built would find nothing to trigger.
    if (!waitForLoad(window->activePane()) || !waitForMenuItems(*frame))
        return nullptr;
    frame->activateWindow();
    // Key events sent to a window handle go to the focus widget, which needs the window to be the
    // active one; without this wait the first key could be lost.
    return QTest::qWaitForWindowActive(frame) ? window : nullptr;
}

std::optional<QList<BrowserWindowController *>> AppDelegateTest::reveal(const QList<QUrl> &items)
{
    // The optional separates "no answer yet" from "answered with no windows": a request whose
    // items are all missing could give an empty list, while nullopt means the callback never came
    // in ten seconds.
    std::optional<QList<BrowserWindowController *>> opened;
    m_delegate->revealItemsInBrowser(
        items, [&opened](const QList<BrowserWindowController *> &windows) { opened = windows; });
    if (!QTest::qWaitFor([&opened] { return opened.has_value(); }, 10000))
        return std::nullopt;
    return opened;
}

void AppDelegateTest::restart()
{
    // Same order as in cleanup(), for the same reason, but the home stays. The check that follows
    // makes sure the windows counted after the next launch() belong to that launch.
    m_delegate.reset();
    m_settings.reset();
    QVERIFY(BrowserWindowController::openBrowserWindows().isEmpty());
}

// A new home holds no stored window state, so everything checked here is a default: one window on
// the home folder with one pane in list view, and both sidebar and preview showing.
void AppDelegateTest::startupWithoutSavedState()
{
    launch();
    const auto windows = BrowserWindowController::openBrowserWindows();
    QCOMPARE(windows.size(), 1);
    BrowserWindowController *window = windows.first();
    QCOMPARE(path(window), m_home->home());
    QCOMPARE(window->panes()->allPanes().size(), 1);
    QCOMPARE(window->activePane()->viewMode(), ViewMode::List);
    QVERIFY(window->showsSidebar());
    QVERIFY(window->showsPreview());
    // Each window carries the main menu.
    QVERIFY(window->frame()->menuBar()->actions().size() >= 7);
    QVERIFY(waitForLoad(window->activePane()));
    // The application's icon follows the first window onto the screen.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::windowIcon().isNull(), 10000);
}

// The saved state names two folders but only the first is created. The window must still come up
// with the rest of its layout, gallery view and hidden preview, and drop just the pane whose
// folder is gone.
void AppDelegateTest::startupWithVanishedSecondFolder()
{
    const QString first = m_home->filePath(u"first"_s);
    const QString second = m_home->filePath(u"second"_s);
    QVERIFY(QDir().mkpath(first));
    {
        // The block ends this Settings object before launch() makes another on the same store, so
        // the two never exist together and the state is written by the time it is read.
        Settings settings;
        // Folders are stored as encoded bytes, not as text, which keeps names that are not valid
        // UTF-8 intact.
        saveWindowState(settings, WindowState{QFile::encodeName(first), QFile::encodeName(second),
                                              u"gallery"_s, false, true});
    }
    launch();
    const auto windows = BrowserWindowController::openBrowserWindows();
    QCOMPARE(windows.size(), 1);
    // Whether the second folder exists is looked at in the background.
    QTRY_COMPARE_WITH_TIMEOUT(windows.first()->panes()->allPanes().size(), 1, 10000);
    QCOMPARE(path(windows.first()), first);
    QCOMPARE(windows.first()->activePane()->viewMode(), ViewMode::Gallery);
    QVERIFY(!windows.first()->showsPreview());
}

void AppDelegateTest::filesOnTheCommandLine_data()
{
    // The arguments are paths below the home folder; `windowFolders` lists the expected windows in
    // opening order, with an empty string standing for the home folder itself.
    QTest::addColumn<QStringList>("arguments"); // relative to a test folder
    QTest::addColumn<QStringList>("windowFolders");
    QTest::addColumn<QString>("selected"); // in the only window, empty for none
    QTest::newRow("folder opens on itself")
        << QStringList{u"docs"_s} << QStringList{u"docs"_s} << QString();
    QTest::newRow("file opens its folder, selected")
        << QStringList{u"docs/report.txt"_s} << QStringList{u"docs"_s} << u"report.txt"_s;
    QTest::newRow("two folders, two windows")
        << QStringList{u"docs"_s, u"music"_s} << QStringList{u"docs"_s, u"music"_s} << QString();
    QTest::newRow("missing path skipped")
        << QStringList{u"nowhere"_s, u"music"_s} << QStringList{u"music"_s} << QString();
    // Nothing opened: the saved window (here: the home folder) comes instead.
    QTest::newRow("only a missing path")
        << QStringList{u"nowhere"_s} << QStringList{u""_s} << QString();
}

void AppDelegateTest::filesOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, windowFolders);
    QFETCH(QString, selected);
    const QDir base(m_home->home());
    QVERIFY(Test::writeFile(base.filePath(u"docs/report.txt"_s), "x"));
    QVERIFY(Test::writeFile(base.filePath(u"docs/other.txt"_s), "y"));
    QVERIFY(base.mkpath(u"music"_s));
    QList<QUrl> urls;
    // A missing path is turned into a URL like any other; finding out that nothing is there is
    // left to the delegate.
    for (const QString &argument : arguments)
        urls.append(QUrl::fromLocalFile(base.filePath(argument)));

    launch(urls);
    Test::watchNothingHappens(50); // the restore step runs a turn later and must not add a window
    const auto windows = BrowserWindowController::openBrowserWindows();
    QStringList folders;
    // relativeFilePath() gives "." for the home folder, which becomes the empty string used in the
    // rows; "docs" stays "docs". The replacement removes each dot in the path, so a row can only
    // name folders without one.
    for (const BrowserWindowController *window : windows)
        folders.append(QDir(m_home->home()).relativeFilePath(path(window)).replace(u"."_s, u""_s));
    QCOMPARE(folders, windowFolders);
    if (selected.isEmpty())
        return;
    PaneViewController *pane = windows.first()->activePane();
    QVERIFY(waitForLoad(pane));
    // The selection follows the listing, so the count is polled first; only then is it certain
    // that first() has an item to return.
    QTRY_COMPARE_WITH_TIMEOUT(pane->content()->selectedItems().size(), 1, 10000);
    QCOMPARE(pane->content()->selectedItems().first().name, selected);
}

// Builds a layout that differs from the defaults in three ways (second pane, gallery view, no
// sidebar), closes the window, and expects a new run in the same home to show it again. The
// preview is left alone and has to come back showing.
void AppDelegateTest::layoutRestoredAfterRestart()
{
    const QString left = m_home->filePath(u"left"_s);
    const QString right = m_home->filePath(u"right"_s);
    QVERIFY(QDir().mkpath(left));
    QVERIFY(QDir().mkpath(right));
    launch({QUrl::fromLocalFile(left)});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().first();
    // Has to come before secondary() is used: with a single pane that is null.
    window->perform(u"toggleDualPane"_s, {});
    window->panes()->secondary()->navigateTo(QUrl::fromLocalFile(right));
    window->perform(u"setGalleryView"_s, {});
    window->perform(u"toggleSidebar"_s, {});
    QVERIFY(!window->showsSidebar());
    window->frame()->close();
    // The window leaves the list some turns after close(). restart() checks for an empty list
    // without waiting, so the wait happens here.
    QTRY_VERIFY(BrowserWindowController::openBrowserWindows().isEmpty());

    restart();
    launch();
    const auto windows = BrowserWindowController::openBrowserWindows();
    QCOMPARE(windows.size(), 1);
    BrowserWindowController *restored = windows.first();
    QCOMPARE(restored->panes()->allPanes().size(), 2);
    QCOMPARE(path(restored, 0), left);
    QCOMPARE(path(restored, 1), right);
    QCOMPARE(restored->activePane()->viewMode(), ViewMode::Gallery);
    QVERIFY(!restored->showsSidebar());
    QVERIFY(restored->showsPreview());
}

// Covers two things about windows and the life of the application: New Window opens a frame of its
// own, and closing the last frame does not quit, so a later launch has a running delegate to
// reopen a window.
void AppDelegateTest::menuNewWindowAndReopen()
{
    launch();
    BrowserFrame *frame = BrowserWindowController::openBrowserWindows().first()->frame();
    QVERIFY(waitForMenuItems(*frame));
    // The action is looked up by object name, and findChild() gives null until the menu items are
    // built, hence the wait above.
    frame->findChild<QAction *>(u"newWindow"_s)->trigger();
    QCOMPARE(BrowserFrame::openFrames().size(), 2); // a separate window, not a tab
    for (BrowserFrame *each : BrowserFrame::openFrames())
        each->close();
    QTRY_VERIFY(BrowserFrame::openFrames().isEmpty());
    QVERIFY(!QApplication::quitOnLastWindowClosed()); // the application keeps running

    // A second launch with no arguments while no window is open.
    m_delegate->handleLaunchArguments({});
    // Compared without polling: the window has to be open by the time handleLaunchArguments()
    // returns.
    QCOMPARE(BrowserWindowController::openBrowserWindows().size(), 1);
    QCOMPARE(path(BrowserWindowController::openBrowserWindows().first()), m_home->home());
}

void AppDelegateTest::quitAsksWhileTransfersRun()
{
    launch();
    QSignalSpy approved(m_delegate.get(), &AppDelegate::terminationApproved);
    m_delegate->confirmTerminate();
    QCOMPARE(approved.size(), 1); // nothing to ask

    BusyTransfers transfers;
    m_delegate->setTransferQuitHook(&transfers);
    m_delegate->confirmTerminate();
    // Asked again while the question is up, it is not asked twice.
    m_delegate->confirmTerminate();
    QVERIFY(answerAlert(u"transfersRunningAlert"_s, u"Cancel"_s));
    // If the second request had put up a question of its own, a modal alert would still be there
    // after Cancel and this would time out.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(approved.size(), 1);
    QCOMPARE(transfers.cancelled, 0);

    m_delegate->confirmTerminate();
    QVERIFY(answerAlert(u"transfersRunningAlert"_s, u"Quit"_s));
    QCOMPARE(transfers.cancelled, 1);
    // Only once the transfers have stopped.
    QCOMPARE(approved.size(), 1);
    // wait() looks for a new emission from now on, which is right here because the count was just
    // seen to be unchanged. The stop is reported from a zero timer, so it cannot have come before
    // the event loop runs again.
    QVERIFY(approved.wait(5000));
    QVERIFY(!transfers.busy);
    // `transfers` is a local and dies at the end of this test, while the delegate lives on until
    // cleanup(). The hook has to be taken back before that.
    m_delegate->setTransferQuitHook(nullptr);
}

// The same quit as above, but with the delegate's real queue and real copies. The order of events
// is: submit three copies, ask to quit, confirm, and then wait for the queue to wind down.
void AppDelegateTest::quitStopsTheTransferQueue()
{
    launch();
    const QString source = m_home->filePath(u"home/big.bin"_s);
    const QString destination = m_home->filePath(u"home/Backups"_s);
    QVERIFY(QDir().mkpath(destination));
    // 64 << 20 is 67108864 bytes, or 64 MiB, so the three copies amount to 192 MiB. The size
    // matters: had the copies finished before confirmTerminate(), no question would be asked and
    // answerAlert() would fail.
    QVERIFY(Test::writeFile(source, QByteArray(64 << 20, 'x')));
    TransferQueue &queue = m_delegate->transferQueue();
    for (const QString &name : {u"copy-1.bin"_s, u"copy-2.bin"_s, u"copy-3.bin"_s}) {
        // Each copy is a plan of its own with a single step, so the queue holds several transfers,
        // not one with three files, when it is told to stop.
        TransferPlan plan;
        plan.destinationFolder = QUrl::fromLocalFile(destination);
        plan.steps.append({QUrl::fromLocalFile(source),
                           QUrl::fromLocalFile(QDir(destination).filePath(name)), std::nullopt});
        queue.submitTransfer(plan);
    }
    QSignalSpy approved(m_delegate.get(), &AppDelegate::terminationApproved);
    m_delegate->confirmTerminate();
    QVERIFY(answerAlert(u"transfersRunningAlert"_s, u"Quit"_s));
    // The count is looked at first because wait() sees only emissions that come after it starts;
    // an approval that arrived earlier would otherwise cost the full twenty seconds and fail.
    QVERIFY(approved.size() == 1 || approved.wait(20000));
    // Exit is approved only with the queue empty and no staged copy left behind.
    QVERIFY(queue.isEmpty());
    // Hidden entries are listed too, so a staged copy whose name begins with a dot would also be
    // found.
    for (const QString &name :
         QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY2(!name.contains(u".partial-"_s), qPrintable(name));
}

// Launching on a file opens its folder, and the file is then selected in the left of two panes. In
// that state the commands between panes and the clipboard commands all have something to act on.
void AppDelegateTest::transferMenuItems()
{
    const QString folder = m_home->filePath(u"home/Projects"_s);
    QVERIFY(Test::writeFile(QDir(folder).filePath(u"notes.txt"_s), "text"));
    launch({QUrl::fromLocalFile(QDir(folder).filePath(u"notes.txt"_s))});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().constLast();
    QVERIFY(waitForLoad(window->activePane()));
    window->perform(u"toggleDualPane"_s, {});
    // Opening the second pane can move the active pane away from the one that lists the file, so
    // the primary is made active explicitly before the selection is set.
    window->setActivePane(*window->panes()->primary());
    window->activePane()->selectURLs({QUrl::fromLocalFile(QDir(folder).filePath(u"notes.txt"_s))});
    MainMenu *menu = MainMenu::of(*window->frame()->menuBar());
    QVERIFY(menu);
    // Enabled states are worked out on request, not on each change of selection, so the menu is
    // told to do so now; without it the loop would read the state from before.
    menu->updateActions();
    for (const QString &name : {u"copyToOtherPane"_s, u"moveToOtherPane"_s, u"swapPanes"_s,
                                u"mirrorInOtherPane"_s, u"copy"_s, u"cut"_s})
        QVERIFY2(menu->action(name)->isEnabled(), qPrintable(name));
    QCOMPARE(menu->action(u"copyToOtherPane"_s)->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(menu->action(u"moveToOtherPane"_s)->shortcut(), QKeySequence(Qt::Key_F6));
}

// Four items in three folders are revealed, one of the folders missing. Items of the same folder
// share a window, so two windows are expected: x.txt and y.txt in the first, z.txt in the second.
void AppDelegateTest::revealedItemsOpenTheirFolders()
{
    const QString first = m_home->filePath(u"home/first"_s);
    const QString second = m_home->filePath(u"home/second"_s);
    // "other" is never asked for. It is there so that a window selecting everything in the folder
    // would be noticed.
    for (const QString &path :
         {first + u"/x.txt"_s, first + u"/y.txt"_s, first + u"/other"_s, second + u"/z.txt"_s})
        QVERIFY(Test::writeFile(path, "x"));
    launch();
    const qsizetype before = BrowserWindowController::openBrowserWindows().size();
    // What a FileManager1 ShowItems call hands over: one window per folder, each with
    // its items selected; a missing item opens nothing.
    const std::optional<QList<BrowserWindowController *>> revealed =
        reveal({QUrl::fromLocalFile(first + u"/x.txt"_s), QUrl::fromLocalFile(second + u"/z.txt"_s),
                QUrl::fromLocalFile(first + u"/y.txt"_s),
                QUrl::fromLocalFile(m_home->filePath(u"home/gone/w.txt"_s))});
    QVERIFY(revealed);
    const QList<BrowserWindowController *> opened = *revealed;
    QCOMPARE(opened.size(), 2);
    QCOMPARE(BrowserWindowController::openBrowserWindows().size(), before + 2);
    const auto selectedNames = [](BrowserWindowController *window) {
        QStringList names;
        for (const FileItem &item : window->activeSelectedItems())
            names.append(item.name);
        names.sort();
        return names;
    };
    // The windows come in the order in which their folders are first mentioned, although y.txt is
    // named after the second folder's item.
    QCOMPARE(opened[0]->activePane()->location(), QUrl::fromLocalFile(first));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(opened[0]), (QStringList{u"x.txt"_s, u"y.txt"_s}),
                              10000);
    QCOMPARE(opened[1]->activePane()->location(), QUrl::fromLocalFile(second));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(opened[1]), QStringList{u"z.txt"_s}, 10000);
}

// What another program's FileManager1 ShowItemProperties call asks for, over a bus of
// the test's own: one Get Info window per item.
void AppDelegateTest::itemPropertiesFromOtherProgramsOpenGetInfo()
{
    // The service and its caller meet on a private bus, so neither the desktop's own file manager
    // nor a Vorel already running can answer. Where no bus can be started, the test is skipped
    // with the reason.
    Test::PrivateBus bus;
    if (bus.address().isEmpty())
        QSKIP(qPrintable(bus.failure()));
    const QString a = m_home->filePath(u"home/a.txt"_s);
    const QString b = m_home->filePath(u"home/folder"_s);
    QVERIFY(Test::writeFile(a, "a"));
    QVERIFY(QDir().mkpath(b));
    launch();
    // Connections are registered in the process under these names, so they must be closed by the
    // same names at the end; otherwise the next test would get the old connection back.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), u"vorel-service"_s);
    const auto registered = m_delegate->registerFileManagerService(service);
    // error() may only be read when the registration failed, and the message argument is evaluated
    // either way, hence the condition inside it.
    QVERIFY2(registered, qPrintable(registered ? QString() : registered.error().message));
    const qsizetype browsers = BrowserWindowController::openBrowserWindows().size();

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"client"_s);
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, u"ShowItemProperties"_s);
    call << QStringList{QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(b).toString()}
         << u"startup-42"_s;
    // Sent without blocking: service and client share this thread, so a blocking call would stop
    // the very event loop that has to answer it.
    client.asyncCall(call);
    QTRY_COMPARE_WITH_TIMEOUT(GetInfoWindow::openWindows().size(), 2, 20000);
    QVERIFY(GetInfoWindow::windowFor(QUrl::fromLocalFile(a)));
    QVERIFY(GetInfoWindow::windowFor(QUrl::fromLocalFile(b)));
    // Only the windows asked for: no browser window reveals the items.
    QCOMPARE(BrowserWindowController::openBrowserWindows().size(), browsers);
    m_delegate.reset();
    QDBusConnection::disconnectFromBus(u"client"_s);
    QDBusConnection::disconnectFromBus(u"vorel-service"_s);
}

// Rows with a cursor start from a current row that is not selected. In a folder with one file,
// each key has to end on that file, with or without such a cursor.
void AppDelegateTest::launchFolderSelectsItsFirstRow_data()
{
    QTest::addColumn<int>("key");        // 0: none, the window only takes focus
    QTest::addColumn<bool>("hasCursor"); // a cursor row without a selection before the key
    QTest::newRow("focus") << 0 << false;
    QTest::newRow("Home") << int(Qt::Key_Home) << false;
    QTest::newRow("Down") << int(Qt::Key_Down) << false;
    QTest::newRow("Up") << int(Qt::Key_Up) << false;
    QTest::newRow("Down from a cursor row") << int(Qt::Key_Down) << true;
    QTest::newRow("Home from a cursor row") << int(Qt::Key_Home) << true;
}

// Checks the state between "window shown" and "first key": focus alone must select nothing. The
// key then has to select the single row, and Delete has to work on that selection without any
// further help.
void AppDelegateTest::launchFolderSelectsItsFirstRow()
{
    QFETCH(int, key);
    QFETCH(bool, hasCursor);
    const QString folder = m_home->filePath(u"one"_s);
    const QString only = QDir(folder).filePath(u"only.txt"_s);
    QVERIFY(Test::writeFile(only, "x"));
    launch({QUrl::fromLocalFile(folder)});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().first();
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    // The pane can count as loaded before its view has rows, so the row itself is awaited;
    // index(0, 0) below would otherwise be invalid.
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), qsizetype(1), 10000);
    QVERIFY(QTest::qWaitForWindowActive(window->frame()));
    auto *outline = qobject_cast<FileOutlineView *>(pane->content()->focusView());
    QVERIFY(outline);
    // The window comes up after the rows, as a window manager activates it.
    outline->clearFocus();
    outline->setFocus(Qt::ActiveWindowFocusReason);
    QTRY_VERIFY(outline->hasFocus());
    const QModelIndex first = outline->model()->index(0, 0);
    // Focus alone chooses nothing, and leaves no cursor row for Down to start below.
    QVERIFY(pane->content()->selectedItems().isEmpty());
    QVERIFY(!outline->currentIndex().isValid());
    if (key == 0)
        return;
    // NoUpdate moves the current index and leaves the selection empty. It sets up the case where
    // Down has a row to start from but no row below it to go to.
    if (hasCursor)
        outline->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    QTest::keyClick(outline, Qt::Key(key));
    QCOMPARE(pane->content()->selectedItems().size(), 1);
    QCOMPARE(pane->content()->selectedItems().first().name, u"only.txt"_s);
    QCOMPARE(outline->currentIndex(), first);

    // Delete acts on it: the menu's validation has enabled Move to Trash.
    QVERIFY(waitForMenuItems(*window->frame()));
    QAction *trash = window->frame()->findChild<QAction *>(u"moveToTrash"_s);
    QVERIFY(trash);
    // No updateActions() here, unlike in many other tests: the point is that the menu follows the
    // selection by itself. Until the action is enabled, its shortcut does nothing.
    QTRY_VERIFY_WITH_TIMEOUT(trash->isEnabled(), 10000);
    QTest::keyClick(outline, Qt::Key_Delete);
    // The file is moved away in the background, so its disappearance is polled.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(only), 10000);
}

// Proves by colour that a thumbnail is drawn: a picture of pure red is put beside a text file, and
// the red pixels in each row are counted. A file icon alone would not give a large red area.
void AppDelegateTest::listViewShowsThumbnails()
{
    const QString folder = m_home->filePath(u"pictures"_s);
    QVERIFY(QDir().mkpath(folder));
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString picture = QDir(folder).filePath(u"red.png"_s);
    QVERIFY(red.save(picture));
    // The isolated data folders hold no MIME database, and an item whose type is not
    // known gets no thumbnail: the system's database is put back for this test. The
    // database looks at its folders again a few seconds after its last look.
    Test::ScopedEnvironment environment;
    // The system folders are appended, so whatever the isolated environment already lists is still
    // searched first.
    environment.set("XDG_DATA_DIRS",
                    qEnvironmentVariable("XDG_DATA_DIRS") + u":/usr/local/share:/usr/share"_s);
    QTRY_COMPARE_WITH_TIMEOUT(QMimeDatabase().mimeTypeForFile(picture).name(), u"image/png"_s,
                              15000);
    QVERIFY(Test::writeFile(QDir(folder).filePath(u"plain.txt"_s), "x"));
    launch({QUrl::fromLocalFile(folder)});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().first();
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    // The cast also proves that the pane shows the list view; the pixel count below depends on its
    // rows.
    auto *list = dynamic_cast<ListViewController *>(pane->content());
    QVERIFY(list);
    FileOutlineView *outline = list->outlineView();
    QVERIFY(QTest::qWaitForWindowExposed(window->frame()));
    outline->clearSelection(); // the selection colour must not hide the picture

    // Counts the clearly red pixels in the first column of the row with the given name. The limits
    // leave room for scaling and blended edges. A row that is not found gives -1, which can never
    // pass for "no red pixels", the result of 0 expected for the text file.
    const auto redPixelsInRow = [&](const QString &name) {
        for (int row = 0; row < outline->model()->rowCount(); ++row) {
            const QModelIndex index = outline->model()->index(row, 0);
            if (index.data().toString() != name)
                continue;
            // visualRect() is in the viewport's coordinates, so the viewport is what has to be
            // grabbed, not the outline with its header.
            const QImage image = outline->viewport()->grab(outline->visualRect(index)).toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.red() > 230 && pixel.green() < 30 && pixel.blue() < 30)
                        ++count;
                }
            }
            return count;
        }
        return -1;
    };
    // The picture itself stands in for the icon once it has been made.
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->thumbnails().cachedImageCount() == 1, 10000);
    // 100 pixels is the area of a square of 10 by 10. The row is polled after the cache because
    // the image is made first and painted in a later turn.
    QTRY_VERIFY2_WITH_TIMEOUT(redPixelsInRow(u"red.png"_s) >= 100,
                              qPrintable(QString::number(redPixelsInRow(u"red.png"_s))), 10000);
    QCOMPARE(redPixelsInRow(u"plain.txt"_s), 0);
}

// Asks for one of two files whose names become the same text once decoded. Comparing names could
// not tell them apart, so the test compares URLs, which keep the raw byte.
void AppDelegateTest::revealSelectsTheExactEntry()
{
    // Two names that read the same: a Latin-1 byte and its replacement character.
    const QByteArray folder = QFile::encodeName(m_home->filePath(u"home/third"_s));
    // A hex escape in a string literal runs on as long as hex digits follow; here the dot ends it.
    // A name with a letter from a to f right after the byte would need the literal split in two.
    const QByteArray latin = folder + "/caf\xE9.txt";
    QVERIFY(Test::writeFile(QFile::decodeName(folder + "/caf\xEF\xBF\xBD.txt"), "sibling"));
    // Created with open() because the path is not valid UTF-8 and a QString could not carry the
    // byte. O_EXCL makes the call fail if the name is already taken, so the two files are surely
    // distinct.
    const int fd = ::open(latin.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    launch();
    const std::optional<QList<BrowserWindowController *>> revealed =
        reveal({urlFromLocalPath(latin)});
    QVERIFY(revealed);
    const QList<BrowserWindowController *> opened = *revealed;
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0]->activePane()->location(), urlFromLocalPath(folder));
    const auto selectedUrls = [&] {
        QList<QUrl> urls;
        for (const FileItem &item : opened[0]->activeSelectedItems())
            urls.append(item.url());
        return urls;
    };
    QTRY_COMPARE_WITH_TIMEOUT(selectedUrls(), QList<QUrl>{urlFromLocalPath(latin)}, 10000);
    ::unlink(latin.constData()); // Qt's clean-up removes by text and cannot reach it
}

namespace {

// The rows of a test run with Delete and with Shift+Delete.
void deleteKeys()
{
    QTest::addColumn<bool>("deletesImmediately");
    QTest::newRow("Delete") << false;
    QTest::newRow("Shift+Delete") << true;
}

// The window's sidebar.
QTreeView *sidebarOf(BrowserFrame &frame)
{
    // The frame can hold other tree views, such as the one of the Trash, so the sidebar is known
    // by the type of its model.
    for (QTreeView *tree : frame.findChildren<QTreeView *>()) {
        if (qobject_cast<SidebarModel *>(tree->model()))
            return tree;
    }
    return nullptr;
}

// Chooses the sidebar row titled `title` with the mouse, as a user does (the sidebar
// takes the keyboard first); false when the window has no such row.
bool clickSidebarRow(BrowserFrame &frame, const QString &title)
{
    // A missing sidebar and a missing row both give false, which lets a caller poll this function
    // until a row turns up.
    QTreeView *sidebar = sidebarOf(frame);
    if (!sidebar)
        return false;
    // The search covers nested rows and stops at the first hit, so the result holds one index or
    // none. Of two rows with the same title, the one found first is taken.
    const QModelIndexList rows =
        sidebar->model()->match(sidebar->model()->index(0, 0), Qt::DisplayRole, title, 1,
                                Qt::MatchExactly | Qt::MatchRecursive);
    if (rows.size() != 1)
        return false;
    // The row is brought into view first; the click is sent to a position in the viewport, and a
    // row scrolled out of it would lie outside.
    sidebar->scrollTo(rows.first());
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualRect(rows.first()).center());
    return true;
}

// The alerts shown as sheets on the open browser windows, by text.

QStringList alertTexts()
{
    // Boxes that are hidden but not yet deleted are passed over. Callers compare the complete
    // list, so a second alert nobody expected makes them fail just as a missing one does.
    QStringList texts;
    for (BrowserFrame *frame : BrowserFrame::openFrames()) {
        for (QMessageBox *box : frame->findChildren<QMessageBox *>()) {
            if (box->isVisible())
                texts.append(box->text());
        }
    }
    return texts;
}

// The texts of the name editors open in the pane's view. An empty list means no rename is going
// on; editors already hidden but not yet deleted do not count.
QStringList editorTexts(PaneViewController *pane)
{
    QStringList texts;
    for (QLineEdit *editor : pane->content()->focusView()->findChildren<QLineEdit *>()) {
        if (editor->isVisible())
            texts.append(editor->text());
    }
    return texts;
}

} // namespace

namespace {

// The selection as the window reports it for its active pane. viewSelectedNames() reads the view's
// own selection model instead, for the tests where the two could differ.
QStringList selectedNames(const BrowserWindowController *window)
{
    QStringList names;
    for (const FileItem &item : window->activeSelectedItems())
        names.append(item.name);
    names.sort();
    return names;
}

// A D-Bus method call of the FileManager1 interface on `client`, not waited for.
void callFileManager(QDBusConnection &client, const QString &method, const QStringList &uris)
{
    // The message goes to the well-known service name, so it reaches whichever connection on the
    // client's bus has registered it, here the delegate under test.
    QDBusMessage message = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, method);
    // The interface takes an array of URIs and a startup id. The id is left empty here.
    message << uris << QString();
    client.asyncCall(message);
}

} // namespace

// With three files the expected row shows the direction: End and Page Down land on c.txt, Home,
// Down and Page Up on a.txt.
void AppDelegateTest::firstKeyInAFreshListGoesWhereItSays_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("End") << int(Qt::Key_End) << u"c.txt"_s;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << u"c.txt"_s;
    QTest::newRow("Home") << int(Qt::Key_Home) << u"a.txt"_s;
    QTest::newRow("Down") << int(Qt::Key_Down) << u"a.txt"_s;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << u"a.txt"_s;
}

// A list just shown, nothing chosen yet: End goes to the last row (and Page Down, in a
// list shorter than a page), not to the first.
void AppDelegateTest::firstKeyInAFreshListGoesWhereItSays()
{
    QFETCH(int, key);
    QFETCH(QString, chosen);
    const QString folder = m_home->filePath(u"home/Fresh"_s);
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        QVERIFY(Test::writeFile(folder + u'/' + name, "x"));
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    PaneViewController *pane = window->activePane();
    // All three rows must be listed before the key is sent, or End would stop at whichever row was
    // last at that moment.
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), qsizetype(3), 10000);
    auto *outline = qobject_cast<FileOutlineView *>(pane->content()->focusView());
    QVERIFY(outline);
    outline->setFocus(Qt::ActiveWindowFocusReason);
    QTRY_VERIFY(outline->hasFocus());
    // Both the cursor and the selection must be empty, since a cursor on the first row would make
    // Down go to b.txt and the rows of this test would no longer fit.
    QVERIFY(!outline->currentIndex().isValid());
    QVERIFY(selectedNames(window).isEmpty());
    // Sent to the window and not to the outline, so the key takes the way a real one does, through
    // shortcuts and the focus widget.
    QTest::keyClick(window->frame()->windowHandle(), Qt::Key(key));
    QTRY_COMPARE(selectedNames(window), QStringList{chosen});
    // The cursor has to be where the selection is, or the next arrow key would start from another
    // row.
    QCOMPARE(outline->currentIndex().data().toString(), chosen);
}

void AppDelegateTest::revealInAFolderAnotherWindowShows_data()
{
    // The request names the way in which the item is asked for; each way ends in the same checks.
    QTest::addColumn<QString>("request");
    // The item is made after the first window listed the folder, just before the
    // request: the listing the new window takes lacks it until the watch reports it.
    QTest::addColumn<bool>("isMadeLate");
    QTest::newRow("a second launch") << u"launch"_s << false;
    QTest::newRow("a second launch's --select") << u"select"_s << false;
    QTest::newRow("ShowItems") << u"ShowItems"_s << false;
    QTest::newRow("the viewer's Show in Files") << u"viewer"_s << false;
    QTest::newRow("a second launch, the file just made") << u"launch"_s << true;
    QTest::newRow("a second launch's --select, the file just made") << u"select"_s << true;
    QTest::newRow("ShowItems, the file just made") << u"ShowItems"_s << true;
}

// A window shows the folder already, so the new one takes its listing as it stands: the
// item asked for is selected there all the same, however the request came, also when the
// item is newer than that listing.
void AppDelegateTest::revealInAFolderAnotherWindowShows()
{
    QFETCH(QString, request);
    QFETCH(bool, isMadeLate);
    const QString folder = m_home->filePath(u"home/docs"_s);
    const QString two = folder + u"/two.txt"_s;
    // For the late rows two.txt is left out, so the first window's listing holds one.txt and
    // three.txt only.
    for (const QString &name : {u"one.txt"_s, u"two.txt"_s, u"three.txt"_s}) {
        if (!isMadeLate || folder + u'/' + name != two)
            QVERIFY(Test::writeFile(folder + u'/' + name, "x"));
    }
    Test::PrivateBus bus;
    // Just the ShowItems rows need the bus, so the others still run where none can be started.
    if (request == u"ShowItems" && bus.address().isEmpty())
        QSKIP(qPrintable(bus.failure()));
    launch({QUrl::fromLocalFile(folder)});
    BrowserWindowController *first = BrowserWindowController::openBrowserWindows().constLast();
    QVERIFY(waitForLoad(first->activePane()));
    QCOMPARE(path(first), folder);
    const qsizetype before = BrowserWindowController::openBrowserWindows().size();
    // QDBusConnection has no default constructor, so the variable starts on a name nobody has
    // connected yet. It is replaced by a real connection only in the ShowItems rows.
    QDBusConnection client(u"client"_s);
    if (request == u"ShowItems") {
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), u"vorel-service"_s);
        QVERIFY(m_delegate->registerFileManagerService(service));
        client = QDBusConnection::connectToBus(bus.address(), u"client"_s);
    }
    // Written after the first window has finished loading and directly before the request, with no
    // turn of the event loop between, so the listing taken over cannot have it yet.
    if (isMadeLate)
        QVERIFY(Test::writeFile(two, "x"));

    // Becomes null by itself when the viewer is deleted, which the end of the test uses to see
    // that it is gone. In the rows without a viewer it stays null.
    QPointer<ViewerWindowController> viewer;
    if (request == u"launch" || request == u"select") {
        // What a second `vorel` hands over to this one.
        QList<QByteArray> arguments{"vorel"};
        if (request == u"select")
            arguments.append("--select");
        arguments.append(QFile::encodeName(two));
        // The arguments go through the same parser a starting process uses, and only its forwarded
        // form is handed over. Calling with hand-made arguments would leave out that step.
        m_delegate->handleLaunchArguments(parseCommandLine(arguments, "/").forwarded());
    } else if (request == u"ShowItems") {
        callFileManager(client, u"ShowItems"_s, {QUrl::fromLocalFile(two).toString()});
    } else {
        auto item = readFileItem(QUrl::fromLocalFile(two));
        // The item is dereferenced below, so a file that could not be read has to end the test
        // here.
        QVERIFY(item);
        ViewerWindowController::openViewer(
            *item, {*item}, [&](ViewerWindowController *window) { viewer = window; });
        QTRY_VERIFY_WITH_TIMEOUT(viewer, 10000);
        // The title names the file once the viewer has taken it in; asking it to reveal its item
        // earlier would leave it without one.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->windowTitle().startsWith(u"two.txt"_s), 30000);
        viewer->perform(u"revealInFinder"_s, {});
    }
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindowController::openBrowserWindows().size(), before + 1,
                              20000);
    BrowserWindowController *second = BrowserWindowController::openBrowserWindows().constLast();
    // The request must open a second window and not merely bring the first to the front, although
    // both are on the same folder.
    QVERIFY(second != first);
    QCOMPARE(path(second), folder);
    QVERIFY(waitForLoad(second->activePane()));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(second), QStringList{u"two.txt"_s}, 10000);
    // And it stays so: nothing arriving later takes it away.
    Test::watchNothingHappens(100);
    QCOMPARE(selectedNames(second), QStringList{u"two.txt"_s});
    if (viewer) {
        viewer->close();
        QTRY_VERIFY(viewer.isNull());
    }
    if (request == u"ShowItems") {
        m_delegate.reset();
        QDBusConnection::disconnectFromBus(u"client"_s);
        QDBusConnection::disconnectFromBus(u"vorel-service"_s);
    }
}

// Another program names items by file URIs, whose %-escapes are bytes: a folder or file
// whose name is not UTF-8 is the one opened and selected, not a look-alike, and a
// missing one is said to be missing.
void AppDelegateTest::busRequestsKeepTheNamesBytes()
{
    Test::PrivateBus bus;
    if (bus.address().isEmpty())
        QSKIP(qPrintable(bus.failure()));
    // All paths are built as bytes. `folder` and its look-alike differ in name by one raw byte
    // against the three bytes of the replacement character, and the same pair is made again for
    // the files inside.
    const QByteArray home = QFile::encodeName(m_home->filePath(u"home"_s));
    const QByteArray folder = home + "/dir\xFF";
    const QByteArray lookAlikeFolder = home + "/dir\xEF\xBF\xBD";
    const QByteArray item = folder + "/look\xFF.txt";
    const QByteArray lookAlike = folder + "/look\xEF\xBF\xBD.txt";
    for (const QByteArray &made : {folder, lookAlikeFolder})
        QVERIFY(::mkdir(made.constData(), 0755) == 0);
    for (const QByteArray &made : {item, lookAlike}) {
        const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // Runs when the function is left in any way, including the early return of a failed check.
    // Files are removed before the folders because rmdir() takes only empty ones.
    const auto removeMade = qScopeGuard([&] {
        // Qt's clean-up removes by text and cannot reach them.
        for (const QByteArray &made : {item, lookAlike})
            ::unlink(made.constData());
        for (const QByteArray &made : {folder, lookAlikeFolder})
            ::rmdir(made.constData());
    });
    launch();
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), u"vorel-service"_s);
    QVERIFY(m_delegate->registerFileManagerService(service));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"client"_s);
    // FullyEncoded writes the raw byte as %FF. A decoded form could not be sent as text without
    // losing it.
    const auto uri = [](const QByteArray &path) {
        return urlFromLocalPath(path).toString(QUrl::FullyEncoded);
    };
    // Checks the test's own input: if the byte had already been replaced here, the look-alike
    // folder would be the correct answer to what follows.
    QVERIFY(uri(folder).endsWith(u"dir%FF"_s));

    qsizetype before = BrowserWindowController::openBrowserWindows().size();
    callFileManager(client, u"ShowFolders"_s, {uri(folder)});
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindowController::openBrowserWindows().size(), before + 1,
                              20000);
    BrowserWindowController *shown = BrowserWindowController::openBrowserWindows().constLast();
    // Compared as bytes, since the text of the two folders would be equal and a wrong window would
    // pass.
    QCOMPARE(localPathBytes(shown->activePane()->location()), folder);

    before = BrowserWindowController::openBrowserWindows().size();
    callFileManager(client, u"ShowItems"_s, {uri(item)});
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindowController::openBrowserWindows().size(), before + 1,
                              20000);
    shown = BrowserWindowController::openBrowserWindows().constLast();
    QCOMPARE(localPathBytes(shown->activePane()->location()), folder);
    // Captures the pointer by value, so it has to be defined after `shown` has been set to the
    // second window.
    const auto selectedPaths = [shown] {
        QList<QByteArray> paths;
        for (const FileItem &selected : shown->activeSelectedItems())
            paths.append(localPathBytes(selected.url()));
        return paths;
    };
    QTRY_COMPARE_WITH_TIMEOUT(selectedPaths(), QList<QByteArray>{item}, 10000);

    // Clears away alerts on the first window, so the list compared below can hold only the one
    // this request causes.
    for (QMessageBox *box : BrowserFrame::openFrames().first()->findChildren<QMessageBox *>())
        box->close();
    callFileManager(client, u"ShowItems"_s, {uri(folder + "/gone\xFF.txt")});
    // The doubled backslash stands for a single one in the text: the alert spells the byte out as
    // \xFF, so the user can tell the missing name from its look-alike.
    QTRY_COMPARE_WITH_TIMEOUT(alertTexts(),
                              QStringList{u"The item “gone\\xFF.txt” couldn’t be found."_s}, 10000);
    m_delegate.reset();
    QDBusConnection::disconnectFromBus(u"client"_s);
    QDBusConnection::disconnectFromBus(u"vorel-service"_s);
}

namespace {

// The names the pane's view shows selected, read from the view's own selection, sorted.
QStringList viewSelectedNames(PaneViewController *pane)
{
    QStringList names;
    auto *view = qobject_cast<QAbstractItemView *>(pane->content()->focusView());
    // No item view, or a view without a model, reads as nothing selected, which a polling caller
    // just asks again.
    if (view == nullptr || view->selectionModel() == nullptr)
        return names;
    // selectedRows() returns rows selected across all their columns, so a row that merely has the
    // cursor is not included.
    for (const QModelIndex &index : view->selectionModel()->selectedRows(0))
        names.append(index.data().toString());
    names.sort();
    return names;
}

// What the pane lists, whether selected or not, sorted by name so that the view's sort order plays
// no part.
QStringList visibleNames(const PaneViewController *pane)
{
    QStringList names;
    for (const FileItem &item : pane->visibleItems())
        names.append(item.name);
    names.sort();
    return names;
}

// Makes `pane` the active one through its view's focus, selects `item` there and
// presses Return into the window.
bool openWithReturn(BrowserWindowController *window, PaneViewController *pane, const QUrl &item)
{
    // Three stages, each awaited: focus makes the pane the active one, the selection reaches the
    // window, and Return opens the item. `item` must be a folder, because success means that the
    // pane's location has become that URL and its listing has loaded.
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    if (!QTest::qWaitFor([&] { return window->activePane() == pane && view->hasFocus(); }))
        return false;
    pane->selectURLs({item});
    // The window's count is awaited, not the pane's, because the command behind Return works on
    // the window's active selection.
    if (!QTest::qWaitFor([&] { return window->activeSelectedItems().size() == 1; }))
        return false;
    QTest::keyClick(view, Qt::Key_Return);
    return QTest::qWaitFor([&] { return pane->location() == item; }, 10000) && waitForLoad(pane);
}

} // namespace

// "dir\xFF" and "dir\uFFFD" read alike as text but are two folders: each pane and each
// window shows its own folder's files, a change in one reaches only the panes on it,
// Delete in the other takes only its file, and Go to Folder stays where it is.
void AppDelegateTest::lookAlikeFoldersAreTwoFolders()
{
    // Both folders lie in a parent with a plain name, so a pane can reach each of them by opening
    // its row, as a user would.
    const QString parent = m_home->filePath(u"home/Look"_s);
    QVERIFY(QDir().mkpath(parent));
    const QByteArray invalid = QFile::encodeName(parent) + "/dir\xFF";
    const QByteArray lookAlike = QFile::encodeName(parent) + "/dir\xEF\xBF\xBD";
    const QByteArray inInvalid = invalid + "/inI.txt";
    const QByteArray added = invalid + "/new.txt";
    const QByteArray inLookAlike = lookAlike + "/inU.txt";
    for (const QByteArray &made : {invalid, lookAlike})
        QVERIFY(::mkdir(made.constData(), 0755) == 0);
    for (const QByteArray &made : {inInvalid, inLookAlike}) {
        const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // The delegate is reset first, so no window or folder watch is left on the folders while they
    // are removed. If the test ends before new.txt is made, its unlink() just fails, which has no
    // effect on the rest.
    const auto removeMade = qScopeGuard([&] {
        m_delegate.reset();
        // Qt's clean-up removes by text and cannot reach them.
        for (const QByteArray &made : {inInvalid, added, inLookAlike})
            ::unlink(made.constData());
        for (const QByteArray &made : {invalid, lookAlike})
            ::rmdir(made.constData());
    });
    const QUrl invalidUrl = urlFromLocalPath(invalid);
    const QUrl lookAlikeUrl = urlFromLocalPath(lookAlike);

    BrowserWindowController *window = launchActiveWindow(parent);
    QVERIFY(window);
    window->perform(u"toggleDualPane"_s, {});
    PaneViewController *left = window->panes()->primary();
    PaneViewController *right = window->panes()->secondary();
    // The second pane exists only if the command worked; it is used from here on.
    QVERIFY(right);
    right->navigateTo(QUrl::fromLocalFile(parent));
    QVERIFY(waitForLoad(right));
    QVERIFY(openWithReturn(window, left, invalidUrl));
    QVERIFY(openWithReturn(window, right, lookAlikeUrl));
    QCOMPARE(visibleNames(left), QStringList{u"inI.txt"_s});
    QCOMPARE(visibleNames(right), QStringList{u"inU.txt"_s});

    // A second window on each folder.
    const qsizetype windowsBefore = BrowserWindowController::openBrowserWindows().size();
    // Opened in the reverse order of the two panes, so a mix-up of the folders would not cancel
    // itself out by position.
    m_delegate->openURLsInBrowser({lookAlikeUrl, invalidUrl});
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindowController::openBrowserWindows().size(),
                              windowsBefore + 2, 10000);
    // The panes of the two new windows, found by leaving out the first window. Together with
    // `left` and `right` this gives four panes, two on each folder.
    QList<PaneViewController *> others;
    for (BrowserWindowController *each : BrowserWindowController::openBrowserWindows()) {
        if (each != window)
            others.append(each->activePane());
    }
    QCOMPARE(others.size(), qsizetype(2));
    for (PaneViewController *other : others)
        QVERIFY(waitForLoad(other));
    // Collects the listings of all panes standing on `folder`. Location is compared as a URL,
    // which keeps the raw byte, so each folder gives two entries: one from the first window and
    // one from a new one.
    const auto namesIn = [&](const QUrl &folder) {
        QList<QStringList> shown;
        for (PaneViewController *pane : QList<PaneViewController *>{left, right} + others) {
            if (pane->location() == folder)
                shown.append(visibleNames(pane));
        }
        return shown;
    };
    QCOMPARE(namesIn(invalidUrl), (QList<QStringList>{{u"inI.txt"_s}, {u"inI.txt"_s}}));
    QCOMPARE(namesIn(lookAlikeUrl), (QList<QStringList>{{u"inU.txt"_s}, {u"inU.txt"_s}}));

    // Another program changes one folder: only the panes on it take the change.
    const int fd = ::open(added.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    const QStringList withAdded{u"inI.txt"_s, u"new.txt"_s};
    // Both panes on the changed folder have to show the new file. The look-alike is compared
    // straight after without polling: by then the change has been delivered, and a stray update
    // would be visible.
    QTRY_COMPARE_WITH_TIMEOUT(namesIn(invalidUrl), (QList<QStringList>{withAdded, withAdded}),
                              10000);
    QCOMPARE(namesIn(lookAlikeUrl), (QList<QStringList>{{u"inU.txt"_s}, {u"inU.txt"_s}}));

    // Delete in the other folder's pane takes its own file only.
    window->frame()->activateWindow();
    // The windows opened in between took the activation, and keys reach the first window only
    // after it has it back.
    QVERIFY(QTest::qWaitForWindowActive(window->frame()));
    QWidget *view = right->content()->focusView();
    view->setFocus();
    QTRY_VERIFY(window->activePane() == right);
    right->selectURLs({urlFromLocalPath(inLookAlike)});
    QTRY_COMPARE(selectedNames(window), QStringList{u"inU.txt"_s});
    // Delete is a menu shortcut, and its action must be enabled for the new selection before the
    // key arrives.
    MainMenu::of(*window->frame()->menuBar())->updateActions();
    QTest::keyClick(view, Qt::Key_Delete);
    // access() takes the raw bytes; a check through a QString could not name either folder
    // reliably.
    QTRY_VERIFY_WITH_TIMEOUT(::access(inLookAlike.constData(), F_OK) != 0, 10000);
    QVERIFY(::access(inInvalid.constData(), F_OK) == 0);
    QVERIFY(alertTexts().isEmpty());
    // Both panes on the folder are now empty, so the expected value is two empty lists, not an
    // empty list of panes.
    QTRY_COMPARE_WITH_TIMEOUT(namesIn(lookAlikeUrl), (QList<QStringList>{{}, {}}), 10000);
    QCOMPARE(namesIn(invalidUrl), (QList<QStringList>{withAdded, withAdded}));

    // Go to Folder shows the folder's path and, taken as it stands, stays there.
    left->content()->focusView()->setFocus();
    QTRY_VERIFY(window->activePane() == left);
    QTest::keyClick(window->frame()->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    TextPrompt *prompt = nullptr;
    // The assignment sits inside the condition, so it is repeated on every poll and the pointer is
    // set when the check succeeds.
    QTRY_VERIFY((prompt = qobject_cast<TextPrompt *>(QApplication::activeModalWidget())));
    // The field holds text and cannot carry the byte, so this text alone does not identify the
    // folder. Return on the unchanged text must nevertheless lead back to it and not to the
    // look-alike.
    QCOMPARE(prompt->field()->text(), displayPath(invalidUrl));
    QTest::keyClick(prompt->windowHandle(), Qt::Key_Return);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(waitForLoad(left));
    QCOMPARE(left->location(), invalidUrl);
    QCOMPARE(visibleNames(left), withAdded);
}

void AppDelegateTest::commandRightAfterARenameActsOnTheRenamedItem_data()
{
    // `command` selects the checks made after the key. Each row is a command that works on the
    // selected item and therefore depends on its name.
    QTest::addColumn<QString>("command"); // what is checked afterwards
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Delete") << u"trash"_s << int(Qt::Key_Delete) << Qt::KeyboardModifiers();
    QTest::newRow("Shift+Delete") << u"delete"_s << int(Qt::Key_Delete)
                                  << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("F5") << u"copyToOtherPane"_s << int(Qt::Key_F5) << Qt::KeyboardModifiers();
    QTest::newRow("F6") << u"moveToOtherPane"_s << int(Qt::Key_F6) << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+C") << u"copy"_s << int(Qt::Key_C)
                            << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Copy Path") << u"copyPath"_s << int(Qt::Key_C)
                               << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("Ctrl+D") << u"duplicate"_s << int(Qt::Key_D)
                            << Qt::KeyboardModifiers(Qt::ControlModifier);
}

// F2, a new name, Return and at once a command's key: the command takes the renamed item,
// under its new name, though its row still showed the old one when the key came.
void AppDelegateTest::commandRightAfterARenameActsOnTheRenamedItem()
{
    // Each row starts with r1 selected in the left pane and ends with r2 having been trashed,
    // deleted, copied, moved, put on the clipboard or duplicated. With F6, for example, r1 becomes
    // r2 and then leaves the folder for Other/r2.
    QFETCH(QString, command);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    const QString folder = m_home->filePath(u"home/Renames"_s);
    const QString other = m_home->filePath(u"home/Other"_s);
    QVERIFY(Test::writeFile(folder + u"/r1"_s, "x"));
    QVERIFY(Test::writeFile(folder + u"/other"_s, "y"));
    QVERIFY(QDir().mkpath(other));
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    BrowserFrame *frame = window->frame();
    PaneViewController *pane = window->activePane();
    window->perform(u"toggleDualPane"_s, {});
    QVERIFY(window->panes()->secondary());
    window->panes()->secondary()->navigateTo(QUrl::fromLocalFile(other));
    QVERIFY(waitForLoad(window->panes()->secondary()));
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    // Showing the second pane may have made it the active one, so the left pane has to be active
    // again before a selection in it counts.
    QTRY_VERIFY(window->activePane() == pane);
    pane->selectURLs({QUrl::fromLocalFile(folder + u"/r1"_s)});
    QTRY_COMPARE(selectedNames(window), QStringList{u"r1"_s});
    // The clipboard belongs to the whole process; a value left from an earlier row could satisfy
    // the check at once.
    QApplication::clipboard()->clear();
    // Done while r1 is selected, so the actions are already enabled when the key comes right
    // behind the rename.
    MainMenu::of(*frame->menuBar())->updateActions();

    QTest::keyClick(view, Qt::Key_F2);
    QTRY_COMPARE_WITH_TIMEOUT(editorTexts(pane), QStringList{u"r1"_s}, 5000);
    QLineEdit *editor = nullptr;
    for (QLineEdit *each : view->findChildren<QLineEdit *>()) {
        if (each->isVisible())
            editor = each;
    }
    QVERIFY(editor);
    // Typing then replaces the complete name, whatever part of it the editor selects on opening.
    editor->selectAll();
    QTest::keyClicks(editor, u"r2"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    const QString renamed = folder + u"/r2"_s;
    // Nothing may be awaited between Return and this key. A turn of the event loop here could let
    // the row take its new name, and the case under test would be gone.
    QTest::keyClick(view, Qt::Key(key), modifiers);

    if (command == u"trash" || command == u"delete") {
        // Shift+Delete asks first, plain Delete does not; an unanswered alert would hold up
        // everything below.
        if (command == u"delete")
            QVERIFY(answerAlert(u"deleteImmediatelyAlert"_s, u"Delete"_s));
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFileInfo::exists(folder + u"/r1"_s) && !QFileInfo::exists(renamed), 10000);
        const QString trashed = m_home->dataHome() + u"/Trash/files/r2"_s;
        // One comparison for both rows: after Delete the file must be in the Trash under its new
        // name, after Shift+Delete it must not be there at all.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(trashed), command == u"trash", 10000);
        // The row beside the one deleted is chosen, as after any Delete.
        QTRY_COMPARE_WITH_TIMEOUT(viewSelectedNames(pane), QStringList{u"other"_s}, 10000);
    } else if (command == u"copyToOtherPane") {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(other + u"/r2"_s), 10000);
        QVERIFY(QFileInfo::exists(renamed));
    } else if (command == u"moveToOtherPane") {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(other + u"/r2"_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(renamed), 10000);
    } else if (command == u"copy") {
        // The lambda is called afresh on each poll, because the clipboard's data object can change
        // or be absent in between. The link must be to r2; one to r1 would point at nothing.
        QTRY_COMPARE_WITH_TIMEOUT(
            [] {
                const QMimeData *data = QApplication::clipboard()->mimeData();
                return data ? data->urls() : QList<QUrl>();
            }(),
            QList<QUrl>{QUrl::fromLocalFile(renamed)}, 10000);
    } else if (command == u"copyPath") {
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), renamed, 10000);
    } else if (command == u"duplicate") {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + u"/r2 copy"_s), 10000);
    }
    // For all rows: no error was shown, the neighbouring file is untouched, and the old name has
    // not come back.
    QVERIFY(alertTexts().isEmpty());
    QVERIFY(QFileInfo::exists(folder + u"/other"_s));
    QVERIFY(!QFileInfo::exists(folder + u"/r1"_s));
}

// A launch with one missing and one existing folder opens the existing one and reports the other
// in a sheet. A single missing item is named in the alert, while several are summed up as a
// number.
void AppDelegateTest::missingLaunchItemsReportedOnce()
{
    const QString music = m_home->filePath(u"home/music"_s);
    QVERIFY(QDir().mkpath(music));
    launch({QUrl::fromLocalFile(m_home->filePath(u"home/nowhere"_s)), QUrl::fromLocalFile(music)});
    QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{u"The item “nowhere” couldn’t be found."_s},
                              10000);
    Test::watchNothingHappens(50);
    QCOMPARE(alertTexts().size(), 1); // once, not again with the restored window

    // A later launch with two missing paths: one alert for both, over the window.
    for (QMessageBox *box : BrowserFrame::openFrames().first()->findChildren<QMessageBox *>())
        box->close();
    // Both paths are missing, so no window is opened for them and the alert needs the window
    // already there to hang on.
    m_delegate->handleLaunchArguments(
        {m_home->filePath(u"home/gone-1"_s), m_home->filePath(u"home/gone-2"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{u"2 items can’t be found."_s}, 10000);
}

// Another program's FileManager1 calls open at most ten windows each, and only this
// computer's files: a remote URI once showed Get Info of Vorel's own working folder.
void AppDelegateTest::requestsOfOtherProgramsAreBounded()
{
    // Covers the limit within a single call: 200 folders are asked for at once, 10 windows open,
    // and one alert accounts for the remaining 190.
    Test::PrivateBus bus;
    if (bus.address().isEmpty())
        QSKIP(qPrintable(bus.failure()));
    QStringList folders;
    for (int i = 0; i < 200; ++i) {
        // The numbers are padded to three digits, 000 to 199, so the folder expected in the first
        // new window is plainly 000.
        folders.append(
            QUrl::fromLocalFile(m_home->filePath(u"home/many/%1"_s.arg(i, 3, 10, QChar(u'0'))))
                .toString());
        QVERIFY(QDir().mkpath(QUrl(folders.last()).toLocalFile()));
    }
    const QString a = m_home->filePath(u"home/a.txt"_s);
    QVERIFY(Test::writeFile(a, "a"));
    launch();
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), u"vorel-service"_s);
    const auto registered = m_delegate->registerFileManagerService(service);
    QVERIFY2(registered, qPrintable(registered ? QString() : registered.error().message));
    const qsizetype before = BrowserWindowController::openBrowserWindows().size();
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"client"_s);
    const auto call = [&client](const QString &method, const QStringList &uris) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
            u"org.freedesktop.FileManager1"_s, method);
        message << uris << u"startup-42"_s;
        client.asyncCall(message);
    };

    call(u"ShowFolders"_s, folders);
    // The alert comes after the windows are dealt with, so once it is there the window count can
    // be compared directly.
    QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{u"190 items weren’t opened."_s}, 30000);
    QCOMPARE(BrowserWindowController::openBrowserWindows().size(), before + 10);
    // Windows are listed in opening order, so index `before` is the first one this call added. It
    // must show the first folder named, which means the limit keeps the start of the list.
    QCOMPARE(BrowserWindowController::openBrowserWindows().at(before)->activePane()->location(),
             QUrl(folders.first()));

    // Two of the three URIs are remote and must be dropped without affecting the local one beside
    // them.
    call(u"ShowItemProperties"_s,
         {u"sftp://host/home/x"_s, u"smb://nas/x"_s, QUrl::fromLocalFile(a).toString()});
    QTRY_VERIFY_WITH_TIMEOUT(GetInfoWindow::windowFor(QUrl::fromLocalFile(a)), 20000);
    // A window for a remote URI could still come after the local one, so the count is taken only
    // after a pause.
    Test::watchNothingHappens(100);
    QCOMPARE(GetInfoWindow::openWindows().size(), 1);
    m_delegate.reset();
    QDBusConnection::disconnectFromBus(u"client"_s);
    QDBusConnection::disconnectFromBus(u"vorel-service"_s);
}

void AppDelegateTest::requestsAreBoundedOverTime_data()
{
    // Twenty windows open without a question and five are held back. Agreeing gives 25 in all,
    // declining leaves 20.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("opened");
    QTest::newRow("open them") << u"Open"_s << 25;
    // The label contains a typographic apostrophe (U+2019) and is compared exactly as it stands.
    QTest::newRow("keep them closed") << u"Don\u2019t Open"_s << 20;
}

// Each call opens at most ten windows, but a program calling again and again gets its
// windows only up to a minute's share: past it the user is asked, once, about the rest.
void AppDelegateTest::requestsAreBoundedOverTime()
{
    // The 25 folders are sent as 25 separate calls, so the limit of ten for one call never applies
    // and only the limit over time is seen.
    QFETCH(QString, answer);
    QFETCH(int, opened);
    Test::PrivateBus bus;
    if (bus.address().isEmpty())
        QSKIP(qPrintable(bus.failure()));
    QStringList folders;
    for (int i = 0; i < 25; ++i) {
        folders.append(QUrl::fromLocalFile(m_home->filePath(u"home/calls/%1"_s.arg(i))).toString());
        QVERIFY(QDir().mkpath(QUrl(folders.last()).toLocalFile()));
    }
    launch();
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), u"vorel-service"_s);
    const auto registered = m_delegate->registerFileManagerService(service);
    QVERIFY2(registered, qPrintable(registered ? QString() : registered.error().message));
    const qsizetype before = BrowserWindowController::openBrowserWindows().size();
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"client"_s);
    // Sent back to back without waiting for replies, so all calls fall well within one minute.
    for (const QString &folder : std::as_const(folders)) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
            u"org.freedesktop.FileManager1"_s, u"ShowFolders"_s);
        message << QStringList{folder} << u"startup-42"_s;
        client.asyncCall(message);
    }
    const QString question = u"Other programs ask to open 5 more windows."_s;
    QTRY_COMPARE_WITH_TIMEOUT(alertTexts(), QStringList{question}, 30000);
    QCOMPARE(BrowserWindowController::openBrowserWindows().size(), before + 20);
    QMessageBox *box = nullptr;
    // The question is a sheet on one of the frames, and which one is not assumed: every open frame
    // is searched for a visible box with this text.
    for (BrowserFrame *frame : BrowserFrame::openFrames()) {
        for (QMessageBox *candidate : frame->findChildren<QMessageBox *>()) {
            if (candidate->isVisible() && candidate->text() == question)
                box = candidate;
        }
    }
    QVERIFY(box);
    QAbstractButton *button = nullptr;
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == answer)
            button = candidate;
    }
    QVERIFY(button);
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindowController::openBrowserWindows().size(), before + opened,
                              20000);
    Test::watchNothingHappens(100);
    // Checked again after a pause, so that neither a late window nor a second question about the
    // same requests goes unnoticed.
    QCOMPARE(BrowserWindowController::openBrowserWindows().size(), before + opened);
    QCOMPARE(alertTexts(), QStringList());
    m_delegate.reset();
    QDBusConnection::disconnectFromBus(u"client"_s);
    QDBusConnection::disconnectFromBus(u"vorel-service"_s);
}

void AppDelegateTest::linuxKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");
    // The column is an int, so the modifiers are converted here and turned back into flags when
    // the key is sent.
    const auto row = [](const char *name, int key, Qt::KeyboardModifiers modifiers,
                        const QString &effect) {
        QTest::newRow(name) << key << int(modifiers) << effect;
    };
    row("Return opens", Qt::Key_Return, Qt::NoModifier, u"open"_s);
    // The keypad's Enter is a different key code from Return and carries the keypad modifier, so
    // it needs a row of its own.
    row("keypad Enter opens", Qt::Key_Enter, Qt::KeypadModifier, u"open"_s);
    row("Ctrl+O opens", Qt::Key_O, Qt::ControlModifier, u"open"_s);
    row("Ctrl+Down opens", Qt::Key_Down, Qt::ControlModifier, u"open"_s);
    row("Shift+Return is not open", Qt::Key_Return, Qt::ShiftModifier, u"nothing"_s);
    row("F2 renames in place", Qt::Key_F2, Qt::NoModifier, u"rename"_s);
    row("Backspace goes up", Qt::Key_Backspace, Qt::NoModifier, u"up"_s);
    row("Alt+Up goes up", Qt::Key_Up, Qt::AltModifier, u"up"_s);
    row("Ctrl+Up goes up", Qt::Key_Up, Qt::ControlModifier, u"up"_s);
    row("Alt+Left goes back", Qt::Key_Left, Qt::AltModifier, u"back"_s);
    row("Ctrl+Tab next tab", Qt::Key_Tab, Qt::ControlModifier, u"next tab"_s);
    row("Ctrl+PgDown next tab", Qt::Key_PageDown, Qt::ControlModifier, u"next tab"_s);
    // With Shift held, Qt reports Tab as Key_Backtab, so that is the key to send for this
    // combination.
    row("Ctrl+Shift+Tab previous tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
        u"previous tab"_s);
    row("Ctrl+PgUp previous tab", Qt::Key_PageUp, Qt::ControlModifier, u"previous tab"_s);
    // Taken by nothing else in the window: neither Ctrl+K nor Ctrl+Shift+K nor the view.
    row("Ctrl+Alt+K connects", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, u"connect"_s);
}

// `effect` steers both the preparation and the checks. For "up" and "back" the tab first goes into
// the inner folder, for "open" that folder is selected, and for "rename" and "nothing" the file
// is.
void AppDelegateTest::linuxKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    const QString folder = m_home->filePath(u"home/Keys"_s);
    QVERIFY(Test::writeFile(folder + u"/inner/deep.txt"_s, "x"));
    QVERIFY(Test::writeFile(folder + u"/a.txt"_s, "x"));
    const QUrl inner = QUrl::fromLocalFile(folder + u"/inner"_s);
    launch({QUrl::fromLocalFile(folder)});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().constLast();
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    // Three tabs, the middle one in front, so both directions show.
    BrowserWindowController *third = BrowserWindowController::showBrowserWindow(
        newWindowState(*m_settings, QUrl::fromLocalFile(folder)), m_delegate->browserServices(),
        window);
    // Each new tab is placed directly behind the one given. `third` is made first and then pushed
    // along by `second`, which gives the order window, second, third.
    BrowserWindowController *second = BrowserWindowController::showBrowserWindow(
        newWindowState(*m_settings, QUrl::fromLocalFile(folder)), m_delegate->browserServices(),
        window);
    BrowserFrame *frame = window->frame();
    QCOMPARE(frame->pages(), (QList<BrowserWindowController *>{window, second, third}));
    frame->setCurrentPage(window);
    // The first tab goes into the inner folder as well, so it has a history of its own. The key
    // must act on the tab in front.
    if (effect == u"up" || effect == u"back") {
        pane->navigateTo(inner);
        QVERIFY(waitForLoad(pane));
    }
    frame->setCurrentPage(second);
    QWidget *view = second->activePane()->content()->focusView();
    pane = second->activePane();
    QVERIFY(waitForLoad(pane));
    // Coming from `folder`, the pane has a history entry to go back to, and the same folder is
    // also the parent, so both effects end at the same place.
    if (effect == u"up" || effect == u"back") {
        pane->navigateTo(inner);
        QVERIFY(waitForLoad(pane));
    }
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    view->setFocus();
    if (effect == u"open")
        pane->selectURLs({inner});
    else if (effect == u"rename" || effect == u"nothing")
        pane->selectURLs({QUrl::fromLocalFile(folder + u"/a.txt"_s)});
    // Open, Rename and the tab commands are menu actions; their enabled state has to match the tab
    // just brought to the front and its selection.
    MainMenu::of(*frame->menuBar())->updateActions();

    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (effect == u"open") {
        // The folder is looked at in the background before the pane goes there.
        QTRY_COMPARE_WITH_TIMEOUT(pane->location(), inner, 10000);
    } else if (effect == u"nothing") {
        // An absence cannot be polled for, so the test waits a little and then checks that the
        // pane neither moved nor opened an editor.
        Test::watchNothingHappens(50);
        QCOMPARE(pane->location(), QUrl::fromLocalFile(folder));
        QVERIFY(editorTexts(pane).isEmpty());
    } else if (effect == u"rename") {
        QTRY_COMPARE_WITH_TIMEOUT(editorTexts(pane), QStringList{u"a.txt"_s}, 5000);
        QCOMPARE(pane->location(), QUrl::fromLocalFile(folder));
    } else if (effect == u"up" || effect == u"back") {
        // Not polled: going to a folder already visited changes the location before the key event
        // has been dealt with.
        QCOMPARE(pane->location(), QUrl::fromLocalFile(folder));
    } else if (effect == u"next tab") {
        QCOMPARE(frame->currentPage(), third);
        // Besides the page, the keyboard has to move along, or the next arrow key would still go
        // to the tab left behind.
        QTRY_VERIFY(third->activePane()->content()->focusView()->hasFocus());
    } else if (effect == u"previous tab") {
        QCOMPARE(frame->currentPage(), window);
    } else if (effect == u"connect") {
        const RemoteConnector &connector = m_delegate->remoteConnector();
        // The connect window may not exist yet, so the pointer is tested before it is asked for
        // its visibility.
        QTRY_VERIFY_WITH_TIMEOUT(connector.currentConnectWindow()
                                     && connector.currentConnectWindow()->isVisible(),
                                 10000);
        QCOMPARE(pane->location(), QUrl::fromLocalFile(folder));
    }
}

// The buttons act on the pane under the pointer, not on the active one. The left pane has a
// history and the right pane is active, so the two cannot be confused.
void AppDelegateTest::mouseSideButtonsGoBackAndForward()
{
    const QString folder = m_home->filePath(u"home/Sides"_s);
    QVERIFY(QDir().mkpath(folder + u"/inner"_s));
    launch({QUrl::fromLocalFile(folder)});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().constLast();
    window->perform(u"toggleDualPane"_s, {});
    PaneViewController *left = window->panes()->primary();
    PaneViewController *right = window->panes()->secondary();
    QVERIFY(waitForLoad(left));
    left->navigateTo(QUrl::fromLocalFile(folder + u"/inner"_s));
    QVERIFY(waitForLoad(left));
    // States the starting point: were the left pane active already, the check that a click
    // activates it would prove nothing.
    QCOMPARE(window->activePane(), right);

    // Pressed over the left pane's rows: that pane goes back, and becomes the active one.
    QWidget *viewport =
        static_cast<QAbstractScrollArea *>(left->content()->focusView())->viewport();
    QTest::mousePress(viewport, Qt::BackButton, {}, QPoint(20, 20));
    QTest::mouseRelease(viewport, Qt::BackButton, {}, QPoint(20, 20));
    // Compared without polling, so going back has to change the location within the event itself.
    QCOMPARE(left->location(), QUrl::fromLocalFile(folder));
    QCOMPARE(window->activePane(), left);
    // The inner folder can be reached by going forward once the pane has settled on the first one.
    QVERIFY(waitForLoad(left));
    QTest::mousePress(viewport, Qt::ForwardButton, {}, QPoint(20, 20));
    // The press alone has to be enough; no release has been sent for the forward button yet.
    QCOMPARE(left->location(), QUrl::fromLocalFile(folder + u"/inner"_s));
    QCOMPARE(right->location(), QUrl::fromLocalFile(folder));
}

// Opens the second of three pictures in the viewer and asks it to show the picture in its folder.
// A new browser window must open there with b.png selected, though its listing arrives only after
// the window.
void AppDelegateTest::viewerShowInFilesSelectsOnceListed()
{
    launch();
    const QString folder = m_home->filePath(u"photos"_s);
    QList<FileItem> items;
    for (const QString &name : {u"a.png"_s, u"b.png"_s, u"c.png"_s}) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + u'/' + name));
        // Checked before it is dereferenced; the three items are handed over together so that the
        // viewer knows the neighbours.
        auto item = readFileItem(QUrl::fromLocalFile(folder + u'/' + name));
        QVERIFY(item);
        items.append(*item);
    }
    // Opened the way a pane opens it: the window classifies the items itself.
    QPointer<ViewerWindowController> viewer;
    ViewerWindowController::openViewer(items[1], items,
                                       [&](ViewerWindowController *window) { viewer = window; });
    QTRY_VERIFY_WITH_TIMEOUT(viewer, 10000);
    // The window learns its place among the items once they are classified.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->windowTitle(), u"b.png[*] — 2 of 3"_s, 30000);
    QVERIFY(viewer->menuBar()->actions().size() > 3); // the application's menus

    const qsizetype before = BrowserWindowController::openBrowserWindows().size();
    viewer->perform(u"revealInFinder"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindowController::openBrowserWindows().size(), before + 1,
                              10000);
    const auto windows = BrowserWindowController::openBrowserWindows();
    PaneViewController *pane = windows.last()->activePane();
    QVERIFY(waitForLoad(pane));
    QCOMPARE(path(windows.last()), folder);
    // The selection is applied after the listing, so it is awaited although the pane has loaded.
    QTRY_COMPARE_WITH_TIMEOUT(pane->content()->selectedItems().size(), 1, 10000);
    QCOMPARE(pane->content()->selectedItems().first().name, u"b.png"_s);
    viewer->close();
    QTRY_VERIFY(viewer.isNull());
}

// The list covers windows of different kinds: two browser windows and a viewer. One folder has an
// ampersand in its name, which a menu would otherwise take as the mark of an access letter.
void AppDelegateTest::windowMenuListsOpenWindows()
{
    const QString first = m_home->filePath(u"home/first"_s);
    const QString second = m_home->filePath(u"home/Tom & Jerry"_s);
    QVERIFY(Test::writeFile(first + u"/notes.txt"_s, "notes"));
    QVERIFY(QDir().mkpath(second));
    launch({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    const auto browsers = BrowserWindowController::openBrowserWindows();
    QCOMPARE(browsers.size(), 2);
    auto item = readFileItem(QUrl::fromLocalFile(first + u"/notes.txt"_s));
    QVERIFY(item);
    QPointer<ViewerWindowController> viewer;
    ViewerWindowController::openViewer(*item, {*item},
                                       [&](ViewerWindowController *window) { viewer = window; });
    QTRY_VERIFY_WITH_TIMEOUT(viewer, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isVisible(), 10000);

    MainMenu *menu = MainMenu::of(*browsers.first()->frame()->menuBar());
    QVERIFY(menu);
    QMenu *windowMenu = nullptr;
    // The menu is found by its title with the mnemonic mark in place, since text() returns it that
    // way.
    for (QAction *top : browsers.first()->frame()->menuBar()->actions()) {
        if (top->menu() && top->text() == u"&Window"_s)
            windowMenu = top->menu();
    }
    QVERIFY(windowMenu);
    // Announces the menu as if it were about to open, which is when its entries are brought up to
    // date, and returns those for windows: checkable, without an object name and no separators.
    // Call it again after each step, as the actions from an earlier call may no longer be in the
    // menu.
    const auto listed = [windowMenu] {
        Q_EMIT windowMenu->aboutToShow();
        QList<QAction *> items;
        for (QAction *action : windowMenu->actions()) {
            if (!action->isSeparator() && action->objectName().isEmpty() && action->isCheckable())
                items.append(action);
        }
        return items;
    };
    const QList<QWidget *> windows{browsers[0]->frame(), browsers[1]->frame(), viewer};
    // As each title bar shows it: no modified-marker placeholder, no mnemonic.
    const auto shownTitle = [](const QWidget *window) {
        QString title = window->windowTitle();
        title.replace(u"[*]"_s, window->isWindowModified() ? u"*"_s : QString());
        return title.replace(u'&', u"&&"_s);
    };
    QList<QAction *> items = listed();
    QCOMPARE(items.size(), 3);
    for (QWidget *window : windows) {
        const QString shown = shownTitle(window);
        QVERIFY2(std::any_of(items.cbegin(), items.cend(),
                             [&](QAction *action) { return action->text() == shown; }),
                 qPrintable(window->windowTitle()));
    }
    // Choosing an entry brings its window to the front; the menu then checks it.
    for (QWidget *window : windows) {
        // Taken before the entry is triggered and used again for the check marks, where exactly
        // the entry with this text has to be checked and the others not.
        const QString shown = shownTitle(window);
        items = listed();
        auto chosen = std::find_if(items.cbegin(), items.cend(),
                                   [&](QAction *action) { return action->text() == shown; });
        QVERIFY(chosen != items.cend());
        (*chosen)->trigger();
        // Activation is up to the window system and comes later, so it is awaited before the marks
        // are read.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window, 10000);
        items = listed();
        for (QAction *action : std::as_const(items))
            QCOMPARE(action->isChecked(), action->text() == shown);
    }
    // Chosen with the mouse in the open menu: the menu closes, which changes the list,
    // while it triggers the entry.
    windowMenu->popup(browsers[1]->frame()->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(windowMenu->isVisible());
    items = listed();
    const auto firstEntry = std::find_if(items.cbegin(), items.cend(), [&](QAction *action) {
        return action->text() == shownTitle(windows.first());
    });
    QVERIFY(firstEntry != items.cend());
    // A click at the entry's place in the open menu, where trigger() above went past the menu.
    // Closing and triggering then happen in the order a user causes them.
    QTest::mouseClick(windowMenu, Qt::LeftButton, {},
                      windowMenu->actionGeometry(*firstEntry).center());
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), windows.first(), 10000);
    // The path bar shows the folder's name as written, the ampersand no mnemonic.
    QStringList pathButtons;
    for (auto *button : browsers[1]->frame()->findChildren<QToolButton *>()) {
        if (button->text().contains(u"Jerry"_s))
            pathButtons.append(button->text());
    }
    QCOMPARE(pathButtons, QStringList{u"Tom && Jerry"_s});
    // A closed window leaves the list.
    viewer->close();
    QTRY_VERIFY(viewer.isNull());
    // Of three windows two are left. The viewer must be deleted first, which the null pointer
    // shows.
    QCOMPARE(listed().size(), 2);
}

// Three ways lead to the connect window: the menu command opens it blank, an address fills it with
// a draft, and a saved server in the sidebar shows that server. Each way is checked by the server
// the window holds.
void AppDelegateTest::connectWindowFromMenuSidebarAndAddress()
{
    launch();
    RemoteConnector &connector = m_delegate->remoteConnector();
    BrowserFrame *frame = BrowserWindowController::openBrowserWindows().first()->frame();
    MainMenu::of(*frame->menuBar())->updateActions();
    QAction *command = frame->findChild<QAction *>(u"connectToRemoteServer"_s);
    QVERIFY(command && command->isEnabled());
    command->trigger();
    // The window has to be up when trigger() returns; it is also used in the next check, so a null
    // pointer must stop the test here.
    QVERIFY(connector.currentConnectWindow() && connector.currentConnectWindow()->isVisible());
    QVERIFY(connector.currentConnectWindow()->view().server().host.isEmpty());

    // What Connect to Server hands over for an sftp address.
    RemoteServer draft = RemoteServer::makeNew();
    draft.host = u"files.example.org"_s;
    draft.port = 2222;
    m_delegate->showConnectWindow(draft);
    // The connect window is already open from the menu command, so the draft has to show up in the
    // current one in place of the blank server.
    QCOMPARE(connector.currentConnectWindow()->view().server(), draft);

    // A saved bucket chosen in the sidebar: no secret in any keyring here, so the window
    // opens on it.
    RemoteServer bucket = RemoteServer::makeNew();
    bucket.kind = RemoteServer::Kind::S3;
    // A loopback address keeps the test off the network.
    bucket.host = u"http://127.0.0.1:1"_s;
    bucket.user = u"AKIDSIDEBAR"_s;
    bucket.bucket = u"sidebar-bucket"_s;
    m_delegate->serverStore().save({bucket});
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    // The row appears some time after the server is saved. clickSidebarRow() returns false without
    // clicking until then, so the retries end with a single click.
    QTRY_VERIFY(clickSidebarRow(*frame, u"sidebar-bucket"_s));
    QTRY_VERIFY_WITH_TIMEOUT(connector.currentConnectWindow()->view().server() == bucket, 30000);
    QVERIFY(connector.currentConnectWindow()->isVisible());
}

// Two ways into results and two ways out give four rows. Both ways out must leave the pane in the
// same state.
void AppDelegateTest::navigatingEndsSearchWhole_data()
{
    QTest::addColumn<bool>("smartView"); // else a search typed in the toolbar
    QTest::addColumn<bool>("bySidebar"); // else Go to Folder
    QTest::newRow("search, sidebar") << false << true;
    QTest::newRow("search, Go to Folder") << false << false;
    QTest::newRow("smart view, sidebar") << true << true;
    QTest::newRow("smart view, Go to Folder") << true << false;
}

// Leaving results for another folder ends search mode whole: the folders shown next
// have no "Where" column.
void AppDelegateTest::navigatingEndsSearchWhole()
{
    // Enters search mode, checks that the "Where" column has appeared, leaves for the Work folder
    // and checks that location, listing, search state and column all belong to a plain folder
    // again.
    QFETCH(bool, smartView);
    QFETCH(bool, bySidebar);
    const QString work = m_home->filePath(u"home/Work"_s);
    QVERIFY(Test::writeFile(m_home->filePath(u"home/notes.txt"_s), "n"));
    QVERIFY(Test::writeFile(QDir(work).filePath(u"plan.txt"_s), "p"));
    {
        // Favourites are stored before the launch, so the sidebar has a "Work" row from the start.
        // The block closes this Settings object before launch() creates its own.
        Settings settings;
        saveFavorites(settings, {QUrl::fromLocalFile(m_home->home()), QUrl::fromLocalFile(work)});
    }
    launch();
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().first();
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    QCOMPARE(pane->viewMode(), ViewMode::List);
    // Asks the pane for its view each time instead of keeping a pointer, since changing between
    // folder and results may replace it. Any view other than the outline counts as not showing the
    // column.
    const auto whereShown = [pane] {
        auto *outline = qobject_cast<FileOutlineView *>(pane->content()->focusView());
        return outline && !outline->header()->isSectionHidden(int(ListColumn::Location));
    };
    // The column has to be hidden to begin with, or its absence at the end would say nothing about
    // the search.
    QVERIFY(!whereShown());

    QVERIFY(QTest::qWaitForWindowExposed(window->frame()));
    const auto clickRow = [&](const QString &title) {
        return clickSidebarRow(*window->frame(), title);
    };

    if (smartView) {
        QVERIFY(clickRow(u"Recents"_s));
        QTRY_VERIFY_WITH_TIMEOUT(pane->search().smartTitle().has_value(), 10000);
    } else {
        QLineEdit *field = window->browserToolbar()->searchField();
        QVERIFY(field);
        // Typed key by key, as the search starts from the field's edits. notes.txt lies in the
        // home folder, so there is something to find.
        QTest::keyClicks(field, u"notes"_s);
        QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch(), 10000);
    }
    QTRY_VERIFY(whereShown());

    if (bySidebar) {
        QVERIFY(clickRow(u"Work"_s));
    } else {
        window->perform(u"goToFolder"_s, {});
        // The prompt is found by its object name, so it has to exist as soon as perform() returns.
        auto *prompt = window->findChild<TextPrompt *>(u"goToFolderPrompt"_s);
        QVERIFY(prompt);
        prompt->field()->setText(work);
        prompt->acceptButton()->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(pane->location(), QUrl::fromLocalFile(work), 10000);
    QVERIFY(waitForLoad(pane));
    QVERIFY(!pane->showsSearch());
    // Exactly the one file of the Work folder: notes.txt, left over from the results, would show
    // up here as a second item.
    QCOMPARE(pane->visibleItems().size(), 1);
    QCOMPARE(pane->visibleItems().first().name, u"plan.txt"_s);
    QVERIFY(!whereShown());
}

void AppDelegateTest::goToFolderHandsTheKeysToTheList_data()
{
    // In each row the sidebar has the keyboard before Go to Folder is used, and the pane shows
    // something other than a folder's list, so the focus cannot simply return to where it was.
    QTest::addColumn<QString>("place");   // the sidebar row chosen first
    QTest::addColumn<bool>("trashHolds"); // an item in the Trash, so that its list shows
    QTest::newRow("from the empty Trash") << u"Trash"_s << false;
    QTest::newRow("from the Trash holding an item") << u"Trash"_s << true;
    QTest::newRow("from a tag") << u"Red"_s << false;
}

// After the jump the keyboard must be in the new folder's list without a click. Three kinds of
// keys prove it, since each would do something else in the sidebar: an arrow, letters for
// type-select, and F2.
void AppDelegateTest::goToFolderHandsTheKeysToTheList()
{
    QFETCH(QString, place);
    QFETCH(bool, trashHolds);
    const QString folder = m_home->filePath(u"home/Start"_s);
    const QString target = m_home->filePath(u"home/Target"_s);
    QVERIFY(Test::writeFile(folder + u"/s.txt"_s, "x"));
    QVERIFY(Test::writeFile(target + u"/alpha.txt"_s, "x"));
    QVERIFY(Test::writeFile(target + u"/beta.txt"_s, "x"));
    if (trashHolds) {
        QVERIFY(Test::writeFile(folder + u"/gone.txt"_s, "x"));
        // The file is trashed before the launch and in the test's own home, so the Trash has its
        // item when the sidebar row is chosen.
        QVERIFY(Trash::moveToTrash(QFile::encodeName(folder + u"/gone.txt"_s)));
    }
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    BrowserFrame *frame = window->frame();
    PaneViewController *pane = window->activePane();
    QVERIFY(clickSidebarRow(*frame, place));
    // The Trash is a view of its own while a tag shows search results, so the arrival is
    // recognised in different ways.
    if (place == u"Trash")
        QTRY_VERIFY(pane->showsTrash());
    else
        QTRY_VERIFY(pane->showsSearch());

    // Ctrl+L, the path typed, Return: all keys into the window.
    QWindow *handle = frame->windowHandle();
    QTest::keyClick(handle, Qt::Key_L, Qt::ControlModifier);
    TextPrompt *prompt = nullptr;
    QTRY_VERIFY((prompt = qobject_cast<TextPrompt *>(QApplication::activeModalWidget())));
    // The field comes filled with the current place, so it is emptied before the path is typed.
    prompt->field()->clear();
    QTest::keyClicks(prompt->field(), target);
    QTest::keyClick(prompt->windowHandle(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(pane->location(), QUrl::fromLocalFile(target), 10000);
    QVERIFY(waitForLoad(pane));
    QVERIFY(!pane->showsTrash());
    // The prompt was the active window; keys sent to the browser window work again only when that
    // has become active.
    QTRY_VERIFY(QApplication::activeWindow() == frame);

    // The list has the keys: Down selects in it, type-select finds a name, F2 renames it.
    QTRY_VERIFY(pane->content()->focusView()->hasFocus());
    QTest::keyClick(handle, Qt::Key_Down);
    // Had the sidebar kept the keys, Down would have chosen its next row and taken the pane
    // elsewhere.
    QCOMPARE(pane->location(), QUrl::fromLocalFile(target)); // not Recents
    QTest::keyClick(handle, Qt::Key_B, Qt::NoModifier);
    QTest::keyClick(handle, Qt::Key_E, Qt::NoModifier);
    // The letters b and e together match beta.txt, while Down had selected alpha.txt. value(0)
    // gives an empty item when nothing is selected, so polling does not index into an empty list.
    QTRY_COMPARE(window->activeSelectedItems().value(0).name, u"beta.txt"_s);
    QTest::keyClick(handle, Qt::Key_F2);
    QTRY_COMPARE(editorTexts(pane), QStringList{u"beta.txt"_s});
}

// In the Trash, Delete cannot move anything to the Trash, so it asks for immediate deletion. The
// test gets there with one click and two keys and then cancels.
void AppDelegateTest::deleteInTheTrashAsksToDeleteImmediately()
{
    const QString folder = m_home->filePath(u"home/Start"_s);
    QVERIFY(Test::writeFile(folder + u"/s.txt"_s, "x"));
    QVERIFY(Test::writeFile(folder + u"/gone.txt"_s, "x"));
    QVERIFY(Trash::moveToTrash(QFile::encodeName(folder + u"/gone.txt"_s)));
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    BrowserFrame *frame = window->frame();
    PaneViewController *pane = window->activePane();
    // The Trash chosen in the sidebar with the mouse, then keys only: Down to its item,
    // Delete into the window.
    QVERIFY(clickSidebarRow(*frame, u"Trash"_s));
    QTRY_VERIFY(pane->showsTrash());
    QTreeView *list = pane->trashView()->view();
    // The item is listed after the view appears, and Down needs a row to go to.
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, 10000);
    QWindow *handle = frame->windowHandle();
    QTest::keyClick(handle, Qt::Key_Down);
    QVERIFY(pane->showsTrash()); // not Recents, the sidebar's next row
    QTRY_VERIFY(list->selectionModel()->isSelected(list->model()->index(0, 0)));
    // Delete has to be enabled for the Trash item now selected, not for the state before it.
    MainMenu::of(*frame->menuBar())->updateActions();
    QTest::keyClick(handle, Qt::Key_Delete);
    // This question has a different object name from the alert that Shift+Delete brings up in an
    // ordinary folder, so the name also shows which of the two paths was taken.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget()
                                 && QApplication::activeModalWidget()->objectName()
                                        == u"deleteImmediatelyConfirmation"_s,
                             5000);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QCOMPARE(box->text(), u"Delete “gone.txt” immediately?"_s);
    // Answered so that no modal box is left to block the window's end in cleanup().
    box->button(QMessageBox::Cancel)->click();
}

void AppDelegateTest::deleteSelectsTheNextRow_data() { deleteKeys(); }

// The row after the one deleted is chosen, not only outlined: the next Down goes on from
// it, and Delete acts on it.
void AppDelegateTest::deleteSelectsTheNextRow()
{
    // Of the rows a, b, c and d, b is deleted: c must be selected, and Down must then go to d. If
    // c were only the cursor row, or the cursor had gone back to the top, the last step would end
    // elsewhere.
    QFETCH(bool, deletesImmediately);
    const QString folder = m_home->filePath(u"home/Rows"_s);
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s})
        QVERIFY(Test::writeFile(folder + u'/' + name, "x"));
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    PaneViewController *pane = window->activePane();
    BrowserFrame *frame = window->frame();
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    QWindow *handle = frame->windowHandle();
    pane->selectURLs({QUrl::fromLocalFile(folder + u"/b.txt"_s)});
    QTRY_COMPARE(selectedNames(window), QStringList{u"b.txt"_s});
    // Both forms of Delete are menu shortcuts and need their actions enabled for b.txt.
    MainMenu::of(*frame->menuBar())->updateActions();

    QTest::keyClick(handle, Qt::Key_Delete,
                    deletesImmediately ? Qt::ShiftModifier : Qt::NoModifier);
    if (deletesImmediately)
        QVERIFY(answerAlert(u"deleteImmediatelyAlert"_s, u"Delete"_s));
    // Four rows less one. The listing is awaited first, since the next row can be chosen only when
    // the deleted one is gone.
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), qsizetype(3), 10000);
    QVERIFY(!QFileInfo::exists(folder + u"/b.txt"_s));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"c.txt"_s}, 10000);
    // After Shift+Delete the alert had the keyboard, so the view has to get it back before Down is
    // sent.
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(handle, Qt::Key_Down);
    QTRY_COMPARE(selectedNames(window), QStringList{u"d.txt"_s});
}

// Ctrl+D, then at once Ctrl+Z in the copy's name editor: the copy goes again, as the
// Edit menu's Undo would do.
void AppDelegateTest::undoInTheDuplicatesNameEditorUndoesTheDuplicate()
{
    // Traces one key, Ctrl+Z, through two levels of undo: first the typing in the editor, then the
    // Duplicate itself. zeta.txt is there so that the last Down has a row below the original.
    const QString folder = m_home->filePath(u"home/Copies"_s);
    QVERIFY(Test::writeFile(folder + u"/plan.txt"_s, "x"));
    QVERIFY(Test::writeFile(folder + u"/zeta.txt"_s, "x"));
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    PaneViewController *pane = window->activePane();
    BrowserFrame *frame = window->frame();
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    QWindow *handle = frame->windowHandle();
    pane->selectURLs({QUrl::fromLocalFile(folder + u"/plan.txt"_s)});
    QTRY_COMPARE(selectedNames(window), QStringList{u"plan.txt"_s});
    MainMenu::of(*frame->menuBar())->updateActions();

    QTest::keyClick(handle, Qt::Key_D, Qt::ControlModifier);
    const QString copy = folder + u"/plan copy.txt"_s;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(copy), 10000);
    // The editor opens by itself on the new copy, and the keys must be in it before any are typed.
    QTRY_COMPARE_WITH_TIMEOUT(editorTexts(pane), QStringList{u"plan copy.txt"_s}, 10000);
    QTRY_VERIFY(QApplication::focusWidget()
                && qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    // Typing is undone in the editor first; then the next Ctrl+Z undoes the Duplicate.
    QTest::keyClick(handle, Qt::Key_X);
    // The editor selects the name without its extension, so x replaces "plan copy" and ".txt"
    // remains.
    QCOMPARE(editorTexts(pane), QStringList{u"x.txt"_s});
    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editorTexts(pane), QStringList{u"plan copy.txt"_s});
    // The first Ctrl+Z was used up by the editor, so the copy must still be on disk.
    QVERIFY(QFileInfo::exists(copy));
    // With no typing left to take back, the same key now reaches the Duplicate. The copy goes, the
    // editor closes with it, and the original stays.
    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(copy), 10000);
    QVERIFY(QFileInfo::exists(folder + u"/plan.txt"_s));
    QTRY_VERIFY(editorTexts(pane).isEmpty());
    QVERIFY(alertTexts().isEmpty());
    // The list keeps the keys, the original chosen in it, as after any undo of Duplicate.
    QTRY_COMPARE_WITH_TIMEOUT(viewSelectedNames(pane), QStringList{u"plan.txt"_s}, 10000);
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(handle, Qt::Key_Down);
    // From plan.txt, Down reaches zeta.txt only if the cursor is on the original as well as the
    // selection.
    QTRY_COMPARE(viewSelectedNames(pane), QStringList{u"zeta.txt"_s});
}

// Ctrl+D, the copy's name kept with Return, then Ctrl+Z: the copy goes and the original is
// chosen again.
void AppDelegateTest::undoOfDuplicateChoosesTheOriginal()
{
    // Differs from the test above in that the editor is closed first, so Ctrl+Z comes from the
    // list and goes straight to the Duplicate.
    const QString folder = m_home->filePath(u"home/Copies"_s);
    QVERIFY(Test::writeFile(folder + u"/plan.txt"_s, "x"));
    QVERIFY(Test::writeFile(folder + u"/zeta.txt"_s, "x"));
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    PaneViewController *pane = window->activePane();
    BrowserFrame *frame = window->frame();
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    QWindow *handle = frame->windowHandle();
    pane->selectURLs({QUrl::fromLocalFile(folder + u"/plan.txt"_s)});
    QTRY_COMPARE(viewSelectedNames(pane), QStringList{u"plan.txt"_s});
    MainMenu::of(*frame->menuBar())->updateActions();

    QTest::keyClick(handle, Qt::Key_D, Qt::ControlModifier);
    const QString copy = folder + u"/plan copy.txt"_s;
    QTRY_COMPARE_WITH_TIMEOUT(editorTexts(pane), QStringList{u"plan copy.txt"_s}, 10000);
    // Return accepts the suggested name unchanged. The editor has to close without a rename, and
    // the copy stays selected.
    QTest::keyClick(handle, Qt::Key_Return);
    QTRY_VERIFY(editorTexts(pane).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(viewSelectedNames(pane), QStringList{u"plan copy.txt"_s}, 10000);
    QTRY_VERIFY(view->hasFocus());
    // There is something to undo only since the Duplicate, so the Undo action has to be validated
    // again before its shortcut is used.
    MainMenu::of(*frame->menuBar())->updateActions();
    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(copy), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(viewSelectedNames(pane), QStringList{u"plan.txt"_s}, 10000);
    QVERIFY(view->hasFocus());
}

// Rename Multiple as the user reaches it: the items chosen, F2, the rule typed in the sheet
// and Return. The renamed items are still the selection the view shows, under their new
// names, and so is the one whose name the rule leaves alone.
void AppDelegateTest::renameMultipleKeepsTheItemsSelected()
{
    // The rule replaces a with o: alpha.txt becomes olpho.txt and beta.txt becomes beto.txt, while
    // other.txt has no a and keeps its name. zeta.txt would match but is not selected, so it must
    // not turn up in the result.
    const QString folder = m_home->filePath(u"home/Batch"_s);
    for (const QString &name : {u"alpha.txt"_s, u"beta.txt"_s, u"other.txt"_s, u"zeta.txt"_s})
        QVERIFY(Test::writeFile(folder + u'/' + name, "x"));
    BrowserWindowController *window = launchActiveWindow(folder);
    QVERIFY(window);
    PaneViewController *pane = window->activePane();
    BrowserFrame *frame = window->frame();
    QWindow *handle = frame->windowHandle();
    pane->content()->focusView()->setFocus();
    pane->selectURLs({QUrl::fromLocalFile(folder + u"/alpha.txt"_s),
                      QUrl::fromLocalFile(folder + u"/beta.txt"_s),
                      QUrl::fromLocalFile(folder + u"/other.txt"_s)});
    QTRY_COMPARE(viewSelectedNames(pane),
                 (QStringList{u"alpha.txt"_s, u"beta.txt"_s, u"other.txt"_s}));
    MainMenu::of(*frame->menuBar())->updateActions();
    // With several items selected, F2 brings up the sheet and not the editor in the row.
    QTest::keyClick(handle, Qt::Key_F2);
    QLineEdit *find = nullptr;
    // The sheet can be in the frame before it is visible; both are awaited, and the assignment is
    // repeated with each poll.
    QTRY_VERIFY((find = frame->findChild<QLineEdit *>(u"find"_s)) && find->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), find);
    // The sheet is a window of its own, over the browser window.
    QWindow *sheet = find->window()->windowHandle();
    QTRY_COMPARE(QGuiApplication::focusWindow(), sheet);
    // The focus starts in the find field, Tab goes to the replacement, and the letters follow the
    // focus. The text compared next shows that "o" did not end up in the first field.
    QTest::keyClick(sheet, 'a');
    QTest::keyClick(sheet, Qt::Key_Tab);
    QTest::keyClick(sheet, 'o');
    QCOMPARE(find->text(), u"a"_s);
    // Rename is offered once the new names are worked out, as the user waits to see them.
    QAbstractButton *rename = nullptr;
    // More than one button may carry this name, so the visible one is taken.
    for (QAbstractButton *each : frame->findChildren<QAbstractButton *>(u"rename"_s)) {
        if (each->isVisible())
            rename = each;
    }
    QVERIFY(rename);
    // Return presses the button only while it is enabled, so sending it earlier would do nothing.
    QTRY_VERIFY(rename->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + u"/olpho.txt"_s)
                                 && QFileInfo::exists(folder + u"/beto.txt"_s),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(viewSelectedNames(pane),
                              (QStringList{u"beto.txt"_s, u"olpho.txt"_s, u"other.txt"_s}), 10000);
    // And it stays so once the folder's watch has reported the renames.
    Test::watchNothingHappens(400);
    // Checked in the view and in the window, because a late report from the watch could reset one
    // of them and leave the other.
    QCOMPARE(viewSelectedNames(pane), (QStringList{u"beto.txt"_s, u"olpho.txt"_s, u"other.txt"_s}));
    QCOMPARE(selectedNames(window), (QStringList{u"beto.txt"_s, u"olpho.txt"_s, u"other.txt"_s}));
}

namespace {

// Which part of `window` has the keyboard focus: "list 1" (the first pane's folder view),
// "path 2", "size 1", "sidebar", "toolbar", or "elsewhere".
QString focusedPart(BrowserWindowController &window, QString *toolbarItem)
{
    // Works from the focus widget outwards: first the parts of each pane, then the sidebar and the
    // toolbar. With no focus widget the answer is "none".
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return u"none"_s;
    const QList<PaneViewController *> panes = window.panes()->allPanes();
    for (qsizetype i = 0; i < panes.size(); ++i) {
        // Panes are counted from 1 in the names, so index 0 gives "list 1".
        const QString number = QString::number(i + 1);
        QWidget *view = panes[i]->content()->focusView();
        // The focus can be on a child of the view, such as a name editor, so descendants count as
        // the list. The path bar likewise counts as one part whichever of its children has the
        // focus.
        if (focus == view || view->isAncestorOf(focus))
            return u"list "_s + number;
        if (panes[i]->footer()->pathBar()->isAncestorOf(focus))
            return u"path "_s + number;
        if (focus == panes[i]->footer()->slider())
            return u"size "_s + number;
    }
    // A window without a sidebar gives null here, which never equals `focus`, as that was checked
    // above.
    if (QTreeView *sidebar = sidebarOf(*window.frame()); focus == sidebar)
        return u"sidebar"_s;
    if (window.browserToolbar()->isAncestorOf(focus)) {
        // Optional: callers that only want the part pass null, and the name is written only when
        // the toolbar has the focus.
        if (toolbarItem) {
            *toolbarItem = focus->accessibleName();
            // The accessible name comes first. Tool buttons without one are named by their default
            // action or, failing that, by their own text.
            if (auto *button = qobject_cast<QToolButton *>(focus); button && toolbarItem->isEmpty())
                *toolbarItem =
                    button->defaultAction() ? button->defaultAction()->text() : button->text();
        }
        return u"toolbar"_s;
    }
    // The class name says in a failure message where the focus went.
    return u"elsewhere: "_s + QString::fromLatin1(focus->metaObject()->className());
}

} // namespace

void AppDelegateTest::keysReachEveryPartOfTheWindow_data()
{
    // The parts are listed in the order of travel and end with "list 1", where the test starts.
    // The lists for Shift+Tab and Ctrl+Shift+F6 are those of Tab and Ctrl+F6 backwards, apart from
    // that last entry.
    QTest::addColumn<bool>("twoPanes");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The parts the focus passes through, each once, until it is back where it started.
    // Each takes one key but the toolbar, whose buttons are stops of their own (the path
    // bar is one stop, its folders reached with the arrows).
    QTest::addColumn<QStringList>("parts");
    // The column is an int, so the flags are converted as in linuxKeys_data().
    const int none = int(Qt::NoModifier);
    QTest::newRow("one pane, Tab")
        << false << int(Qt::Key_Tab) << none
        << QStringList{u"path 1"_s, u"size 1"_s, u"sidebar"_s, u"toolbar"_s, u"list 1"_s};
    QTest::newRow("one pane, Shift+Tab")
        << false << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
        << QStringList{u"toolbar"_s, u"sidebar"_s, u"size 1"_s, u"path 1"_s, u"list 1"_s};
    QTest::newRow("two panes, Tab")
        << true << int(Qt::Key_Tab) << none << QStringList{u"list 2"_s, u"list 1"_s};
    QTest::newRow("two panes, Ctrl+F6")
        << true << int(Qt::Key_F6) << int(Qt::ControlModifier)
        << QStringList{u"path 1"_s, u"sidebar"_s, u"toolbar"_s, u"list 1"_s};
    QTest::newRow("two panes, Ctrl+Shift+F6")
        << true << int(Qt::Key_F6) << int(Qt::ControlModifier | Qt::ShiftModifier)
        << QStringList{u"toolbar"_s, u"sidebar"_s, u"path 1"_s, u"list 1"_s};
}

void AppDelegateTest::keysReachEveryPartOfTheWindow()
{
    // Presses the same key until the focus is back in the first list, and writes down each part it
    // comes through. The result is compared with the row, so a part left out, visited twice or in
    // another place is noticed.
    QFETCH(bool, twoPanes);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, parts);
    const QString folder = m_home->filePath(u"home/Parts"_s);
    QVERIFY(Test::writeFile(folder + u"/inner/deep.txt"_s, "x"));
    QVERIFY(Test::writeFile(folder + u"/a.txt"_s, "x"));
    launch({QUrl::fromLocalFile(folder)});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().constLast();
    BrowserFrame *frame = window->frame();
    PaneViewController *pane = window->activePane();
    QVERIFY(waitForLoad(pane));
    // Somewhere to go back to, so Back is a stop.
    pane->navigateTo(QUrl::fromLocalFile(folder + u"/inner"_s));
    QVERIFY(waitForLoad(pane));
    // The number of panes at launch is not assumed: the command is used only when it differs from
    // what the row asks for, as toggling regardless could close a pane.
    if (twoPanes != (window->panes()->secondary() != nullptr))
        window->perform(u"toggleDualPane"_s, {});
    QCOMPARE(window->panes()->secondary() != nullptr, twoPanes);
    if (twoPanes)
        QVERIFY(waitForLoad(window->panes()->secondary()));
    window->setShowsSidebar(true);
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    pane->content()->focusView()->setFocus();
    // The loop ends on "list 1", so the round trip has to begin there.
    QTRY_COMPARE(focusedPart(*window, nullptr), u"list 1"_s);

    QStringList seen;
    QSet<QString> toolbarItems;
    // Stops after 40 keys, so a focus that circles without reaching the first list ends in a
    // failed comparison and not in an endless loop. For two panes and Tab it takes two steps: list
    // 2, then list 1.
    for (int step = 0; step < 40 && (seen.isEmpty() || seen.constLast() != u"list 1"); ++step) {
        QTest::keyClick(frame->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QString item;
        const QString part = focusedPart(*window, &item);
        if (!item.isEmpty())
            toolbarItems.insert(item);
        // A part is noted when it is entered. Staying in it for a second key is accepted for the
        // toolbar alone, whose buttons are separate stops; anywhere else it means that a key was
        // swallowed.
        if (seen.isEmpty() || seen.constLast() != part)
            seen.append(part);
        else
            QVERIFY2(part == u"toolbar"_s, qPrintable(part + u" took two keys"_s));
    }
    // Joined into one string, so that a failure prints both routes in full and not just the first
    // differing entry.
    QCOMPARE(seen.join(u','), parts.join(u','));
    // Single buttons are checked in the one row that walks through them forwards. Back is among
    // them because the pane went into the inner folder first and so has a history; a disabled
    // button would not take the focus.
    if (!twoPanes && key == Qt::Key_Tab) {
        for (const QString &item : {u"Back"_s, u"as Icons"_s, u"as List"_s, u"as Columns"_s,
                                    u"as Gallery"_s, u"Search"_s})
            QVERIFY2(toolbarItems.contains(item), qPrintable(item));
    }
}

// F10 from the list opens the first menu of the bar as a popup, and the Right key then moves to
// the second. The popup itself gets the arrow key, because it holds the keyboard while it is open.
void AppDelegateTest::f10OpensTheMenuBar()
{
    const QString folder = m_home->filePath(u"home/Menus"_s);
    QVERIFY(Test::writeFile(folder + u"/a.txt"_s, "x"));
    launch({QUrl::fromLocalFile(folder)});
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().constLast();
    BrowserFrame *frame = window->frame();
    QVERIFY(waitForLoad(window->activePane()));
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    window->activePane()->content()->focusView()->setFocus();
    QTest::keyClick(frame->windowHandle(), Qt::Key_F10);
    // The popup is awaited before its pointer is taken, as the cast would give null until it is
    // up.
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QCOMPARE(menu, frame->menuBar()->actions().constFirst()->menu());
    // The arrows go on to the next menu, and every menu of the bar has an access letter.
    QTest::keyClick(menu, Qt::Key_Right);
    QTRY_COMPARE(QApplication::activePopupWidget(), frame->menuBar()->actions().at(1)->menu());
    // Closed before the test ends, so that no popup holds the keyboard when cleanup() destroys the
    // window it belongs to.
    QApplication::activePopupWidget()->close();
    for (QAction *title : frame->menuBar()->actions().mid(1))
        QVERIFY2(title->text().contains(u'&'), qPrintable(title->text()));
}

// Supplies main() with a QApplication and runs the tests above. The generated file is included
// after it because the class with Q_OBJECT is defined in this source and not in a header, so its
// meta-object code has to be compiled along with it.
QTEST_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"
