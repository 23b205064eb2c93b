/*
 * Gives commands by name to a real browser window and checks the result in the pane, the menus,
 * the undo stack and the disk. init() makes an isolated home with a small folder of files and the
 * services over it; open() shows that folder in a window and waits until its panes have loaded;
 * cleanup() deletes the windows before the services they use. Tests select items by name, then
 * call perform(), validate() or fillMenu() on the window. Many commands finish in the background,
 * so their results are polled with a time limit. The application tests set the XDG variables
 * before they open the window.
 */
#include "browser/WindowCommands.h"

#include "browser/BatchRenameView.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/MessageBoxAlerts.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "model/Favorites.h"
#include "model/Settings.h"
#include "operations/ItemActionAlerts.h"
#include "operations/ItemActions.h"
#include "operations/TransferQueue.h"
#include "platform/ApplicationIndexService.h"
#include "platform/IoExecutor.h"
#include "support/CountingAlerts.h"
#include "support/IsolatedHome.h"
#include "support/LaneStall.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/ScopedEnvironment.h"
#include "support/SystemMimeData.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "views/FileContentView.h"
#include "widgets/TextPrompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;
using Vorel::Test::LaneStall;
using Vorel::Test::waitForLoad;

namespace {

// In milliseconds, and an upper bound only: the polling macros go on as soon as their condition
// holds.
constexpr int loadTimeout = 10000;

// Whether the folder view shows a name editor holding `name`.
bool isEditingName(Vorel::PaneViewController *pane, const QString &name)
{
    // The editor is a descendant of the view that takes the focus, not necessarily a direct child,
    // so the search is recursive. Only visible ones count, because a closed editor may still exist
    // until it is deleted.
    const auto editors = pane->content()->focusView()->findChildren<QLineEdit *>();
    return std::any_of(editors.cbegin(), editors.cend(), [&name](QLineEdit *editor) {
        return editor->isVisible() && editor->text() == name;
    });
}

// Flattens a menu into strings that can be compared in one go: "text=data" for an item and "-" for
// a separator. An application reads "Writer=org.example.Writer.desktop", and an item without data
// ends in a bare "=".
QStringList menuRows(const QMenu &menu)
{
    QStringList rows;
    for (QAction *item : menu.actions())
        rows.append(item->isSeparator() ? u"-"_s : item->text() + u'=' + item->data().toString());
    return rows;
}

// The row that stands in while applications are being read has no data, hence the "=" at the end
// of the text searched for.
bool isLookingForApplications(const QMenu &menu)
{
    return menuRows(menu).contains(u"Looking for Applications…="_s);
}

} // namespace

// init() and cleanup() run around every test function and every data row, so the objects held by
// pointer are new each time. The two services held by value live as long as the test object.
class WindowCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void validation_data();
    void validation();
    void selectMatching_data();
    void selectMatching();
    void goToFolder_data();
    void goToFolder();
    void openWithListsFixtureEntries();
    void openWithAnswersFromTheKeptIndex();
    void launchFailuresAreShown_data();
    void launchFailuresAreShown();
    void newFolderIsRenamedWhenListed();
    void newItemAfterLeavingTheFolderIsNotRenamed();
    void newFolderKeepsItsNameEditorAndFocus();
    void duplicateEndsRenamingTheCopy();
    void terminalMissingIsReported();
    void trashAndUndo();
    void renameInPlaceIsUndoable();
    void batchRenameIsUndoable();
    void sortAndIconSizes();
    void addToSidebarAddsFoldersOnce();
    void searchResultsStay_data();
    void searchResultsStay();

private:
    // The window is not owned by the caller: cleanup() deletes every open frame.
    BrowserWindowController *open(bool dualPane = false);
    static void select(BrowserWindowController *window, const QStringList &names);
    static TextPrompt *prompt(BrowserWindowController *window, const QString &name);
    QStringList selectedNames(BrowserWindowController *window) const;

    // Held by pointer so that cleanup() can destroy them in a fixed order, with the home going
    // last.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    // Stands in for real alerts and keeps the errors it was given, so a test can assert that none
    // occurred.
    std::unique_ptr<Test::CountingAlerts> m_alerts;
    std::unique_ptr<ItemActions> m_itemActions;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    // The absolute path of the folder that each window opens on, "Work" inside the home.
    QString m_folder;
};

// Builds from the bottom up: the shell services take the settings by reference and the item
// actions take the alerts, so each must exist before the object that uses it.
void WindowCommandsTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_folder = m_home->filePath(u"home/Work"_s);
    // Two .jpg files lie in the folder itself and a third in Photos. A search for "jpg" therefore
    // gives three names where the folder's listing has two, which lets tests tell results from a
    // listing.
    for (const QString &name : {u"notes.txt"_s, u"a.jpg"_s, u"b.jpg"_s, u"readme.md"_s,
                                u"Photos/c.jpg"_s, u"Music/d.mp3"_s})
        QVERIFY(Test::writeFile(QDir(m_folder).filePath(name), "x\n"));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_alerts = std::make_unique<Test::CountingAlerts>();
    m_itemActions = std::make_unique<ItemActions>(*m_alerts);
}

// Takes everything down in the reverse of the order in init().
void WindowCommandsTest::cleanup()
{
    // The windows were opened with references to the services reset below, so they have to go
    // first.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    m_itemActions.reset();
    m_alerts.reset();
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
}

// Returns once every pane has been waited for, so tests can select by name straight away. With
// dualPane, both panes show the same folder.
BrowserWindowController *WindowCommandsTest::open(bool dualPane)
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    // Replaces the item actions with the test's own, so that failures go to m_alerts and tests can
    // spy on their signals.
    services.itemActions = m_itemActions.get();
    // The "list" mode matters to other tests: validation() expects the list view to be the checked
    // one, and the icon size test uses the list view's limits.
    WindowState state{QFile::encodeName(m_folder), {}, u"list"_s, true, false};
    // A second path in the state is what makes the window open with two panes.
    if (dualPane)
        state.secondaryPath = QFile::encodeName(m_folder);
    auto *window = BrowserWindowController::showBrowserWindow(state, services);
    for (PaneViewController *pane : window->panes()->allPanes())
        waitForLoad(pane);
    return window;
}

// Replaces the selection of the active pane; an empty list clears it. Names are resolved against
// the pane's location, so during a search "a.jpg" still means the one in the searched folder.
void WindowCommandsTest::select(BrowserWindowController *window, const QStringList &names)
{
    PaneViewController *pane = window->activePane();
    QSet<QUrl> urls;
    for (const QString &name : names)
        urls.insert(QUrl::fromLocalFile(QDir(pane->location().toLocalFile()).filePath(name)));
    pane->selectURLs(urls);
}

// Sorted, so expectations do not depend on the view's order but must themselves be written in
// sorted order.
QStringList WindowCommandsTest::selectedNames(BrowserWindowController *window) const
{
    QStringList names;
    for (const FileItem &item : window->activeSelectedItems())
        names.append(item.name);
    names.sort();
    return names;
}

// Null if the window has no prompt of that name, so callers check the result before using it.
TextPrompt *WindowCommandsTest::prompt(BrowserWindowController *window, const QString &name)
{
    return window->findChild<TextPrompt *>(name);
}

// Each row gives a selection, the number of panes, an action with its data, and then the state
// that the menu item must end in: enabled, title and checked. Rows with a search text run against
// search results and not the folder.
void WindowCommandsTest::validation_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<bool>("dualPane");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("title"); // empty: the title is not checked
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("search"); // text searched for first; empty: the folder shows

    const QStringList none;
    const QStringList file{u"notes.txt"_s};
    const QStringList several{u"a.jpg"_s, u"b.jpg"_s};
    const QStringList folder{u"Photos"_s};
    const QStringList mixed{u"Photos"_s, u"notes.txt"_s};
    // An invalid variant, for commands that take no argument.
    const QVariant noData;
    // "a.jpg" and "b.jpg" carry Red; only "a.jpg" carries Blue.
    QTest::newRow("nothing selected: trash off")
        << none << false << u"moveToTrash"_s << noData << false << QString() << false << QString();
    QTest::newRow("nothing selected: open off") << none << false << u"openSelection"_s << noData
                                                << false << QString() << false << QString();
    QTest::newRow("nothing selected: new folder on")
        << none << false << u"newFolder"_s << noData << true << QString() << false << QString();
    QTest::newRow("nothing selected: terminal on") << none << false << u"openInTerminal"_s << noData
                                                   << true << QString() << false << QString();
    QTest::newRow("nothing selected: copy path on")
        << none << false << u"copyPath"_s << noData << true << QString() << false << QString();
    // With nothing selected, "every item has the tag" would hold trivially. The command must still
    // be off and unchecked.
    QTest::newRow("nothing selected: tag off, unchecked")
        << none << false << u"toggleTag"_s << QVariant(u"Red"_s) << false << QString() << false
        << QString();
    QTest::newRow("one file: trash on")
        << file << false << u"moveToTrash"_s << noData << true << QString() << false << QString();
    QTest::newRow("one file: duplicate on")
        << file << false << u"duplicate"_s << noData << true << QString() << false << QString();
    // No entry of this name is written for the test: the command is enabled by there being a file
    // selected, whatever the ID.
    QTest::newRow("one file: open with on")
        << file << false << u"openWith"_s << QVariant(u"x.desktop"_s) << true << QString() << false
        << QString();
    // A new tab needs a folder, and the mixed row below shows that one file among the selection is
    // enough to turn the command off.
    QTest::newRow("one file: new tab off")
        << file << false << u"openInNewTab"_s << noData << false << QString() << false << QString();
    QTest::newRow("a folder: new tab on") << folder << false << u"openInNewTab"_s << noData << true
                                          << QString() << false << QString();
    QTest::newRow("folder and file: new tab off") << mixed << false << u"openInNewTab"_s << noData
                                                  << false << QString() << false << QString();
    // A tag is checked only when all selected items carry it. Red is on both files, while Blue in
    // the next row is on one of two and so stays unchecked, though it can still be applied.
    QTest::newRow("several, all tagged: checked")
        << several << false << u"toggleTag"_s << QVariant(u"Red"_s) << true << QString() << true
        << QString();
    QTest::newRow("several, one tagged: unchecked")
        << several << false << u"toggleTag"_s << QVariant(u"Blue"_s) << true << QString() << false
        << QString();
    QTest::newRow("several: delete on") << several << false << u"deleteImmediately"_s << noData
                                        << true << QString() << false << QString();
    QTest::newRow("nothing selected: rename multiple off")
        << none << false << u"batchRename"_s << noData << false << QString() << false << QString();
    QTest::newRow("several: rename multiple on") << several << false << u"batchRename"_s << noData
                                                 << true << QString() << false << QString();
    // The title says what the command would do next, so with one pane it offers to show the
    // second, and with two it offers to hide it.
    QTest::newRow("one pane: second pane title")
        << none << false << u"toggleDualPane"_s << noData << true << u"Show Second Pane"_s << false
        << QString();
    QTest::newRow("two panes: second pane title")
        << none << true << u"toggleDualPane"_s << noData << true << u"Hide Second Pane"_s << false
        << QString();
    // Follows from the "list" mode that open() asks for.
    QTest::newRow("list view checked")
        << none << false << u"setListView"_s << noData << true << QString() << true << QString();
    QTest::newRow("icon view unchecked")
        << none << false << u"setIconsView"_s << noData << true << QString() << false << QString();
    QTest::newRow("sort by name checked") << none << false << u"sortBy"_s << QVariant(u"name"_s)
                                          << true << QString() << true << QString();
    QTest::newRow("sort by size unchecked") << none << false << u"sortBy"_s << QVariant(u"size"_s)
                                            << true << QString() << false << QString();
    QTest::newRow("hidden files title") << none << false << u"toggleHiddenFiles"_s << noData << true
                                        << u"Show Hidden Files"_s << false << QString();
    QTest::newRow("path bar title") << none << false << u"togglePathBar"_s << noData << true
                                    << u"Hide Path Bar"_s << false << QString();
    QTest::newRow("folder sizes checked by default")
        << none << false << u"toggleFolderSizes"_s << noData << true << QString() << true
        << QString();
    // The window has just opened, so there is no earlier folder to go back to.
    QTest::newRow("no history: back off")
        << none << false << u"goBack"_s << noData << false << QString() << false << QString();
    QTest::newRow("enclosing folder on") << none << false << u"goToEnclosingFolder"_s << noData
                                         << true << QString() << false << QString();
    // Search results are no folder to put items into; the clipboard holds a file.
    const QString search = u"jpg"_s;
    QTest::newRow("no search: paste on")
        << none << false << u"paste"_s << noData << true << u"Paste"_s << false << QString();
    QTest::newRow("no search: move items here on")
        << none << false << u"moveItemsHere"_s << noData << true << QString() << false << QString();
    QTest::newRow("search: new folder off")
        << none << false << u"newFolder"_s << noData << false << QString() << false << search;
    QTest::newRow("search: new text file off")
        << none << false << u"newTextFile"_s << noData << false << QString() << false << search;
    // "original" is the text that validation() gives the action, so this row demands that
    // validate() leaves the title untouched while it turns the command off.
    QTest::newRow("search: paste off, title kept")
        << none << false << u"paste"_s << noData << false << u"original"_s << false << search;
    QTest::newRow("search: move items here off")
        << none << false << u"moveItemsHere"_s << noData << false << QString() << false << search;
    // Copying takes items out of the results and puts nothing in, so it stays available.
    QTest::newRow("search: copy still on") << QStringList{u"a.jpg"_s} << false << u"copy"_s
                                           << noData << true << QString() << false << search;
}

// Plays the part of the main menu for one action: it prepares the files, clipboard and window as
// the row asks, then compares the validated item with the expected state.
void WindowCommandsTest::validation()
{
    QFETCH(QStringList, selection);
    QFETCH(bool, dualPane);
    QFETCH(QString, action);
    QFETCH(QVariant, data);
    QFETCH(bool, enabled);
    QFETCH(QString, title);
    QFETCH(bool, checked);
    QFETCH(QString, search);

    // The tags are written before the window opens, so its first listing already has them.
    QVERIFY(Test::setTags(QDir(m_folder).filePath(u"a.jpg"_s), "Red,Blue"));
    QVERIFY(Test::setTags(QDir(m_folder).filePath(u"b.jpg"_s), "Red"));
    // The clipboard takes ownership of the data. It is filled for every row, because the paste
    // rows need a file there whether the expected answer is on or off.
    auto *clipboardData = new QMimeData;
    clipboardData->setUrls({QUrl::fromLocalFile(QDir(m_folder).filePath(u"notes.txt"_s))});
    QGuiApplication::clipboard()->setMimeData(clipboardData);
    BrowserWindowController *window = open(dualPane);
    if (!search.isEmpty()) {
        PaneViewController *pane = window->activePane();
        pane->setFilterText(search);
        // Selecting has to wait for the finished search, or the items might not be among the
        // results yet.
        QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch() && pane->search().isFinished(), loadTimeout);
        // Items from several folders: the results, not the folder.
        QVERIFY(std::any_of(pane->visibleItems().cbegin(), pane->visibleItems().cend(),
                            [](const FileItem &item) { return item.name == u"c.jpg"; }));
    }
    select(window, selection);
    // Guards the row itself: an expected "off" could otherwise pass merely because the selection
    // failed.
    QCOMPARE(selectedNames(window).size(), selection.size());

    // What the main menu does before an item shows or its shortcut may fire.
    QAction item(u"original"_s);
    // The item starts disabled and unchecked with a neutral title, so whatever differs afterwards
    // was set by the window.
    item.setObjectName(action);
    item.setData(data);
    item.setCheckable(true);
    item.setChecked(false);
    item.setEnabled(false);
    // An action that the window does not answer stays disabled. An expected "off" may therefore
    // come from respondsTo() or from validate().
    if (window->respondsTo(action)) {
        item.setEnabled(true);
        window->validate(item);
    }
    QCOMPARE(item.isEnabled(), enabled);
    QCOMPARE(item.isChecked(), checked);
    if (!title.isEmpty())
        QCOMPARE(item.text(), title);
}

// Case is ignored in all rows. A pattern with a wildcard has to fit the whole name, while text
// without one may match any part, so "NOTE" finds "notes.txt". The file c.jpg is never expected,
// since it lies in Photos and not in the folder shown.
void WindowCommandsTest::selectMatching_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("selected");
    QTest::newRow("upper-case wildcard, lower-case names")
        << u"*.JPG"_s << QStringList{u"a.jpg"_s, u"b.jpg"_s};
    QTest::newRow("part of a name") << u"NOTE"_s << QStringList{u"notes.txt"_s};
    QTest::newRow("one character") << u"?.jpg"_s << QStringList{u"a.jpg"_s, u"b.jpg"_s};
    // A pattern without a match still replaces the selection, so the item selected beforehand must
    // be gone. The empty text in the next row does the same.
    QTest::newRow("nothing matches: nothing stays selected") << u"zzz*"_s << QStringList();
    QTest::newRow("empty text") << QString() << QStringList();
}

void WindowCommandsTest::selectMatching()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, selected);
    BrowserWindowController *window = open();
    select(window, {u"readme.md"_s}); // replaced, never extended
    window->perform(u"selectMatching"_s, {});
    // The prompt is up as soon as perform() returns, so it is looked for without polling.
    TextPrompt *ask = prompt(window, u"selectMatchingPrompt"_s);
    QVERIFY(ask);
    // The example is only a placeholder. The field itself starts empty, so accepting at once would
    // search for empty text and not for *.jpg.
    QCOMPARE(ask->field()->placeholderText(), u"*.jpg"_s);
    QVERIFY(ask->field()->text().isEmpty());
    ask->field()->setText(pattern);
    ask->acceptButton()->click();
    QCOMPARE(selectedNames(window), selected);
}

// Both commands change what the rows display, which could tempt the pane to list the folder again
// and so drop the search.
void WindowCommandsTest::searchResultsStay_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("tag"); // the represented object; empty for none
    QTest::newRow("Tags") << u"toggleTag"_s << u"Red"_s;
    QTest::newRow("Calculate Folder Sizes") << u"toggleFolderSizes"_s << QString();
}

// Runs the command on a finished search and checks three times that the results hold: at once,
// after any renewed search has ended, and after a short quiet period.
void WindowCommandsTest::searchResultsStay()
{
    QFETCH(QString, command);
    QFETCH(QString, tag);
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    pane->setFilterText(u"jpg"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch() && pane->search().isFinished(), loadTimeout);
    const QStringList results{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s};
    // Reads the pane anew on each call, so the same helper serves before and after the command.
    const auto shownNames = [pane] {
        QStringList names;
        for (const FileItem &item : pane->visibleItems())
            names.append(item.name);
        names.sort();
        return names;
    };
    QCOMPARE(shownNames(), results);
    select(window, {u"a.jpg"_s});

    window->perform(command, tag.isEmpty() ? QVariant() : QVariant(tag));
    // No listing of the searched folder is started to replace the results.
    QVERIFY(!pane->isLoading());
    QVERIFY(pane->showsSearch());
    // The command may set the search going again, so the names are compared only when it has
    // finished.
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), loadTimeout);
    // A listing that was started late would replace the results only after a moment; this gives it
    // time to show itself.
    Test::watchNothingHappens(100);
    QVERIFY(pane->showsSearch());
    QCOMPARE(shownNames(), results);
    // The rows may be rebuilt by the command, and the selection has to come back on the same item.
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"a.jpg"_s}, loadTimeout);
    if (tag.isEmpty())
        return;
    // The tagged result's row shows its tag, as the folder's listing would.
    const auto tagsOf = [pane](const QString &name) {
        for (const FileItem &item : pane->visibleItems()) {
            if (item.name == name)
                return item.tagNames.list();
        }
        return QStringList();
    };
    // The tag is written and read back in the background, so the row gets it later than the
    // command returns.
    QTRY_COMPARE_WITH_TIMEOUT(tagsOf(u"a.jpg"_s), QStringList{tag}, loadTimeout);
    // The file that was not selected must stay untagged, although it is in the same results.
    QCOMPARE(tagsOf(u"b.jpg"_s), QStringList());
    // The selection must hand out the updated item, not a copy from before the tag was set.
    QCOMPARE(window->activeSelectedItems().first().tagNames, QStringList{tag});
}

void WindowCommandsTest::goToFolder_data()
{
    QTest::addColumn<QString>("typed");  // "~" is the isolated home
    QTest::addColumn<QString>("folder"); // relative to home; empty: stays where it was
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("alert"); // the failure shown on the window; empty: none
    // Space around the typed path is trimmed, and "~" is expanded to the home.
    QTest::newRow("tilde and a trailing space")
        << u"~/Work/Photos "_s << u"Work/Photos"_s << QStringList() << QString();
    // The ".." is resolved, so the location compares equal to Work/Music and does not keep the
    // detour through Photos.
    QTest::newRow("a tab before, dots inside")
        << u"\t~/Work/Photos/../Music"_s << u"Work/Music"_s << QStringList() << QString();
    QTest::newRow("a file: its folder, the file selected")
        << u"~/Work/Photos/c.jpg"_s << u"Work/Photos"_s << QStringList{u"c.jpg"_s} << QString();
    // The message names only the last part of the path, "missing".
    QTest::newRow("nothing there: stays, and says so")
        << u"~/Work/missing"_s << QString() << QStringList()
        << u"The item “missing” couldn’t be found."_s;
}

// An unsuccessful path must leave both the location and the history alone; a successful one ends
// in the expected folder with the expected selection.
void WindowCommandsTest::goToFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    QFETCH(QStringList, selected);
    QFETCH(QString, alert);
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    const QUrl before = pane->location();
    window->perform(u"goToFolder"_s, {});
    TextPrompt *ask = prompt(window, u"goToFolderPrompt"_s);
    QVERIFY(ask);
    QCOMPARE(ask->field()->text(), m_folder); // starts at the pane's folder
    ask->field()->setText(typed);
    ask->acceptButton()->click();
    // Looked at in the background; the pane waits meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isWaitingToOpen(), 10000);
    QStringList alerts;
    // Message boxes may linger as hidden children, so only visible ones count. The comparison
    // below also proves that the successful rows show no alert at all.
    for (QMessageBox *box : window->window()->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            alerts.append(box->text());
    }
    QCOMPARE(alerts, alert.isEmpty() ? QStringList() : QStringList{alert});
    if (folder.isEmpty()) {
        QCOMPARE(pane->location(), before);
        // A failed attempt must not leave an entry that Back would return to.
        QVERIFY(pane->backStack().isEmpty());
        return;
    }
    const QUrl expected = QUrl::fromLocalFile(QDir(m_home->home()).filePath(folder));
    QTRY_COMPARE_WITH_TIMEOUT(pane->location(), expected, 10000);
    QVERIFY(waitForLoad(pane));
    // The selection is set after the folder has been listed, hence the polling.
    QTRY_COMPARE(selectedNames(window), selected);
}

void WindowCommandsTest::openWithListsFixtureEntries()
{
    // The fixture entries, and the system's MIME database to type the files by.
    Test::ScopedEnvironment environment;
    // The fixture's data directory comes first and holds the application entries. The system's one
    // is added for the type definitions.
    environment.set("XDG_DATA_DIRS", m_home->dataDir() + u':' + Test::systemMimeDataDir());
    // Points the configuration search away from the system's own directories, so defaults set on
    // the machine cannot change which entry is marked as default.
    environment.set("XDG_CONFIG_DIRS", m_home->filePath(u"etc-xdg"_s));
    // Desktop environments can have their own association files, chosen by this variable. Unset,
    // only the general mimeapps.list applies.
    environment.unset("XDG_CURRENT_DESKTOP");
    const QString apps = QDir(m_home->dataDir()).filePath(u"applications"_s);
    // Reader is a plain copy command onto this path, so the file's existence proves that the
    // application was started and given the selected file.
    const QString marker = m_home->filePath(u"opened.txt"_s);
    QVERIFY(Test::writeFile(QDir(apps).filePath(u"org.example.Reader.desktop"_s),
                            "[Desktop Entry]\nType=Application\nName=Reader\nMimeType=text/plain;\n"
                            "Exec=/usr/bin/cp %f "
                                + marker.toUtf8() + "\n"));
    QVERIFY(Test::writeFile(QDir(apps).filePath(u"org.example.Writer.desktop"_s),
                            "[Desktop Entry]\nType=Application\nName=Writer\n"
                            "MimeType=text/plain;image/jpeg;\nExec=/bin/true %F\n"));
    QVERIFY(Test::writeFile(QDir(apps).filePath(u"org.example.Viewer.desktop"_s),
                            "[Desktop Entry]\nType=Application\nName=Viewer\n"
                            "MimeType=image/jpeg;\nExec=/bin/true %F\n"));
    // Makes Reader the default for text. Nothing is set for images, so the default shown there has
    // to be worked out from the entries.
    QVERIFY(Test::writeFile(QDir(m_home->configHome()).filePath(u"mimeapps.list"_s),
                            "[Default Applications]\ntext/plain=org.example.Reader.desktop\n"));
    BrowserWindowController *window = open();

    const auto listing = [window](const QStringList &names) {
        select(window, names);
        QMenu menu;
        window->fillMenu(u"openWith"_s, menu);
        // Until the entries have been read the menu says it is looking; it fills then.
        if (!QTest::qWaitFor([&menu] { return !isLookingForApplications(menu); }, loadTimeout))
            return QStringList{u"still looking"_s};
        return menuRows(menu);
    };
    // The default comes first with its mark, then a separator, then the others. When just one
    // application is left, as for the mixed selections below, it is the marked one and no
    // separator follows.
    QCOMPARE(listing({u"notes.txt"_s}),
             (QStringList{u"Reader (default)=org.example.Reader.desktop"_s, u"-"_s,
                          u"Writer=org.example.Writer.desktop"_s}));
    // Only the applications that open every selected item.
    QCOMPARE(listing({u"notes.txt"_s, u"a.jpg"_s}),
             QStringList{u"Writer (default)=org.example.Writer.desktop"_s});
    // Markdown is text: the text/plain entries count for it.
    QCOMPARE(listing({u"readme.md"_s, u"a.jpg"_s}),
             QStringList{u"Writer (default)=org.example.Writer.desktop"_s});
    // None of the entries claims folders, so the menu has no rows.
    QCOMPARE(listing({u"Photos"_s}), QStringList());

    // Choosing one starts it on the selection, as arguments, not through a shell.
    select(window, {u"notes.txt"_s});
    // The ID goes in as a string, the same value that the menu rows carry as their data.
    window->perform(u"openWith"_s, u"org.example.Reader.desktop"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), loadTimeout);
    // Anything but an application ID does nothing.
    window->perform(u"openWith"_s, QUrl::fromLocalFile(u"/bin/true"_s));
}

// The Open With menu shows what the kept index says, at once, even while every read
// of the disks is stuck; the index follows a change of the entries when the reads go.
void WindowCommandsTest::openWithAnswersFromTheKeptIndex()
{
    Test::ScopedEnvironment environment;
    environment.set("XDG_DATA_DIRS", m_home->dataDir() + u':' + Test::systemMimeDataDir());
    environment.set("XDG_CONFIG_DIRS", m_home->filePath(u"etc-xdg"_s));
    environment.unset("XDG_CURRENT_DESKTOP");
    const QString apps = QDir(m_home->dataDir()).filePath(u"applications"_s);
    // Both entries also claim application/octet-stream, so they apply to a file whose type is not
    // known from its name as well as to text.
    for (const char *name : {"Reader", "Writer"})
        QVERIFY(Test::writeFile(QDir(apps).filePath(u"org.example.%1.desktop"_s.arg(name)),
                                "[Desktop Entry]\nType=Application\nName=" + QByteArray(name)
                                    + "\nMimeType=text/plain;application/octet-stream;\n"
                                      "Exec=/bin/true %F\n"));
    // A name that says nothing of the type: the contents tell.
    QVERIFY(Test::writeFile(QDir(m_folder).filePath(u"plainwords"_s), "plain words\n"));
    BrowserWindowController *window = open();
    const auto index = ApplicationIndexService::shared();
    // The index has to be complete before the reads are held up, since nothing could fill it
    // afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(index->index() != nullptr, loadTimeout);
    const QStringList both{u"Reader (default)=org.example.Reader.desktop"_s, u"-"_s,
                           u"Writer=org.example.Writer.desktop"_s};

    // Holds up the work queued on the metadata lane until release() is called. This stands in for
    // a disk that does not answer.
    LaneStall stall(IoExecutor::Lane::Metadata);
    stall.arm();
    // Removed while the lane is stuck, so the index cannot have learnt of it when the first menu
    // is filled.
    QVERIFY(QFile::remove(QDir(apps).filePath(u"org.example.Writer.desktop"_s)));
    select(window, {u"notes.txt"_s});
    QMenu known;
    window->fillMenu(u"openWith"_s, known);
    QCOMPARE(menuRows(known), both); // from memory: the removal is not read yet
    select(window, {u"plainwords"_s});
    QMenu unknown;
    window->fillMenu(u"openWith"_s, unknown);
    // Typing it waits on the disk, the menu not: it says it is looking, or, where the
    // row's kind was read from its content as the row was shown, answers at once.
    QVERIFY(isLookingForApplications(unknown)
            || menuRows(unknown).contains(u"Reader (default)=org.example.Reader.desktop"_s));

    // The menu called unknown stays alive across this point, because the test is that the very
    // same menu gets its rows later.
    stall.release();
    // The waiting menu fills in place, and the index loses the removed entry.
    QTRY_VERIFY_WITH_TIMEOUT(!isLookingForApplications(unknown), loadTimeout);
    QVERIFY2(menuRows(unknown).contains(u"Reader (default)=org.example.Reader.desktop"_s),
             qPrintable(menuRows(unknown).join(u", "_s)));
    select(window, {u"notes.txt"_s});
    // Fills a new menu on each call. Polled below, it shows when the index has dropped Writer; a
    // menu filled earlier would prove nothing about that.
    const auto rows = [window] {
        QMenu menu;
        window->fillMenu(u"openWith"_s, menu);
        return menuRows(menu);
    };
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{u"Reader (default)=org.example.Reader.desktop"_s},
                              loadTimeout);
}

// The two rows reach the same broken application by different ways: as the default for the file's
// type, and by its ID.
void WindowCommandsTest::launchFailuresAreShown_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariant>("argument");
    QTest::newRow("Open in Default App") << u"openInDefaultApp"_s << QVariant();
    QTest::newRow("Open With") << u"openWith"_s << QVariant(u"org.example.Broken.desktop"_s);
}

void WindowCommandsTest::launchFailuresAreShown()
{
    QFETCH(QString, action);
    QFETCH(QVariant, argument);
    // The only application for text is one whose program is not there.
    Test::ScopedEnvironment environment;
    environment.set("XDG_DATA_DIRS", m_home->dataDir() + u':' + Test::systemMimeDataDir());
    environment.set("XDG_CONFIG_DIRS", m_home->filePath(u"etc-xdg"_s));
    environment.unset("XDG_CURRENT_DESKTOP");
    // The entry is well formed and claims text, so it is found and chosen; only starting its
    // program fails.
    QVERIFY(Test::writeFile(
        QDir(m_home->dataDir()).filePath(u"applications/org.example.Broken.desktop"_s),
        "[Desktop Entry]\nType=Application\nName=Broken\nMimeType=text/plain;\n"
        "Exec=/nonexistent/broken-editor %f\n"));
    BrowserWindowController *window = open();
    select(window, {u"notes.txt"_s});
    window->perform(action, argument);
    // The escapes are the curly quotation marks and the apostrophe of the message.
    const QString expected = u"The application \u201CBroken\u201D can\u2019t be opened."_s;
    // Collected anew on each poll, since the box does not exist yet when the command returns.
    // Comparing the whole list also rules out a second alert for the same failure.
    const auto alerts = [window] {
        QStringList texts;
        for (QMessageBox *box : window->window()->findChildren<QMessageBox *>()) {
            if (box->isVisible())
                texts.append(box->text());
        }
        return texts;
    };
    // The launch runs in the background; its failure arrives as the window's alert.
    QTRY_COMPARE_WITH_TIMEOUT(alerts(), QStringList{expected}, loadTimeout);
}

void WindowCommandsTest::newFolderIsRenamedWhenListed()
{
    // Takes the plain name beforehand, so the new folder must be called "untitled folder 2".
    QVERIFY(QDir(m_folder).mkdir(u"untitled folder"_s));
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    select(window, {u"notes.txt"_s});
    window->perform(u"newFolder"_s, {});
    // The folder is made in the background: nothing is selected or edited before the
    // listing with the new folder is in.
    QCOMPARE(selectedNames(window), QStringList{u"notes.txt"_s});
    // The open editor is the last sign of the sequence: by then the folder is on disk, listed and
    // selected, so the lines below need no polling.
    QTRY_VERIFY_WITH_TIMEOUT(isEditingName(pane, u"untitled folder 2"_s), loadTimeout);
    QVERIFY(QFileInfo(QDir(m_folder).filePath(u"untitled folder 2"_s)).isDir());
    QCOMPARE(selectedNames(window), QStringList{u"untitled folder 2"_s});
    QCOMPARE(window->fileUndoManager().undoText(), u"New Item"_s);

    // A text file goes the same way.
    window->perform(u"newTextFile"_s, {});
    // The name is free here, so the file gets no number. Waiting for the selection to change also
    // shows that it moved from the folder to the new file.
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"untitled.txt"_s}, loadTimeout);
}

// Checks that the answer to New Folder is tied to the folder it was asked in: it must not select
// or edit anything once the user has gone elsewhere, nor when the user comes back.
void WindowCommandsTest::newItemAfterLeavingTheFolderIsNotRenamed()
{
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    window->perform(u"newFolder"_s, {});
    // The user moves on before the folder is made or listed: the other folder is
    // left alone.
    pane->navigateTo(QUrl::fromLocalFile(QDir(m_folder).filePath(u"Photos"_s)));
    QVERIFY(waitForLoad(pane));
    // The folder is still made, although the window no longer shows the place it was asked for.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QDir(m_folder).filePath(u"untitled folder"_s)).isDir(),
                             loadTimeout);
    // The made folder's answer reaches the window after the folder exists: the user is
    // back only once it has come, else it would find the user where it was asked for.
    QTRY_COMPARE_WITH_TIMEOUT(window->services().itemActions->runningTaskCount(), 0, loadTimeout);
    // The late answer has arrived by now and must not have selected anything in Photos.
    QVERIFY(selectedNames(window).isEmpty());
    window->perform(u"goBack"_s, {});
    QVERIFY(waitForLoad(pane));
    QCOMPARE(selectedNames(window), QStringList{u"Photos"_s}); // where the user came from
    // The new folder is in this listing, but coming back is not a reason to start renaming it.
    QVERIFY(!isEditingName(pane, u"untitled folder"_s));
}

// Follows one name edit from the command to the finished folder while the listing is reloaded
// underneath it, typing half of the name before the reloads and half after.
void WindowCommandsTest::newFolderKeepsItsNameEditorAndFocus()
{
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    QWidget *frame = window->window();
    frame->activateWindow();
    // Focus can be asked for and checked reliably only when the window is active.
    QVERIFY(QTest::qWaitForWindowActive(frame));
    // The command comes while another widget has the keyboard (a toolbar button, the
    // sidebar): the new name is typed into the pane all the same.
    window->browserToolbar()->searchField()->setFocus();
    window->perform(u"newFolder"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(isEditingName(pane, u"untitled folder"_s), loadTimeout);
    QWidget *focused = QApplication::focusWidget();
    // A widget is not its own ancestor, so this holds only if the focus is on something inside the
    // view, such as the editor, and not on the view itself.
    QVERIFY(focused && pane->content()->focusView()->isAncestorOf(focused));
    // The old name is replaced by the typing, not extended: the editor is expected to hold just
    // "Budg" below.
    QTest::keyClicks(focused, u"Budg"_s);

    // The watcher's reload and any other listing must not end the edit or lose the text.
    pane->reload();
    QVERIFY(waitForLoad(pane));
    // The second reload covers an edit that survived one listing only because its editor was
    // restored once.
    pane->reload();
    QVERIFY(waitForLoad(pane));
    Test::watchNothingHappens(400); // the watcher's own reload must not end the edit either
    QVERIFY(isEditingName(pane, u"Budg"_s));
    // The focused widget is asked for again, because a reload may have replaced the editor that
    // was typed into before.
    focused = QApplication::focusWidget();
    QVERIFY(focused && pane->content()->focusView()->isAncestorOf(focused));
    QTest::keyClicks(focused, u"et"_s);
    // Return commits the edit, and the two halves give "Budget".
    QTest::keyClick(focused, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QDir(m_folder).filePath(u"Budget"_s)).isDir(), loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"Budget"_s}, loadTimeout);
    // Down moves in the pane, not in the sidebar.
    QTRY_VERIFY(pane->content()->focusView()->hasFocus());
}

// Checks how the selection ends: one copy is selected with its name open for editing, several are
// only selected.
void WindowCommandsTest::duplicateEndsRenamingTheCopy()
{
    // The queue is local to this test while the item actions live until cleanup(), so the pointer
    // is taken back at the end.
    TransferQueue queue;
    m_itemActions->setTransferQueue(&queue, askConflictInSheet); // no clash is expected
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    select(window, {u"notes.txt"_s});
    window->perform(u"duplicate"_s, {});
    // The word goes before the extension, so the copy of "notes.txt" is "notes copy.txt".
    QTRY_VERIFY_WITH_TIMEOUT(isEditingName(pane, u"notes copy.txt"_s), loadTimeout);
    QCOMPARE(selectedNames(window), QStringList{u"notes copy.txt"_s});

    // Several copies end selected, none edited.
    select(window, {u"a.jpg"_s, u"b.jpg"_s});
    window->perform(u"duplicate"_s, {});
    // The originals were selected before, so this also shows that the copies took their place in
    // the selection.
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window),
                              (QStringList{u"a copy.jpg"_s, u"b copy.jpg"_s}), loadTimeout);
    m_itemActions->setTransferQueue(nullptr, {});
}

void WindowCommandsTest::terminalMissingIsReported()
{
    // Names a program that does not exist inside the isolated home, so the search for a terminal
    // must fail whatever is installed.
    m_settings->setTerminalApp(m_home->filePath(u"no-such-terminal"_s));
    BrowserWindowController *window = open();
    // Focus selects the cursor row (a folder here); with nothing selected the
    // command opens the pane's own folder.
    window->perform(u"deselectAll"_s, {});
    window->perform(u"openInTerminal"_s, {});
    // The alert is up when perform() returns, so it is read without polling. It names the pane's
    // folder, "Work", because nothing is selected.
    QStringList alerts;
    for (QMessageBox *box : window->window()->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            alerts.append(box->text());
    }
    QCOMPARE(alerts, QStringList{u"“Work” can’t be opened in a terminal because no terminal "
                                 u"application was found."_s});
}

// Trashes two items with one command and brings both back with one undo.
void WindowCommandsTest::trashAndUndo()
{
    BrowserWindowController *window = open();
    const QString notes = QDir(m_folder).filePath(u"notes.txt"_s);
    const QString jpeg = QDir(m_folder).filePath(u"a.jpg"_s);
    select(window, {u"notes.txt"_s, u"a.jpg"_s});
    // The spy is on the item actions, which do the work, and is attached before the command so
    // that the signal cannot be missed.
    QSignalSpy trashed(m_itemActions.get(), &ItemActions::itemsTrashed);
    window->perform(u"moveToTrash"_s, {});
    QVERIFY(trashed.wait(loadTimeout));
    QVERIFY(!QFileInfo::exists(notes));
    QVERIFY(!QFileInfo::exists(jpeg));
    QVERIFY(m_alerts->errors.isEmpty());
    QUndoStack &undo = window->fileUndoManager();
    QCOMPARE(undo.undoText(), u"Move to Trash"_s);

    // The Edit menu's Undo, as the window answers it.
    QAction undoItem;
    // The action has no text of its own, so the title compared below is wholly made by validate()
    // from the undo step's name.
    undoItem.setObjectName(u"undo"_s);
    window->validate(undoItem);
    QVERIFY(undoItem.isEnabled());
    QCOMPARE(undoItem.text(), u"Undo Move to Trash"_s);
    window->perform(u"undo"_s, {});
    // Undo also runs in the background. Both files must be back from the single step.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(notes) && QFileInfo::exists(jpeg), loadTimeout);

    // With nothing selected the command does nothing and registers nothing.
    select(window, {});
    // Counting the steps shows that nothing was registered, which the undo text alone could not,
    // since it would read the same.
    const int count = undo.count();
    window->perform(u"moveToTrash"_s, {});
    QCOMPARE(undo.count(), count);
    QVERIFY(QFileInfo::exists(notes));
}

// Covers the rename of one item through the pane and checks both names on disk after the rename
// and after undo, so a copy left under either name would fail.
void WindowCommandsTest::renameInPlaceIsUndoable()
{
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    select(window, {u"notes.txt"_s});
    // Taken before the rename, because commitRename() needs the item as it was under its old name.
    const FileItem item = window->activeSelectedItems().first();
    // Calls what follows a finished name edit, without opening an editor.
    pane->commitRename(item, u"plans.txt"_s);
    const QString before = QDir(m_folder).filePath(u"notes.txt"_s);
    const QString after = QDir(m_folder).filePath(u"plans.txt"_s);
    // Renamed in the background; the row is selected under its new name once listed.
    QTRY_COMPARE_WITH_TIMEOUT(window->fileUndoManager().undoText(), u"Rename"_s, loadTimeout);
    // The undo step is registered after the file has been renamed, so once its text is there the
    // disk can be checked at once.
    QVERIFY(QFileInfo::exists(after));
    QVERIFY(!QFileInfo::exists(before));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"plans.txt"_s}, loadTimeout);
    window->perform(u"undo"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(before), loadTimeout);
    QVERIFY(!QFileInfo::exists(after));
    // Redo must apply the new name again from the same step, so the undone rename is not lost.
    window->perform(u"redo"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(after), loadTimeout);
}

// Goes through the rename sheet twice, first cancelling it and then applying a rule, and undoes
// and redoes the result as one step.
void WindowCommandsTest::batchRenameIsUndoable()
{
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    const QStringList before{u"a.jpg"_s, u"b.jpg"_s, u"notes.txt"_s};
    // A number rule with its starting values counts through the selection and puts the number
    // before the extension: the third item, "notes.txt", becomes "notes 03.txt".
    const QStringList after{u"a 01.jpg"_s, u"b 02.jpg"_s, u"notes 03.txt"_s};
    // True only if all the names exist. Its negation is therefore used with a single name, where
    // it means that this one is gone.
    const auto existing = [this](const QStringList &names) {
        return std::all_of(names.cbegin(), names.cend(), [this](const QString &name) {
            return QFileInfo::exists(QDir(m_folder).filePath(name));
        });
    };

    // Renaming several selected items asks for rules instead of editing one name.
    select(window, {u"a.jpg"_s, u"b.jpg"_s});
    pane->renameSelectedItems();
    QTRY_VERIFY(window->findChild<BatchRenameView *>() != nullptr);
    auto *sheet = window->findChild<BatchRenameView *>();
    QVERIFY(sheet->isVisible());
    // The sheet blocks its own window only, not the other windows of the application.
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    sheet->cancelButton()->click();
    // The closed sheet has to be deleted before the next one is asked for, or the lookup below
    // could find the old one.
    QTRY_VERIFY(window->findChild<BatchRenameView *>() == nullptr);

    select(window, before);
    window->perform(u"batchRename"_s, {});
    QTRY_VERIFY(window->findChild<BatchRenameView *>() != nullptr);
    sheet = window->findChild<BatchRenameView *>();
    sheet->addRule(RuleDraft::Kind::Number);
    QTRY_VERIFY(sheet->renameButton()->isEnabled()); // once the new previews are in
    sheet->renameButton()->click();
    QTRY_VERIFY(window->findChild<BatchRenameView *>() == nullptr);
    // Renamed in the background; the undo step comes with the answer.
    QTRY_COMPARE_WITH_TIMEOUT(window->fileUndoManager().undoText(), u"Rename"_s, loadTimeout);
    QVERIFY(existing(after));
    // The new names alone could also be copies; the old name must have gone as well.
    QVERIFY(!existing({before.first()}));
    window->perform(u"undo"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(existing(before), loadTimeout);
    QVERIFY(!existing({after.first()}));
    window->perform(u"redo"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(existing(after), loadTimeout);
    // No error may have been reported in the whole run, the undo and redo included.
    QVERIFY(m_alerts->errors.isEmpty());
}

// Both halves work on the active pane and take effect at once, so nothing here is polled.
void WindowCommandsTest::sortAndIconSizes()
{
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    // The pane is already sorted by name, ascending, so choosing the key again reverses it.
    window->perform(u"sortBy"_s, u"name"_s);
    QCOMPARE(pane->sortOrder().key, SortKey::Name);
    QVERIFY(!pane->sortOrder().ascending); // the same key again turns the order round
    window->perform(u"sortBy"_s, u"size"_s);
    QCOMPARE(pane->sortOrder().key, SortKey::Size);
    QVERIFY(!pane->sortOrder().ascending); // largest first
    // A newly chosen key starts in its own natural direction: size above began descending, kind
    // begins ascending, whatever the direction was before.
    window->perform(u"sortBy"_s, u"kind"_s);
    QVERIFY(pane->sortOrder().ascending);
    window->perform(u"sortBy"_s, u"colour"_s); // no such key: nothing
    QCOMPARE(pane->sortOrder().key, SortKey::Kind);

    // List view: 16 to 64; a quarter bigger each step, held at the ends.
    m_settings->setValue(SettingsKey::listIconSize, 60.0);
    // From 60 a quarter more would be 75, which is held at 64. A second step from the limit stays
    // there.
    window->perform(u"biggerIcons"_s, {});
    QCOMPARE(pane->iconSizeForViewMode(), 64.0);
    window->perform(u"biggerIcons"_s, {});
    QCOMPARE(pane->iconSizeForViewMode(), 64.0);
    // One step down divides by 1.25, so 64 becomes 51.2. The size need not be a whole number.
    window->perform(u"smallerIcons"_s, {});
    QCOMPARE(pane->iconSizeForViewMode(), 51.2);
}

// Checks what is added, in which order, and that a folder already in the list is not added again.
void WindowCommandsTest::addToSidebarAddsFoldersOnce()
{
    // Starts from a list with one known entry, so the whole list can be compared and not just the
    // additions.
    saveFavorites(*m_settings, {QUrl::fromLocalFile(m_home->home())});
    BrowserWindowController *window = open();
    const QUrl photos = QUrl::fromLocalFile(QDir(m_folder).filePath(u"Photos"_s));
    const QUrl music = QUrl::fromLocalFile(QDir(m_folder).filePath(u"Music"_s));
    select(window, {u"Photos"_s, u"notes.txt"_s, u"Music"_s});
    window->perform(u"addToSidebar"_s, {});
    // Photos is named first in the selection, but Music comes first in the view, and the view's
    // order decides.
    const QList<QUrl> expected{QUrl::fromLocalFile(m_home->home()), music, photos};
    QCOMPARE(loadFavorites(*m_settings), expected); // in the view's order, files ignored
    window->perform(u"addToSidebar"_s, {});
    QCOMPARE(loadFavorites(*m_settings), expected);

    // Only files selected: the pane's folder.
    select(window, {u"notes.txt"_s});
    window->perform(u"addToSidebar"_s, {});
    // The folder is appended at the end, and the selected file itself is not added.
    QCOMPARE(loadFavorites(*m_settings).last(), QUrl::fromLocalFile(m_folder));
}

// As in other test sources with a Q_OBJECT class, the moc output has to be included here for the
// class to link.
QTEST_MAIN(WindowCommandsTest)
#include "WindowCommandsTest.moc"
