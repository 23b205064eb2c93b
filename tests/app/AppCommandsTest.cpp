/*
 * Drives the application's menu commands end to end: menus are opened, actions triggered and keys
 * sent, and the results read from panes, windows, the clipboard and the disk. Each test starts
 * with a fresh isolated home, lays out the files it needs, then calls launch() to start an
 * application delegate and wait for a loaded browser window. Much of the work finishes later, so
 * the checks poll with a time limit instead of reading a result once.
 */
#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SettingsWindow.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "connect/RemoteConnector.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/LaneStall.h"
#include "support/TestFiles.h"
#include "views/FileContentView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <optional>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

// Searches depth first by object name, which unlike the shown text doesn't change with state. Null
// means the menu has no such item, and some tests check for exactly that.
QAction *findItem(const QMenu &menu, const QString &name)
{
    for (QAction *item : menu.actions()) {
        if (item->objectName() == name)
            return item;
        if (QMenu *submenu = item->menu())
            if (QAction *found = findItem(*submenu, name))
                return found;
    }
    return nullptr;
}

// Keeps the order of the items, so a comparison with it checks the sorting as well as the
// contents.
QStringList names(const QList<FileItem> &items)
{
    QStringList list;
    for (const FileItem &item : items)
        list.append(item.name);
    return list;
}

} // namespace

// The application objects are made by launch() and not by init(), which lets a test prepare files
// or environment variables that must be in place before start-up.
class AppCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void backgroundMenuFollowsTheWindow();
    void itemsMenuRunsWindowCommands();
    void itemsMenuFollowsTheSelectionsKinds_data();
    void itemsMenuFollowsTheSelectionsKinds();
    void settingsWindowIsKept();
    void hiddenFilesSettingReachesOpenPanes();
    void networkOpensTheDesktopShares();
    void emptyTrashAsksFirst();
    void remoteServerCommandAnswers();

private:
    void launch(const QString &folder);
    // Finds the menu through the window's menu bar, so it can be used only after launch() has set
    // m_window.
    MainMenu &mainMenu() { return *MainMenu::of(*m_window->frame()->menuBar()); }

    // The order matters: the delegate is built on a reference to the settings, so it is declared
    // after them and would be destroyed before them.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
    // Not owned here; valid only while the application objects made by launch() live.
    BrowserWindowController *m_window = nullptr;
};

void AppCommandsTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(m_home->home()));
}

void AppCommandsTest::cleanup()
{
    // Takes the objects down in the reverse order of their making, the home last, so that nothing
    // still running loses its settings or its folders.
    m_window = nullptr;
    m_delegate.reset();
    m_settings.reset();
    m_home.reset();
}

// Starts the application on `folder`, which should exist by now, and returns once the active pane
// has finished loading.
void AppCommandsTest::launch(const QString &folder)
{
    m_settings = std::make_unique<Settings>();
    m_delegate = std::make_unique<AppDelegate>(*m_settings);
    m_delegate->willFinishLaunching();
    // The folder is handed over before launching finishes, so it is already known when the first
    // window is decided on.
    m_delegate->openURLsInBrowser({QUrl::fromLocalFile(folder)});
    m_delegate->finishLaunching();
    QTRY_VERIFY_WITH_TIMEOUT(!BrowserWindowController::openBrowserWindows().isEmpty(), 10000);
    // The window list belongs to the class and not to this delegate; the last entry is the one the
    // test works with.
    m_window = BrowserWindowController::openBrowserWindows().constLast();
    QVERIFY(QTest::qWaitFor([this] { return !m_window->activePane()->isLoading(); }, 10000));
}

// Checks the menu opened on a pane's empty space: its items must reflect the clipboard, the sort
// order and the settings at the time it is made.
void AppCommandsTest::backgroundMenuFollowsTheWindow()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(folder));
    launch(folder);
    // The clipboard belongs to the QApplication, which lives through all the tests, so what
    // another test copied could still be there.
    QApplication::clipboard()->clear();
    PaneViewController *pane = m_window->activePane();
    QWidget *view = pane->content()->focusView();
    // An empty item list asks for the background menu. The caller owns the menu returned, hence
    // the unique_ptr.
    std::unique_ptr<QMenu> menu(m_window->contextMenuForPane(*pane, {}, view));
    QAction *paste = findItem(*menu, u"paste"_s);
    QVERIFY(paste);
    QVERIFY(!paste->isEnabled()); // nothing on the clipboard
    QCOMPARE(findItem(*menu, u"toggleHiddenFiles"_s)->text(), u"Show Hidden Files"_s);
    // The current sort key carries the check mark, as in the View menu.
    QAction *byName = nullptr;
    // The sort items share one object name and differ in their data, so findItem() would stop at
    // the first of them.
    for (QAction *item : menu->findChildren<QAction *>()) {
        if (item->objectName() == u"sortBy" && item->data().toString() == u"name")
            byName = item;
    }
    QVERIFY(byName && byName->isChecked());

    m_settings->setValue(SettingsKey::showHiddenFiles, true);
    // The text is checked on a menu made after the change; the first menu isn't expected to follow
    // the setting.
    std::unique_ptr<QMenu> again(m_window->contextMenuForPane(*pane, {}, view));
    QCOMPARE(findItem(*again, u"toggleHiddenFiles"_s)->text(), u"Hide Hidden Files"_s);
    findItem(*again, u"newFolder"_s)->trigger();
    // The folder is made after trigger() has returned, so the disk is polled for it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + u"/untitled folder"_s).isDir(), 10000);
}

// Runs commands from the menu of a selected file, first on a menu made directly, then on one
// opened by the keyboard.
void AppCommandsTest::itemsMenuRunsWindowCommands()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(Test::writeFile(folder + u"/notes.txt"_s, "x"));
    launch(folder);
    PaneViewController *pane = m_window->activePane();
    // The file has to be listed before it can be selected by its URL.
    QTRY_COMPARE_WITH_TIMEOUT(names(pane->visibleItems()), QStringList{u"notes.txt"_s}, 10000);
    pane->selectURLs({QUrl::fromLocalFile(folder + u"/notes.txt"_s)});
    QTRY_COMPARE(pane->content()->selectedItems().size(), 1);
    std::unique_ptr<QMenu> menu(m_window->contextMenuForPane(
        *pane, pane->content()->selectedItems(), pane->content()->focusView()));
    QVERIFY(findItem(*menu, u"openSelection"_s)->isEnabled());
    QVERIFY(findItem(*menu, u"renameSelection"_s)->isEnabled());
    // One pane: no transfers to the other.
    QVERIFY(!findItem(*menu, u"copyToOtherPane"_s));
    findItem(*menu, u"copyPath"_s)->trigger();
    QTRY_COMPARE(QApplication::clipboard()->text(), folder + u"/notes.txt"_s);

    // Shift+F10 opens the same menu at the selection, from the keyboard.
    m_window->frame()->activateWindow();
    // Key events and focus go to the active window, so the test waits for it before sending the
    // key.
    QVERIFY(QTest::qWaitForWindowActive(m_window->frame()));
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(findItem(*popup, u"openSelection"_s));
    // Opening the menu must leave the selection as it was.
    QCOMPARE(pane->content()->selectedItems().size(), 1);
    // An open popup would keep grabbing the input that follows.
    popup->close();
}

// Each row describes a folder, a selection in it and the items the menu should then show. A
// selection of mixed kinds should get only what suits all of it, except where a row shows
// otherwise, as with the animation.
void AppCommandsTest::itemsMenuFollowsTheSelectionsKinds_data()
{
    QTest::addColumn<QStringList>("files");    // a name ending in "/" is a folder
    QTest::addColumn<int>("manyArchives");     // more, "z00000.zip" on, to select with them
    QTest::addColumn<QStringList>("selected"); // none: Select All
    QTest::addColumn<QString>("removed");      // a selected file deleted, then asked again
    // The gathering of the selection's kinds is held while the menu first opens, then let go.
    QTest::addColumn<bool>("held");
    QTest::addColumn<QStringList>("shown"); // the items that hang on the selection's kinds
    // Compared only in rows that are held or that remove a file, where the menu is opened a second
    // time; the others leave it empty.
    QTest::addColumn<QStringList>("shownAfter");
    const QStringList none;
    QTest::newRow("folders") << QStringList{u"a/"_s, u"b/"_s} << 0 << none << QString() << false
                             << QStringList{u"openInNewTab"_s} << none;
    // Neither the folders' item nor the files' item fits a mixed selection, so nothing conditional
    // is shown.
    QTest::newRow("a folder and a file")
        << QStringList{u"a/"_s, u"t.txt"_s} << 0 << none << QString() << false << none << none;
    QTest::newRow("the file of a folder and a file")
        << QStringList{u"a/"_s, u"t.txt"_s} << 0 << QStringList{u"t.txt"_s} << QString() << false
        << QStringList{u"openWithMenu"_s} << none;
    QTest::newRow("stills") << QStringList{u"p.jpg"_s, u"q.jpeg"_s} << 0 << none << QString()
                            << false
                            << QStringList{u"openWithMenu"_s, u"rotateLeft"_s, u"createPDF"_s}
                            << none;
    // The PDF keeps rotation away, while making a PDF is still offered.
    QTest::newRow("a still and a PDF")
        << QStringList{u"p.jpg"_s, u"d.pdf"_s} << 0 << none << QString() << false
        << QStringList{u"openWithMenu"_s, u"createPDF"_s} << none;
    // One animation among the images is enough for the play item, and the still beside it doesn't
    // prevent it.
    QTest::newRow("an animation") << QStringList{u"m.gif"_s, u"p.png"_s} << 0 << none << QString()
                                  << false
                                  << QStringList{u"openWithMenu"_s, u"playAnimation"_s,
                                                 u"rotateLeft"_s, u"createPDF"_s}
                                  << none;
    // The text file alone keeps "uncompress" out: with three files selected it is missing, and
    // once t.txt is deleted the two archives left bring it back.
    QTest::newRow("archives, then a text goes from under the selection")
        << QStringList{u"a.zip"_s, u"b.tar.gz"_s, u"t.txt"_s} << 0 << none << u"t.txt"_s << false
        << QStringList{u"openWithMenu"_s} << QStringList{u"openWithMenu"_s, u"uncompress"_s};
    // More than are gathered at once: all of them are the rows' totals.
    QTest::newRow("thousands of archives, then a text goes from under the selection")
        << QStringList{u"t.txt"_s} << 2100 << none << u"t.txt"_s << false
        << QStringList{u"openWithMenu"_s} << QStringList{u"openWithMenu"_s, u"uncompress"_s};
    // The menu is made from what was gathered, never from the items themselves: while the
    // gathering is held, what hangs on the kinds waits.
    QTest::newRow("thousands of archives, gathered late")
        << QStringList{u"a.zip"_s} << 2100 << none << QString() << true
        << QStringList{u"openWithMenu"_s} << QStringList{u"openWithMenu"_s, u"uncompress"_s};
    // A single folder among 2101 items is enough to take away both the open-with menu and
    // "uncompress".
    QTest::newRow("thousands of archives and a folder")
        << QStringList{u"a/"_s} << 2100 << none << QString() << false << none << none;
}

// The items menu of a selection offers what its kinds call for, as the window gathered
// them: at once for a few items, in the background for thousands, also after an item goes
// from under the selection. It is opened from the keyboard, at the selection.
void AppCommandsTest::itemsMenuFollowsTheSelectionsKinds()
{
    QFETCH(QStringList, files);
    QFETCH(int, manyArchives);
    QFETCH(QStringList, selected);
    QFETCH(QString, removed);
    QFETCH(bool, held);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, shownAfter);
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(folder));
    // Every file holds the same single byte, so the kinds the rows expect can follow only from the
    // names.
    for (const QString &name : std::as_const(files)) {
        if (name.endsWith(u'/'))
            QVERIFY(QDir().mkpath(folder + u'/' + name));
        else
            QVERIFY(Test::writeFile(folder + u'/' + name, "x"));
    }
    // The number is padded to five digits: i = 7 gives z00007.zip, and 2100 archives end at
    // z02099.zip.
    for (int i = 0; i < manyArchives; ++i)
        QVERIFY(Test::writeFile(folder + u"/z%1.zip"_s.arg(i, 5, 10, QChar(u'0')), "x"));
    const qsizetype count = files.size() + manyArchives;
    launch(folder);
    PaneViewController *pane = m_window->activePane();
    // Select All takes in only what is listed, so the whole folder must have arrived first.
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), count, 10000);
    m_window->frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window->frame()));
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    std::optional<Test::LaneStall> stall;
    // The stall has to be armed before anything is selected, since selecting is what starts the
    // gathering.
    if (held) {
        stall.emplace(IoExecutor::Lane::Compute);
        stall->arm();
    }
    if (selected.isEmpty()) {
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    } else {
        QSet<QUrl> urls;
        for (const QString &name : std::as_const(selected))
            urls.insert(QUrl::fromLocalFile(folder + u'/' + name));
        pane->selectURLs(urls);
    }
    // For Select All the expected number is the whole folder: one named file plus 2100 archives
    // makes 2101.
    const qsizetype selectedCount = selected.isEmpty() ? count : selected.size();
    QTRY_COMPARE_WITH_TIMEOUT(pane->content()->selectedItems().size(), selectedCount, 10000);

    // The items of the menu opened now that hang on the selection's kinds.
    const QStringList conditional{u"openInNewTab"_s, u"openWithMenu"_s, u"playAnimation"_s,
                                  u"uncompress"_s,   u"rotateLeft"_s,   u"createPDF"_s};
    // Returns the conditional items found, or a bracketed word for the step that failed. QVERIFY
    // can't be used in a function that returns a value, so a failure travels back as a list that
    // matches no row and shows up in the comparison.
    const auto openMenu = [&] {
        // A large selection's kinds are gathered in the background as it is made.
        if (!stall
            && !QTest::qWaitFor([&] { return m_window->selectionKinds().has_value(); }, 10000))
            return QStringList{u"(not gathered)"_s};
        // A menu closed leaves the window to take the keys again.
        m_window->frame()->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window->frame()))
            return QStringList{u"(window not active)"_s};
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000))
            return QStringList{u"(no menu)"_s};
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QStringList found;
        // The result follows the order of `conditional`, so the rows must list their items in that
        // order too.
        for (const QString &name : conditional) {
            // A submenu may carry the name on the QMenu itself and not on its action, which
            // findItem() doesn't look at.
            if (findItem(*popup, name) || popup->findChild<QMenu *>(name))
                found.append(name);
        }
        // Whatever the kinds, the commands every selection has are there and enabled.
        if (!findItem(*popup, u"openSelection"_s) || !findItem(*popup, u"copy"_s)->isEnabled())
            found.append(u"(no Open or Copy)"_s);
        // Closed before returning, so that the next call can't mistake this popup for its own.
        popup->close();
        return found;
    };
    QCOMPARE(openMenu(), shown);
    if (stall) {
        // Still empty after the menu was shown, which proves that the menu didn't wait for the
        // gathering.
        QVERIFY(!m_window->selectionKinds());
        // Destroying the stall releases the lane. With the optional empty, openMenu() now waits
        // for the kinds before it opens the menu.
        stall.reset();
        QCOMPARE(openMenu(), shownAfter);
    }

    if (removed.isEmpty())
        return;
    QVERIFY(QFile::remove(folder + u'/' + removed));
    // The listing and the selection are awaited separately, as one may change before the other. In
    // the row of three files both go from 3 to 2.
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), count - 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pane->content()->selectedItems().size(), selectedCount - 1, 10000);
    QCOMPARE(openMenu(), shownAfter);
}

// Asks for the settings three times, twice while the window is open or new and once after closing
// it, and expects the same window each time.
void AppCommandsTest::settingsWindowIsKept()
{
    launch(m_home->home());
    mainMenu().action(u"showSettings"_s)->trigger();
    SettingsWindow *window = m_delegate->settingsWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Settings"_s);
    mainMenu().action(u"showSettings"_s)->trigger();
    QCOMPARE(m_delegate->settingsWindow(), window);
    window->close();
    // Closing only hides the window; the pointer is used again below, so the object must survive.
    QVERIFY(!window->isVisible());
    mainMenu().action(u"showSettings"_s)->trigger();
    QCOMPARE(m_delegate->settingsWindow(), window);
    QVERIFY(window->isVisible());
    // Counts the top-level windows as well, since the delegate's pointer alone wouldn't reveal a
    // second one left open.
    int settingsWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        settingsWindows += qobject_cast<SettingsWindow *>(widget) ? 1 : 0;
    QCOMPARE(settingsWindows, 1);
}

// Changes the setting through the check box, as a user would, and expects a pane opened earlier to
// list the hidden file without being reopened.
void AppCommandsTest::hiddenFilesSettingReachesOpenPanes()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(Test::writeFile(folder + u"/.secret"_s, "x"));
    QVERIFY(Test::writeFile(folder + u"/shown.txt"_s, "x"));
    launch(folder);
    PaneViewController *pane = m_window->activePane();
    QTRY_COMPARE_WITH_TIMEOUT(names(pane->visibleItems()), QStringList{u"shown.txt"_s}, 10000);
    m_delegate->showSettings();
    auto *box = m_delegate->settingsWindow()->findChild<QCheckBox *>(u"showHiddenFiles"_s);
    QVERIFY(box && !box->isChecked());
    box->click();
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    QTRY_COMPARE_WITH_TIMEOUT(names(pane->visibleItems()),
                              (QStringList{u".secret"_s, u"shown.txt"_s}), 10000);
}

// Points the runtime directory into the test's home, so that the command finds a gvfs folder made
// here and not the desktop's own.
void AppCommandsTest::networkOpensTheDesktopShares()
{
    const QString runtime = m_home->filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime + u"/gvfs"_s));
    Test::ScopedEnvironment environment;
    // Set before launch(), so that start-up already sees it.
    environment.set("XDG_RUNTIME_DIR", runtime);
    launch(m_home->home());
    m_window->frame()->activateWindow();
    mainMenu().action(u"openNetwork"_s)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->activePane()->location().toLocalFile(),
                              runtime + u"/gvfs"_s, 10000);
}

void AppCommandsTest::emptyTrashAsksFirst()
{
    // Something in the home trash, so that the command asks; the answer is Cancel, since
    // the command looks at every trash of the user, also outside the test's home.
    const QString trash = m_home->dataHome() + u"/Trash"_s;
    // A trashed item is a pair: the file under files/ and a record of the same name under info/
    // with its original path and deletion date.
    QVERIFY(Test::writeFile(trash + u"/files/old.txt"_s, "x"));
    QVERIFY(Test::writeFile(trash + u"/info/old.txt.trashinfo"_s,
                            "[Trash Info]\nPath=/tmp/old.txt\nDeletionDate=2024-01-01T00:00:00\n"));
    launch(m_home->home());
    QAction *item = mainMenu().action(u"emptyTrash"_s);
    // The enabled state is refreshed explicitly, because no one opens the menu here.
    mainMenu().updateActions();
    QVERIFY(item->isEnabled());
    bool asked = false;
    // A timer answers the question, which works whether trigger() returns at once or runs an event
    // loop until the box is closed.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Matching the object name keeps the timer from dismissing some other modal window; until
        // the right one appears, each tick does nothing.
        if (!box || box->objectName() != u"emptyTrashConfirmation")
            return;
        asked = true;
        box->reject();
    });
    poll.start(10);
    item->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(asked, 10000);
    // After Cancel the trashed file must still be there.
    QVERIFY(QFileInfo::exists(trash + u"/files/old.txt"_s));
}

// Checks that the connection commands are enabled and that the remote one opens its window;
// nothing is filled in or connected.
void AppCommandsTest::remoteServerCommandAnswers()
{
    launch(m_home->home());
    QAction *item = mainMenu().action(u"connectToRemoteServer"_s);
    mainMenu().updateActions();
    QVERIFY(item->isEnabled());
    QVERIFY(mainMenu().action(u"connectToServer"_s)->isEnabled());
    QVERIFY(mainMenu().action(u"quickOpen"_s)->isEnabled());
    item->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->remoteConnector().currentConnectWindow(), 10000);
}

// Creates the QApplication and runs the slots one by one, with init() and cleanup() around each.
// The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AppCommandsTest)
#include "AppCommandsTest.moc"
