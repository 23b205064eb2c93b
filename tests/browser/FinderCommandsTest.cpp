/*
 * Drives real browser windows through their commands, by action name or by key, and compares the
 * result with the folder on disk, the panes' selection and the undo history. The fixture builds an
 * isolated home with a small work folder before a test and takes it apart afterwards, so tests
 * share no files. A test first prepares extra files and the optional services (item actions, mount
 * table, eject hook), then calls open(), which hands those to the window as they stand at that
 * moment. From there it selects by name, performs an action and polls, since listings and file
 * work finish later on the event loop. Validation tests instead pass a bare QAction to the window
 * and read back its enabled state.
 */
#include "browser/FinderCommands.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/OpenWithChooser.h"
#include "browser/PaneFooterView.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/PathBar.h"
#include "browser/QuickLookPanel.h"
#include "browser/TrashModel.h"
#include "browser/TrashView.h"
#include "desktop/Volumes.h"
#include "model/Settings.h"
#include "operations/ItemActionAlerts.h"
#include "operations/ItemActions.h"
#include "operations/TransferPlan.h"
#include "operations/TransferQueue.h"
#include "platform/Trash.h"
#include "support/CountingAlerts.h"
#include "support/IsolatedHome.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedConflicts.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "views/FileContentView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

// Milliseconds. An upper bound for the polling waits, which end as soon as their condition holds,
// so a large value costs time in a failing run and not in a passing one.
constexpr int loadTimeout = 20000;

// Writes a plain red picture; the tests depend on its size and format, not on its content. False
// comes back when the format's plugin is absent or the path can't be written.
bool writeImage(const QString &path, int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image.save(path, format);
}

// Asks the gsettings tool in a process of its own, so the answer is what was really stored and not
// a value cached in this process. The child inherits this process's environment, so the caller's
// backend and configuration folder must still be set when this runs. Empty on a timeout or when
// nothing usable was printed.
QString readBackgroundKey(const QString &key)
{
    QProcess tool;
    tool.start(u"/usr/bin/gsettings"_s, {u"get"_s, u"org.gnome.desktop.background"_s, key});
    if (!tool.waitForFinished(30000))
        return QString();
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    // The tool prints a string value in single quotes, and the first and last characters are cut
    // off: 'ab' has 4 characters, so mid(1, 2) gives ab. Output shorter than two characters can't
    // hold both quotes and reads as empty.
    return printed.size() >= 2 ? printed.mid(1, printed.size() - 2) : QString();
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and again around each row of its
// data function, so a row never sees files or windows from the row before. The private helpers
// below are not slots and so are not run as tests.
class FinderCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void validation_data();
    void validation();
    void commandsWhileTrashShows_data();
    void commandsWhileTrashShows();
    void trashKeysLookAtTheTrashedItem();
    void trashFooterDescribesTheTrash();
    void makeAliasSelectsTheAlias();
    void showOriginal_data();
    void showOriginal();
    void uncompressListsTheLiftedFolder();
    void undoTakesBackWhatWasJustMade_data();
    void undoTakesBackWhatWasJustMade();
    void undoSelectsWhatComesBack_data();
    void undoSelectsWhatComesBack();
    void newFolderWithSelectionRenamesAfterTheMove();
    void rotateRightTurnsTheImage();
    void createPdfSelectsThePdf();
    void convertWithoutTypeChangesNothing();
    void desktopPictureTakesTheFirstImage();
    void openInNewTabSkipsFiles();
    void openWithOtherLaunchesTheChoice();
    void ejectMovesEveryPaneOffTheVolume();
    void ejectOfFixedVolumeBeeps();

private:
    // The short form shows the work folder in one pane. The other takes a full state, for tests
    // that need a second pane or a folder elsewhere.
    BrowserWindowController *open();
    BrowserWindowController *open(const WindowState &state);
    void select(BrowserWindowController *window, const QStringList &names);
    // Sorted, so comparisons don't depend on the order in which the view reports its selection.
    QStringList selectedNames(BrowserWindowController *window) const;
    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }
    // Reads the disk, not the pane, so a listing that lags behind can't hide a change.
    // QDir::System is needed for links whose target is gone, which are otherwise left out. Names
    // that start with a dot are not listed.
    QStringList folderNames() const
    {
        QStringList names =
            QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        return names;
    }

    // The objects from here to the queue are rebuilt by init() and released by cleanup() in an
    // order of its own. The shell services are built on the settings, so the settings must be
    // there first and go after them.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Test::ScopedEnvironment> m_environment;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    std::unique_ptr<TransferQueue> m_queue;
    Test::CountingAlerts m_alerts; // asked to delete for good, it answers Cancel
    // Only where a test asks for the window's file commands.
    std::unique_ptr<ItemActions> m_itemActions;
    // Keeps both items of every clash: the tests move into new, empty folders.
    Test::ScriptedResolver m_resolver =
        Test::ScriptedResolver::always(ConflictResolution::keepBoth, true);
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    QString m_folder;
    // Both hooks are empty unless a test fills them, and open() copies them into the services, so
    // setting one after the window is open has no effect on that window.
    std::function<QList<Volume>()> m_mountTable;
    std::function<Result<void>(const Volume &, const QString &)> m_ejectVolume;
};

void FinderCommandsTest::init()
{
    // The alerts object lives as long as the whole test class, so its answer is set anew for each
    // test.
    m_alerts.confirmsDeletes = false;
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(m_folder));
    // The system's type database and setting schemas stay in reach, or every file
    // would read as untyped bytes; the process's type database keeps its folders across
    // tests, so they must not be ones that go with each test's home.
    m_environment = std::make_unique<Test::ScopedEnvironment>();
    m_environment->set("XDG_DATA_DIRS", m_home->dataDir() + u":/usr/share"_s);
    // Six bytes with the newline. The footer test expects exactly that size, so changing this text
    // changes what it must compare with.
    QVERIFY(Test::writeFile(path(u"notes.txt"_s), "notes\n"));
    // Wider than tall on purpose: a quarter turn makes 40 x 20 into 20 x 40, which a square
    // picture could not show.
    QVERIFY(writeImage(path(u"wide.jpg"_s), 40, 20, "JPEG"));
    QVERIFY(writeImage(path(u"dot.png"_s), 8, 8, "PNG"));
    QVERIFY(QDir().mkpath(path(u"Photos"_s)));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_queue = std::make_unique<TransferQueue>();
    // Without this, a mount table or eject hook set by an earlier test would reach the windows of
    // the next one.
    m_mountTable = nullptr;
    m_ejectVolume = nullptr;
}

// Takes things down from the users to what they use: windows first, then the queue and item
// actions they point to, then the settings and environment, and the home folder last.
void FinderCommandsTest::cleanup()
{
    // The windows hold plain pointers to the queue, the item actions and the resolver, so they
    // have to be gone before any of those is released.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    // A transfer begun by the test may still be running after its window is gone; the queue must
    // drain before it and the folders it writes to are removed.
    QTRY_VERIFY_WITH_TIMEOUT(m_queue->isEmpty(), loadTimeout);
    m_itemActions.reset();
    m_alerts.errors.clear();
    m_queue.reset();
    m_shell.reset();
    m_settings.reset();
    // Undone before the home goes, since the variables name folders inside it.
    m_environment.reset();
    m_home.reset();
}

BrowserWindowController *FinderCommandsTest::open()
{
    // The empty second path means no second pane is asked for; the eject test fills it in to get
    // one.
    return open(WindowState{QFile::encodeName(m_folder), {}, u"list"_s, true, false});
}

// Opens a window wired to the fixture's own services and returns once its panes have had time to
// load. A test that needs file commands must create m_itemActions before this call, because the
// pointer is read here and a null one stays null for that window.
BrowserWindowController *FinderCommandsTest::open(const WindowState &state)
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    services.transfers = m_queue.get();
    services.itemActions = m_itemActions.get();
    services.conflictResolver = &m_resolver;
    services.mountTable = m_mountTable;
    services.ejectVolume = m_ejectVolume;
    // The isolated home's trash alone, never a mounted volume's.
    services.trashFolders = [] { return QList<QByteArray>{Trash::homeTrashPath()}; };
    auto *window = BrowserWindowController::showBrowserWindow(state, services);
    // Selecting works on what a pane lists, so both panes of a split window are waited for. The
    // result is dropped: a folder that failed to load shows up in the caller's own checks.
    for (PaneViewController *pane : window->panes()->allPanes())
        (void)Test::waitForLoad(pane, loadTimeout);
    return window;
}

// Replaces the selection of the active pane. Names are taken relative to the work folder, so a
// window on another folder can be given just an empty list here, which clears its selection.
void FinderCommandsTest::select(BrowserWindowController *window, const QStringList &names)
{
    QSet<QUrl> urls;
    for (const QString &name : names)
        urls.insert(QUrl::fromLocalFile(path(name)));
    window->activePane()->selectURLs(urls);
}

// Asks the window and not the folder view, so while the Trash shows, the names are those of the
// trashed items.
QStringList FinderCommandsTest::selectedNames(BrowserWindowController *window) const
{
    QStringList names;
    for (const FileItem &item : window->activeSelectedItems())
        names.append(item.name);
    names.sort();
    return names;
}

// One row is a selection, an action and whether the action should be on for it. The names link and
// pack.ZIP are not part of the fixture; validation() makes them before it opens the window.
void FinderCommandsTest::validation_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("enabled");

    const QStringList none;
    QTest::newRow("make alias: nothing") << none << u"makeAlias"_s << false;
    QTest::newRow("make alias: a file") << QStringList{u"notes.txt"_s} << u"makeAlias"_s << true;
    QTest::newRow("create PDF: nothing") << none << u"createPDF"_s << false;
    QTest::newRow("show original: a file")
        << QStringList{u"notes.txt"_s} << u"showOriginal"_s << false;
    QTest::newRow("show original: a link") << QStringList{u"link"_s} << u"showOriginal"_s << true;
    // One link is enough to enable the command, but a second item turns it off, even though the
    // link is still among the selected.
    QTest::newRow("show original: link and file")
        << QStringList{u"link"_s, u"notes.txt"_s} << u"showOriginal"_s << false;
    QTest::newRow("new folder with selection: nothing")
        << none << u"newFolderWithSelection"_s << false;
    QTest::newRow("new folder with selection: two")
        << QStringList{u"notes.txt"_s, u"Photos"_s} << u"newFolderWithSelection"_s << true;
    // The suffix is in capitals so that a match that minds case would fail this row.
    QTest::newRow("uncompress: an archive")
        << QStringList{u"pack.ZIP"_s} << u"uncompress"_s << true;
    // Here, and for rotating below, one unsuitable item in the selection is enough to turn the
    // command off.
    QTest::newRow("uncompress: archive and text")
        << QStringList{u"pack.ZIP"_s, u"notes.txt"_s} << u"uncompress"_s << false;
    QTest::newRow("rotate: images")
        << QStringList{u"wide.jpg"_s, u"dot.png"_s} << u"rotateRight"_s << true;
    QTest::newRow("rotate: image and text")
        << QStringList{u"wide.jpg"_s, u"notes.txt"_s} << u"rotateLeft"_s << false;
    QTest::newRow("convert: nothing") << none << u"convertImage"_s << false;
    QTest::newRow("desktop picture: a folder")
        << QStringList{u"Photos"_s} << u"setDesktopPicture"_s << false;
}

void FinderCommandsTest::validation()
{
    QFETCH(QStringList, selection);
    QFETCH(QString, action);
    QFETCH(bool, enabled);
    QVERIFY(QFile::link(path(u"notes.txt"_s), path(u"link"_s)));
    // Two bytes are no readable archive, so the command has to be judged by the file's name or
    // type and not by opening it.
    QVERIFY(Test::writeFile(path(u"pack.ZIP"_s), "PK"));
    BrowserWindowController *window = open();
    select(window, selection);
    // Guards the rows that expect a disabled command: had a name not been listed, the selection
    // would be smaller and the command could be off for the wrong reason.
    QCOMPARE(window->activeSelectedItems().size(), selection.size());
    // A name the window doesn't know would otherwise pass as a disabled command.
    QVERIFY(window->respondsTo(action));
    QAction item;
    item.setObjectName(action);
    // Starts enabled, so a row that expects false passes just when validate() turns the action
    // off.
    item.setEnabled(true);
    window->validate(item);
    QCOMPARE(item.isEnabled(), enabled);
}

namespace {

// Shows the Trash, holding "old.txt", in the active pane, over a folder whose "notes.txt"
// is selected; with `selectsTrashed` the trashed item is selected too.
TrashView *showTrashOverSelection(BrowserWindowController *window, bool selectsTrashed)
{
    TrashView *trash = nullptr;
    window->showTrash();
    // Null when the pane did not switch to the Trash. The caller gets null for this and for the
    // other failures below, and checks it with QVERIFY.
    trash = window->activePane()->trashView();
    if (trash == nullptr)
        return nullptr;
    // When the listing is already in, no further signal would come and the wait would run out, so
    // it is skipped.
    if (trash->isLoading()) {
        QSignalSpy listed(trash, &TrashView::listed);
        if (!listed.wait(10000))
            return nullptr;
    }
    // Exactly one row is required because selecting all must then mean selecting that one trashed
    // item.
    if (trash->model().rowCount() != 1)
        return nullptr;
    if (selectsTrashed) {
        // The details of a selection arrive after the selection itself, and commands are judged by
        // them. QSignalSpy::wait() counts just signals that come while it waits, so this relies on
        // the signal being delivered by the event loop and not inside selectAll().
        QSignalSpy read(trash, &TrashView::selectedItemsRead);
        trash->view()->selectAll();
        if (!read.wait(10000))
            return nullptr;
    }
    return trash;
}

} // namespace

// A row gives the action, whether the trashed item is selected too, and whether the action should
// be on.
void FinderCommandsTest::commandsWhileTrashShows_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("selectsTrashed");
    QTest::addColumn<bool>("enabled");
    // What would act on the folder behind the Trash, or on its selection.
    for (const QString &action :
         {u"newFolder"_s, u"newTextFile"_s, u"paste"_s, u"renameSelection"_s, u"compress"_s,
          u"duplicate"_s, u"moveToTrash"_s, u"makeAlias"_s, u"batchRename"_s,
          u"newFolderWithSelection"_s, u"copyToOtherPane"_s, u"openInTerminal"_s, u"copyPath"_s}) {
        // The trashed item is selected in these rows, so both the pane and the folder behind it
        // have a selection; the command must stay off even so.
        QTest::newRow(qPrintable(action)) << action << true << false;
    }
    QTest::newRow("put back: nothing selected") << u"putBack"_s << false << false;
    QTest::newRow("put back: a trashed item") << u"putBack"_s << true << true;
    QTest::newRow("delete immediately: nothing selected")
        << u"deleteImmediately"_s << false << false;
    QTest::newRow("delete immediately: a trashed item") << u"deleteImmediately"_s << true << true;
    QTest::newRow("select all") << u"selectAll"_s << false << true;
    QTest::newRow("go back") << u"goBack"_s << false << true;
    QTest::newRow("quick look") << u"toggleQuickLook"_s << true << true;
    // What acts on the window, or leaves the Trash, stays on.
    for (const QString &action : {u"setListView"_s, u"toggleHiddenFiles"_s, u"toggleSidebar"_s,
                                  u"goToFolder"_s, u"goToEnclosingFolder"_s})
        QTest::newRow(qPrintable(action)) << action << false << true;
}

void FinderCommandsTest::commandsWhileTrashShows()
{
    QFETCH(QString, action);
    QFETCH(bool, selectsTrashed);
    QFETCH(bool, enabled);
    // Must come before open(), which copies the pointer into the window's services.
    m_itemActions = std::make_unique<ItemActions>(m_alerts);
    QVERIFY(Test::writeFile(m_home->filePath(u"old.txt"_s), "old"));
    QVERIFY(Trash::moveToTrash(QFile::encodeName(m_home->filePath(u"old.txt"_s))));
    BrowserWindowController *window = open();
    // Gives the hidden folder a selection of its own, the one a command would wrongly act on if it
    // looked past the Trash.
    select(window, {u"notes.txt"_s});
    TrashView *trash = showTrashOverSelection(window, selectsTrashed);
    QVERIFY(trash);
    QAction item;
    item.setObjectName(action);
    // Starts at the opposite of what is expected, so a row passes only if validate() really sets
    // the state, in either direction.
    item.setEnabled(!enabled);
    window->validate(item);
    QCOMPARE(item.isEnabled(), enabled);
    // The rest checks that a disabled command stays without effect when performed directly; the
    // enabled ones are not run here.
    if (enabled)
        return;
    // Nor does the command run from a key: the hidden folder keeps its items.
    window->perform(action, {});
    // There is no signal for a command that does nothing, so a short pause gives one that did
    // start time to leave a trace.
    Test::watchNothingHappens(200);
    // The sort goes by character code, which puts capitals first: Photos comes before dot.png.
    QCOMPARE(folderNames(),
             (QStringList{u"Photos"_s, u"dot.png"_s, u"notes.txt"_s, u"wide.jpg"_s}));
}

void FinderCommandsTest::trashKeysLookAtTheTrashedItem()
{
    QVERIFY(Test::writeFile(m_home->filePath(u"old.txt"_s), "old"));
    QVERIFY(Trash::moveToTrash(QFile::encodeName(m_home->filePath(u"old.txt"_s))));
    BrowserWindowController *window = open();
    select(window, {u"notes.txt"_s});
    TrashView *trash = showTrashOverSelection(window, true);
    QVERIFY(trash);
    // The folder behind has notes.txt selected, so this shows that the window answers for the
    // Trash and not for what it covers.
    QCOMPARE(selectedNames(window), QStringList{u"old.txt"_s});
    // The panel may not have been created yet, which counts as not visible.
    const auto lookVisible = [] {
        const QuickLookPanel *panel = QuickLookPanel::existing();
        return panel != nullptr && panel->isVisible();
    };
    QVERIFY(!lookVisible());
    // Space is a switch: the first press shows the panel, the second hides it again.
    QTest::keyClick(trash->view(), Qt::Key_Space);
    QTRY_VERIFY(lookVisible());
    QTest::keyClick(trash->view(), Qt::Key_Space);
    QTRY_VERIFY(!lookVisible());
    // Return looks too, and never hides what is shown.
    QTest::keyClick(trash->view(), Qt::Key_Return);
    QTRY_VERIFY(lookVisible());
    QTest::keyClick(trash->view(), Qt::Key_Return);
    QVERIFY(lookVisible());
    // The panel is found through a static function and not through this window, so it is put away
    // here and not left showing for a later test.
    window->hideQuickLook();
    // Nothing was opened for editing or moved.
    QCOMPARE(folderNames(),
             (QStringList{u"Photos"_s, u"dot.png"_s, u"notes.txt"_s, u"wide.jpg"_s}));
}

void FinderCommandsTest::trashFooterDescribesTheTrash()
{
    // Three bytes, which is the size the footer must name once the item is selected.
    QVERIFY(Test::writeFile(m_home->filePath(u"old.txt"_s), "old"));
    QVERIFY(Trash::moveToTrash(QFile::encodeName(m_home->filePath(u"old.txt"_s))));
    BrowserWindowController *window = open();
    PaneViewController *pane = window->activePane();
    select(window, {u"notes.txt"_s});
    TrashView *trash = showTrashOverSelection(window, false);
    QVERIFY(trash);
    QCOMPARE(pane->footer()->pathBar()->componentTexts(), QStringList{u"Trash"_s});
    // Nothing is selected in the Trash yet. The selection in the folder behind must not be
    // counted, or the text would speak of a selected item.
    QCOMPARE(pane->footer()->statusText(), u"1 item"_s);
    QSignalSpy read(trash, &TrashView::selectedItemsRead);
    trash->view()->selectAll();
    QVERIFY(read.wait(10000));
    // The trashed item's size; the free space of the folder's volume is no part of it.
    QCOMPARE(pane->footer()->statusText(), u"1 of 1 item selected, 3 bytes"_s);
    pane->goBack();
    QVERIFY(!pane->showsTrash());
    // Just the last component is compared, because those before it depend on where the temporary
    // home lies.
    QCOMPARE(pane->footer()->pathBar()->componentTexts().constLast(), u"Work"_s);
    // The folder comes back with notes.txt still selected: one of the fixture's four items, six
    // bytes long. What may follow in the text is left open, as it can differ between machines.
    QVERIFY2(pane->footer()->statusText().startsWith(u"1 of 4 items selected, 6 bytes"_s),
             qPrintable(pane->footer()->statusText()));
}

// The alias is a symbolic link beside the original. The new item takes over the selection, which
// shows that the pane has listed it as well as that it exists.
void FinderCommandsTest::makeAliasSelectsTheAlias()
{
    BrowserWindowController *window = open();
    select(window, {u"notes.txt"_s});
    window->perform(u"makeAlias"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"notes.txt alias"_s},
                              loadTimeout);
    // symLinkTarget() gives an absolute path however the link was written, so it compares directly
    // with the path of the original.
    QCOMPARE(QFileInfo(path(u"notes.txt alias"_s)).symLinkTarget(), path(u"notes.txt"_s));
}

void FinderCommandsTest::showOriginal_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("dangling link alerts") << true;
    QTest::newRow("link to another folder navigates") << false;
}

void FinderCommandsTest::showOriginal()
{
    QFETCH(bool, dangling);
    const QString target = path(u"Photos/beach.png"_s);
    QVERIFY(writeImage(target, 4, 4, "PNG"));
    // The first argument is the target and the second the link to create. Creating a link doesn't
    // need its target to exist, and gone.png is never made, so that link leads nowhere.
    QVERIFY(QFile::link(dangling ? path(u"gone.png"_s) : target, path(u"X"_s)));
    BrowserWindowController *window = open();
    select(window, {u"X"_s});
    window->perform(u"showOriginal"_s, {});
    if (dangling) {
        QMessageBox *alert = nullptr;
        // The alert appears some time after the command. The assignment sits inside the condition
        // so that each poll looks again and the last result stays usable afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(
            (alert = window->findChild<QMessageBox *>(u"originalMissingAlert"_s)) != nullptr,
            loadTimeout);
        QCOMPARE(alert->text(), u"The original of \u201CX\u201D can\u2019t be found."_s);
        // A missing original must leave the pane where it was.
        QCOMPARE(window->activePane()->location(), QUrl::fromLocalFile(m_folder));
        alert->close();
        return;
    }
    // The original lies in Photos, so the pane goes to that folder first; the picture can be
    // selected once the folder has been listed, hence the second wait.
    QTRY_COMPARE_WITH_TIMEOUT(window->activePane()->location(),
                              QUrl::fromLocalFile(path(u"Photos"_s)), loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(window->selectedURLs(), QList<QUrl>{QUrl::fromLocalFile(target)},
                              loadTimeout);
}

void FinderCommandsTest::uncompressListsTheLiftedFolder()
{
    // An archive whose one top folder has the archive's name: it is lifted out, under
    // its own name, since nothing in the folder clashes with it.
    QVERIFY(QDir().mkpath(m_home->filePath(u"src/album"_s)));
    QVERIFY(Test::writeFile(m_home->filePath(u"src/album/a.txt"_s), "a"));
    QProcess tar;
    tar.setWorkingDirectory(m_home->filePath(u"src"_s));
    // With -a, bsdtar picks the format from the suffix, here zip. Running in src makes the entries
    // begin with album/, the one top folder this case needs.
    tar.start(u"/usr/bin/bsdtar"_s, {u"-a"_s, u"-cf"_s, path(u"album.zip"_s), u"album"_s});
    QVERIFY(tar.waitForFinished(30000));
    // waitForFinished() tells that the tool ended, not that it succeeded.
    QCOMPARE(tar.exitCode(), 0);
    BrowserWindowController *window = open();
    select(window, {u"album.zip"_s});
    window->perform(u"uncompress"_s, {});
    const auto listed = [window] {
        const QList<FileItem> items = window->activePane()->visibleItems();
        return std::any_of(items.cbegin(), items.cend(), [](const FileItem &item) {
            return item.name == u"album" && item.isFolder;
        });
    };
    // The folder shows while the extraction still lifts its contents: wait for both.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(u"album/a.txt"_s)), loadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(listed(), loadTimeout);
    // The archive holds album/a.txt, so the result has to be album/a.txt in the work folder. A
    // folder made for the archive with its contents left nested would give album/album.
    QVERIFY(!QFileInfo::exists(path(u"album/album"_s)));
}

void FinderCommandsTest::undoTakesBackWhatWasJustMade_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("undoText");
    QTest::newRow("make alias") << u"makeAlias"_s << u"memo.txt"_s << u"memo.txt alias"_s
                                << u"Undo Make Alias"_s;
    QTest::newRow("compress") << u"compress"_s << u"memo.txt"_s << u"memo.txt.zip"_s
                              << u"Undo Compress"_s;
    QTest::newRow("uncompress") << u"uncompress"_s << u"album.zip"_s << u"album"_s
                                << u"Undo Uncompress"_s;
}

// Ctrl+Z right after Make Alias, Compress or Uncompress takes back what it made (to the
// Trash) and nothing older: the rename before it stays, and is the next to undo.
void FinderCommandsTest::undoTakesBackWhatWasJustMade()
{
    QFETCH(QString, action);
    QFETCH(QString, selected);
    QFETCH(QString, made);
    QFETCH(QString, undoText);
    QVERIFY(QDir().mkpath(m_home->filePath(u"src/album"_s)));
    QVERIFY(Test::writeFile(m_home->filePath(u"src/album/a.txt"_s), "a"));
    QProcess tar;
    tar.setWorkingDirectory(m_home->filePath(u"src"_s));
    tar.start(u"/usr/bin/bsdtar"_s, {u"-a"_s, u"-cf"_s, path(u"album.zip"_s), u"album"_s});
    QVERIFY(tar.waitForFinished(30000));
    QCOMPARE(tar.exitCode(), 0);
    m_itemActions = std::make_unique<ItemActions>(m_alerts);
    BrowserWindowController *window = open();
    // The window's own undo stack: the rename below is pushed to it directly, and the window's
    // commands add to the same one.
    QUndoStack &history = window->fileUndoManager();

    // An older step the user no longer sees.
    std::optional<std::optional<QUrl>> renamed;
    // The outer optional tells whether the callback has run at all, the inner one is the value it
    // was given. Waiting on the outer one ends also when the callback reports no URL.
    m_itemActions->renameItem(QUrl::fromLocalFile(path(u"notes.txt"_s)), u"memo.txt"_s, window,
                              &history, true,
                              [&renamed](const std::optional<QUrl> &url) { renamed = url; });
    QTRY_VERIFY_WITH_TIMEOUT(renamed.has_value(), loadTimeout);
    QCOMPARE(history.count(), 1);
    // The rename is done on disk before the pane lists the new name, and select() needs the item
    // to be listed.
    QTRY_VERIFY_WITH_TIMEOUT(
        [window] {
            const QList<FileItem> items = window->activePane()->visibleItems();
            return std::any_of(items.cbegin(), items.cend(),
                               [](const FileItem &item) { return item.name == u"memo.txt"; });
        }(),
        loadTimeout);

    select(window, {selected});
    QTRY_COMPARE(selectedNames(window), QStringList{selected});
    window->perform(action, {});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(made)), loadTimeout);
    // The file can exist before the step is recorded, so the history is waited for too: the rename
    // plus this command make 2.
    QTRY_COMPARE_WITH_TIMEOUT(history.count(), 2, loadTimeout);
    QAction undo;
    undo.setObjectName(u"undo"_s);
    window->validate(undo);
    QVERIFY(undo.isEnabled());
    // The text has to name the newest step. An undo that still offered the rename would pass the
    // enabled check alone.
    QCOMPARE(undo.text(), undoText);

    window->perform(u"undo"_s, {});
    // exists() follows links and is false for one that leads nowhere, so the link itself is asked
    // about as well; otherwise a leftover broken alias would count as gone.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path(made)) && !QFileInfo(path(made)).isSymLink(),
                             loadTimeout);
    // The same pair of questions for the Trash: an alias moved there may no longer reach its
    // target, yet it is still a trashed item.
    QVERIFY(QFileInfo::exists(Trash::homeTrashPath() + u"/files/"_s + made)
            || QFileInfo(Trash::homeTrashPath() + u"/files/"_s + made).isSymLink());
    // The older rename is untouched: memo.txt is there, notes.txt is not, and the item the command
    // worked on remains.
    QVERIFY(QFileInfo::exists(path(u"memo.txt"_s)));
    QVERIFY(!QFileInfo::exists(path(u"notes.txt"_s)));
    QVERIFY(QFileInfo::exists(path(selected)));
    // QUndoStack counts undone steps as well, because they can be redone. A drop from 2 to 1
    // therefore means that the step has left the stack, not merely been stepped back over.
    QTRY_COMPARE(history.count(), 1);
    window->validate(undo);
    QCOMPARE(undo.text(), u"Undo Rename"_s);
    QVERIFY(m_alerts.errors.isEmpty());
    QCOMPARE(m_alerts.beeps, 0);
}

// Two ways for an item to vanish from its folder, by a new name and by the Trash; undoing either
// must bring notes.txt back under its old name.
void FinderCommandsTest::undoSelectsWhatComesBack_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("rename") << u"rename"_s;
    QTest::newRow("move to trash") << u"moveToTrash"_s;
}

// Ctrl+Z puts an item back, and the pane showing its folder selects it there.
void FinderCommandsTest::undoSelectsWhatComesBack()
{
    QFETCH(QString, action);
    m_itemActions = std::make_unique<ItemActions>(m_alerts);
    BrowserWindowController *window = open();
    QUndoStack &history = window->fileUndoManager();
    select(window, {u"notes.txt"_s});
    QTRY_COMPARE(selectedNames(window), QStringList{u"notes.txt"_s});
    // The rename calls the item actions directly, as it needs a new name; the move to the Trash
    // goes through the window's command.
    if (action == u"rename")
        m_itemActions->renameItem(QUrl::fromLocalFile(path(u"notes.txt"_s)), u"memo.txt"_s, window,
                                  &history, true);
    else
        window->perform(action, {});
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path(u"notes.txt"_s)), loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(history.count(), 1, loadTimeout);
    // Moves the selection to another item first, so notes.txt being selected at the end can come
    // from nothing but the undo.
    select(window, {u"wide.jpg"_s});
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"wide.jpg"_s}, loadTimeout);

    window->perform(u"undo"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(u"notes.txt"_s)), loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"notes.txt"_s}, loadTimeout);
    QVERIFY(m_alerts.errors.isEmpty());
    QCOMPARE(m_alerts.beeps, 0);
}

void FinderCommandsTest::newFolderWithSelectionRenamesAfterTheMove()
{
    // A big folder: its listing takes long enough that a fixed delay would miss it.
    for (int i = 0; i < 10000; ++i) {
        // Five digits, padded with zeros: f00000 up to f09999. The files are empty, since just
        // their number matters.
        QFile file(path(u"f%1"_s.arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    BrowserWindowController *window = open();
    select(window, {u"notes.txt"_s, u"wide.jpg"_s});
    window->perform(u"newFolderWithSelection"_s, {});
    const QString folder = u"New Folder With Items"_s;
    // The folder is selected once it is listed among some ten thousand names, so this wait is
    // longer than the usual one.
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{folder}, 60000);
    // An item view keeps its inline editor as a child widget, so an open rename shows up as a line
    // edit below the view. It must be visible and already hold the folder's name.
    const auto editors = window->activePane()->content()->focusView()->findChildren<QLineEdit *>();
    QVERIFY(std::any_of(editors.cbegin(), editors.cend(), [&folder](QLineEdit *editor) {
        return editor->isVisible() && editor->text() == folder;
    }));
    // Checked without waiting: by the time the name is being edited, the files must already have
    // been moved, or the rename could pull the folder away from under a running transfer.
    QVERIFY(QFileInfo::exists(path(folder + u"/notes.txt"_s)));
    QVERIFY(QFileInfo::exists(path(folder + u"/wide.jpg"_s)));
    QVERIFY(!QFileInfo::exists(path(u"notes.txt"_s)));
}

void FinderCommandsTest::rotateRightTurnsTheImage()
{
    BrowserWindowController *window = open();
    select(window, {u"wide.jpg"_s});
    window->perform(u"rotateRight"_s, {});
    // As shown: a size of no whole number of blocks turns by its orientation tag.
    const auto shownSize = [this] {
        // A new reader for each poll, because the file is replaced while the test waits. A read
        // that fails gives a null image of size 0 x 0, which simply counts as not turned yet.
        QImageReader reader(path(u"wide.jpg"_s));
        reader.setAutoTransform(true);
        return reader.read().size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(shownSize(), QSize(20, 40), loadTimeout);
}

// Two pictures go into one document, and the pane selects it under its fixed name.
void FinderCommandsTest::createPdfSelectsThePdf()
{
    BrowserWindowController *window = open();
    select(window, {u"wide.jpg"_s, u"dot.png"_s});
    window->perform(u"createPDF"_s, {});
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(window), QStringList{u"Combined.pdf"_s}, loadTimeout);
}

void FinderCommandsTest::convertWithoutTypeChangesNothing()
{
    BrowserWindowController *window = open();
    select(window, {u"dot.png"_s});
    const QStringList before = folderNames();
    // First no type at all, then one that isn't an image. Neither may add a file.
    window->perform(u"convertImage"_s, {});
    window->perform(u"convertImage"_s, QVariant(u"text/plain"_s));
    // A conversion that did run would show up in the same time.
    window->perform(u"convertImage"_s, QVariant(u"image/jpeg"_s));
    // Serves as the end marker: the valid request came last, so once its file is there, the
    // comparison below can tell whether the earlier two left anything. The suffix is jpg, though
    // the type says jpeg.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(u"dot.jpg"_s)), loadTimeout);
    QStringList expected = before;
    expected.append(u"dot.jpg"_s);
    expected.sort();
    QCOMPARE(folderNames(), expected);
}

void FinderCommandsTest::desktopPictureTakesTheFirstImage()
{
    // A second scope on top of the fixture's. It ends with this function, before cleanup() undoes
    // the outer one.
    Test::ScopedEnvironment environment;
    // The keyfile backend stores settings in a file below XDG_CONFIG_HOME, so the picture lands in
    // the test's home and the desktop of whoever runs the test stays as it is. The reading tool
    // gets the same variables and so looks in the same file.
    environment.set("GSETTINGS_BACKEND", u"keyfile"_s);
    environment.set("XDG_CONFIG_HOME", m_home->filePath(u"gsettings-config"_s));
    environment.set("XDG_CURRENT_DESKTOP", u"GNOME"_s);
    BrowserWindowController *window = open();
    // A text file is selected along with the picture, so the command has to pass over what is not
    // an image.
    select(window, {u"notes.txt"_s, u"dot.png"_s});
    window->perform(u"setDesktopPicture"_s, {});
    // The key stores a URI, so the path is compared in its percent-encoded form.
    const QString expected = QString::fromUtf8(QUrl::fromLocalFile(path(u"dot.png"_s)).toEncoded());
    QTRY_COMPARE_WITH_TIMEOUT(readBackgroundKey(u"picture-uri"_s), expected, loadTimeout);
}

void FinderCommandsTest::openInNewTabSkipsFiles()
{
    for (const QString &name : {u"One"_s, u"Two"_s})
        QVERIFY(QDir().mkpath(path(name)));
    BrowserWindowController *window = open();
    BrowserFrame *frame = window->frame();
    QVERIFY(frame);
    // Three folders and a file: the three become tabs and the file must not.
    select(window, {u"One"_s, u"Photos"_s, u"notes.txt"_s, u"Two"_s});
    QCOMPARE(window->activeSelectedItems().size(), 4);
    window->perform(u"openInNewTab"_s, {});
    const QList<BrowserWindowController *> pages = frame->pages();
    // The original tab plus three new ones makes 4; a tab for the file would make it 5.
    QCOMPARE(pages.size(), 4);
    QCOMPARE(frame->tabBar()->count(), 4);
    QSet<QUrl> shown;
    // Skips the page at index 0, the one the test opened. Gathering the rest in a set leaves their
    // order open.
    for (BrowserWindowController *page : pages.mid(1))
        shown.insert(page->panes()->primary()->location());
    QCOMPARE(shown,
             (QSet<QUrl>{QUrl::fromLocalFile(path(u"One"_s)), QUrl::fromLocalFile(path(u"Two"_s)),
                         QUrl::fromLocalFile(path(u"Photos"_s))}));
}

// The chooser lists the installed applications read from the data folders; the one
// picked gets the items selected when the command ran, and Cancel starts nothing.
void FinderCommandsTest::openWithOtherLaunchesTheChoice()
{
    const QString script = m_home->filePath(u"record.sh"_s);
    // Appends its arguments, one to a line, to a file named after the script itself: record.sh
    // writes record.sh.log. The shell's printf repeats its format for as many arguments as it
    // gets.
    QVERIFY(Test::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.log\"\n"));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString applications = m_home->dataHome() + u"/applications"_s;
    QVERIFY(QDir().mkpath(applications));
    // The %F field passes all files as local paths in a single launch, so the log shows exactly
    // what the application was given.
    QVERIFY(Test::writeFile(applications + u"/org.example.Recorder.desktop"_s,
                            "[Desktop Entry]\nType=Application\nName=Test Recorder\nExec="
                                + script.toUtf8() + " %F\n"));
    // A second visible application, so that the filter has something to hide.
    QVERIFY(
        Test::writeFile(applications + u"/org.example.Painter.desktop"_s,
                        "[Desktop Entry]\nType=Application\nName=Painter\nExec=/bin/true %U\n"));
    QVERIFY(Test::writeFile(applications + u"/org.example.Hidden.desktop"_s,
                            "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n"
                            "Exec=/bin/true\n"));
    BrowserWindowController *window = open();

    // Cancel comes first: had it launched anything, its lines would already be in the log, and the
    // final comparison would find more than two.
    for (const bool cancel : {true, false}) {
        select(window, {u"notes.txt"_s, u"dot.png"_s});
        window->perform(u"openWithOther"_s, {});
        OpenWithChooser *chooser = nullptr;
        // The chooser is created after the command returns. The search goes by object name among
        // the window's children.
        QTRY_VERIFY_WITH_TIMEOUT(
            (chooser = window->findChild<OpenWithChooser *>(u"openWithChooser"_s)) != nullptr,
            loadTimeout);
        QCOMPARE(chooser->windowModality(), Qt::WindowModal);
        // The applications are read after the chooser appears, so its rows mean nothing before
        // this.
        QTRY_VERIFY_WITH_TIMEOUT(chooser->hasLoaded(), loadTimeout);
        QStringList names;
        for (int i = 0; i < chooser->list()->count(); ++i)
            names.append(chooser->list()->item(i)->text());
        // The system's applications are listed too; one not for menus never is.
        QVERIFY(names.contains(u"Painter"_s));
        QVERIFY(names.contains(u"Test Recorder"_s));
        QVERIFY(!names.contains(u"Helper"_s));
        // No application is chosen yet, so there is nothing to open with.
        QVERIFY(!chooser->openButton()->isEnabled());
        QTest::keyClicks(chooser->filterField(), u"test rec"_s);
        // The filter also moves the current row to a match, which is what makes the button usable
        // further down.
        QCOMPARE(chooser->list()->currentItem()->text(), u"Test Recorder"_s);
        for (int i = 0; i < chooser->list()->count(); ++i) {
            const QListWidgetItem *row = chooser->list()->item(i);
            // A row must be hidden exactly when neither its name nor its tooltip contains the
            // typed text, in any case of letters. The tooltip counts, so a system application may
            // stay visible next to the test's own.
            QCOMPARE(row->isHidden(),
                     !row->text().contains(u"test rec"_s, Qt::CaseInsensitive)
                         && !row->toolTip().contains(u"test rec"_s, Qt::CaseInsensitive));
        }
        QVERIFY(chooser->openButton()->isEnabled());
        // The selection changing under the chooser does not change what opens.
        select(window, {u"wide.jpg"_s});
        // Turns null when the chooser is destroyed. Waiting for that keeps the next round's search
        // from finding the old chooser.
        QPointer<OpenWithChooser> guarded(chooser);
        if (cancel) {
            chooser->reject();
            QTRY_VERIFY_WITH_TIMEOUT(guarded.isNull(), loadTimeout);
            continue;
        }
        chooser->openButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(guarded.isNull(), loadTimeout);
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(script + u".log"_s), loadTimeout);
    QFile opened(script + u".log"_s);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(opened.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The order in which the items are passed on is left open. Both must be there once each, and
    // wide.jpg, selected later, must not.
    lines.sort();
    QCOMPARE(lines, (QStringList{path(u"dot.png"_s), path(u"notes.txt"_s)}));
}

// A fixture mount table: the panes of both windows on the stick go home before it is
// ejected; the pane on a second stick whose name starts the same stays.
void FinderCommandsTest::ejectMovesEveryPaneOffTheVolume()
{
    const QString usb = m_home->filePath(u"media/usb"_s);
    const QString usb2 = m_home->filePath(u"media/usb2"_s);
    for (const QString &folder : {usb + u"/DCIM"_s, usb2})
        QVERIFY(QDir().mkpath(folder));
    const QString sys = m_home->filePath(u"sys"_s);
    // Builds a small copy of the kernel's device tree: each disk is marked removable and has one
    // partition, and class/block links the partition's name to its folder, which is how a device
    // name leads to its disk.
    for (const char *disk : {"sdx", "sdy"}) {
        const QString block = sys + u"/block/"_s + QLatin1String(disk);
        QVERIFY(QDir().mkpath(block + u'/' + QLatin1String(disk) + u'1'));
        QVERIFY(Test::writeFile(block + u"/removable"_s, "1\n"));
        QVERIFY(Test::writeFile(block + u'/' + QLatin1String(disk) + u"1/partition"_s, "1\n"));
        QVERIFY(QDir().mkpath(sys + u"/class/block"_s));
        QVERIFY(QFile::link(block + u'/' + QLatin1String(disk) + u'1',
                            sys + u"/class/block/"_s + QLatin1String(disk) + u'1'));
    }
    // Three lines in the kernel's mountinfo format: a root file system, then the two sticks
    // mounted below it. The mount point is the fifth field, and the device follows the file system
    // type after the dash.
    const QByteArray mountinfo = "22 1 8:2 / / rw - ext4 /dev/sdw2 rw\n"
                                 "40 22 8:17 / "
                                 + QFile::encodeName(usb)
                                 + " rw - vfat /dev/sdx1 rw\n"
                                   "41 22 8:33 / "
                                 + QFile::encodeName(usb2) + " rw - vfat /dev/sdy1 rw\n";
    const QList<Volume> table =
        Volumes::mountTableFrom(mountinfo, QFile::encodeName(sys), QByteArray());
    QCOMPARE(table.size(), 3);
    // The table is captured by value, since the function stays in a member after this test has
    // returned.
    m_mountTable = [table] { return table; };
    // The list and its lock are shared with the hook, which the member keeps until the next
    // init(), so they must not be plain locals.
    auto ejected = std::make_shared<QStringList>();
    auto lock = std::make_shared<QMutex>();
    // Records the request and reports success without touching any device. The lock lets the test
    // read the list while the hook may be running on another thread.
    m_ejectVolume = [ejected, lock](const Volume &volume, const QString &title) -> Result<void> {
        QMutexLocker locker(lock.get());
        ejected->append(title + u' ' + volume.url.toLocalFile());
        return {};
    };

    // Both panes of the first window are on the stick: one at its top, one in DCIM below it.
    BrowserWindowController *first = open(WindowState{
        QFile::encodeName(usb), QFile::encodeName(usb + u"/DCIM"_s), u"list"_s, true, false});
    // The second window is split between the sticks: its first pane is on usb2, its second in the
    // DCIM folder of usb.
    BrowserWindowController *second = open(WindowState{
        QFile::encodeName(usb2), QFile::encodeName(usb + u"/DCIM"_s), u"list"_s, true, false});
    QVERIFY(first->panes()->secondary() && second->panes()->secondary());
    // With nothing selected, Eject applies to the volume the active pane is on.
    select(first, {});
    QAction item;
    item.setObjectName(u"eject"_s);
    first->validate(item);
    QVERIFY(item.isEnabled());
    QVERIFY(first->activeSelectedItems().isEmpty());
    first->perform(u"eject"_s, {});

    const QUrl home = QUrl::fromLocalFile(m_home->home());
    QTRY_COMPARE_WITH_TIMEOUT(first->panes()->primary()->location(), home, loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(first->panes()->secondary()->location(), home, loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(second->panes()->secondary()->location(), home, loadTimeout);
    // The path of usb2 begins with the path of usb, so a plain comparison of prefixes would have
    // sent this pane home as well.
    QCOMPARE(second->panes()->primary()->location(), QUrl::fromLocalFile(usb2));
    // One entry, made of the title and the mount point: the stick was ejected once, and the other
    // one not at all.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QMutexLocker locker(lock.get());
            return *ejected;
        }(),
        QStringList{u"usb "_s + usb}, loadTimeout);

    // From home nothing is ejectable: the menu item is off and the command beeps.
    QSignalSpy beeps(first->findChild<FinderCommands *>(), &FinderCommands::beeped);
    first->validate(item);
    QVERIFY(!item.isEnabled());
    first->perform(u"eject"_s, {});
    // The spy was made after the successful eject, so this single beep belongs to the second
    // attempt.
    QCOMPARE(beeps.count(), 1);
}

// A memory file system of the test's own: fixed and local, so Eject beeps and leaves
// the pane where it is. Uses the process's real mount table.
void FinderCommandsTest::ejectOfFixedVolumeBeeps()
{
    // Mounting needs root. QSKIP leaves the function and reports the test as skipped, not failed.
    if (::geteuid() != 0)
        QSKIP("mounting a memory file system needs root");
    const QString mountPoint = m_home->filePath(u"ram"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    if (::mount("vorel-test", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m")
        != 0)
        QSKIP("this system refuses to mount a memory file system");
    // Made after the mount has succeeded, so there is always something to undo. The window is
    // still open on the folder when this runs, as frames are deleted later in cleanup();
    // MNT_DETACH takes the mount out of the tree even while it is in use.
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
    QVERIFY(Test::writeFile(mountPoint + u"/kept.txt"_s, "x"));
    VolumeMonitor &monitor = VolumeMonitor::shared();
    const auto listsIt = [&] {
        return std::any_of(monitor.mountTable().cbegin(), monitor.mountTable().cend(),
                           [&](const Volume &v) { return v.url.toLocalFile() == mountPoint; });
    };
    // The monitor has to learn of the new mount before the window opens, or the folder would pass
    // for part of the volume around it. The new table may arrive later, so it is polled for.
    monitor.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(listsIt(), loadTimeout);
    BrowserWindowController *window =
        open(WindowState{QFile::encodeName(mountPoint), {}, u"list"_s, true, false});
    QSignalSpy beeps(window->findChild<FinderCommands *>(), &FinderCommands::beeped);
    // As in the test above, an empty selection makes Eject look at the volume of the pane.
    select(window, {});
    QAction item;
    item.setObjectName(u"eject"_s);
    window->validate(item);
    QVERIFY(!item.isEnabled());
    window->perform(u"eject"_s, {});
    QCOMPARE(beeps.count(), 1);
    // A refused eject must not send the pane home.
    QCOMPARE(window->activePane()->location(), QUrl::fromLocalFile(mountPoint));
    // For the log alone: whether the service answers differs between machines and does not decide
    // the result.
    qInfo("UDisks2 %s on the system bus", Volumes::udisksAnswers() ? "answered" : "did not answer");
}

// Supplies main() with an application object suited to widgets, which the windows here need.
QTEST_MAIN(FinderCommandsTest)
#include "FinderCommandsTest.moc"
