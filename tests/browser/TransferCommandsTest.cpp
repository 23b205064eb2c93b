/*
 * Drives a real browser window through its transfer commands and checks the files, the clipboard,
 * the undo stack and the transfer bar afterwards. Each test opens a window on two folders of a
 * throwaway home, selects items in a pane, performs a command by name and then lets the event loop
 * run until the shared queue is empty. The steps cannot be swapped: a command acts on the
 * selection or the active pane of that moment, and files are only looked at once the queue has
 * drained. Name clashes are answered by a scripted resolver, except in the test that clicks
 * through the real sheet. Errors from the queue are collected in a list instead of being shown.
 */
#include "browser/TransferCommands.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/FileClipboard.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/TransferBarView.h"
#include "model/Settings.h"
#include "model/TextFormatters.h"
#include "operations/TransferQueue.h"
#include "platform/IoExecutor.h"
#include "support/IsolatedHome.h"
#include "support/LaneStall.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/ScriptedConflicts.h"
#include "support/TestFiles.h"
#include "views/FileContentView.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;
using Vorel::Test::LaneStall;
using Vorel::Test::waitForLoad;

namespace {

// Looks in what the pane has listed so far, not on disk, so after a file change the answer lags
// behind until the pane has reloaded. Callers therefore poll it with a timeout rather than check
// it once.
bool lists(const PaneViewController *pane, const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QList<FileItem> &items = pane->allItems();
    return std::any_of(items.begin(), items.end(),
                       [&url](const FileItem &item) { return item.url() == url; });
}

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so no row sees the
// files, clipboard or queue of the one before. A slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TransferCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void toOtherPaneAndUndo_data();
    void toOtherPaneAndUndo();
    void refusedSources();
    void pasteFollowsTheCutMarker_data();
    void pasteFollowsTheCutMarker();
    void stoppedPasteKeepsTheCut();
    void failedMoveKeepsTheCut();
    void nothingSelectedLeavesTheClipboard();
    void validation();
    void transferBar();
    void dropGoesThroughTheQueue();
    void screenshotDuringSlowCopy();
    void planningWaitsOffTheMainThread();
    void clashIsAskedInASheet_data();
    void clashIsAskedInASheet();

private:
    // Returns null when a pane does not finish loading, so each caller checks the result before
    // using it. Passing false for scripted leaves the services without a resolver, and a clash
    // then reaches the user as a sheet.
    BrowserWindowController *open(bool twoPanes = true, bool scripted = true);
    void select(PaneViewController *pane, const QStringList &paths);
    bool waitForQueue();

    // These four are rebuilt for each row. The windows are handed the queue, and the shell
    // services are built on the settings, so cleanup must take them down in the opposite order.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    std::unique_ptr<TransferQueue> m_queue;
    // This and the viewer services are held by value and live for the whole run; init does not
    // renew them.
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    // The queue's clashes are answered from its answers list and noted in asked. With no answers
    // set it says Stop.
    Test::ScriptedResolver m_resolver;
    // Filled by the presenter that init installs on the queue. A test that expects success checks
    // that it is empty, one that expects a failure checks the count.
    QList<Error> m_errors;
    QString m_left;
    QString m_right;
};

void TransferCommandsTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_left = m_home->filePath(u"home/Projects"_s);
    m_right = m_home->filePath(u"home/Backups"_s);
    // Leaves Projects with two files and the folder src. Each file holds "text of " and its own
    // name, for example "text of notes.txt".
    for (const QString &name : {u"notes.txt"_s, u"budget.csv"_s, u"src/main.cpp"_s})
        QVERIFY(Test::writeFile(QDir(m_left).filePath(name), "text of " + name.toUtf8()));
    // Backups starts empty, so whatever a test later finds in it was put there by that test.
    QVERIFY(QDir().mkpath(m_right));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_queue = std::make_unique<TransferQueue>();
    // The presenter captures this object and appends to m_errors, so no alert blocks a test that
    // is waiting for the queue.
    m_queue->setErrorPresenter([this](const Error &error, QObject *) { m_errors.append(error); });
    m_resolver = Test::ScriptedResolver();
    m_errors.clear();
    // The system clipboard outlives the test object's members, so a cut left by an earlier row
    // would otherwise still count as pending here.
    QGuiApplication::clipboard()->clear();
}

void TransferCommandsTest::cleanup()
{
    // Windows go first because they were given pointers to the queue, the settings and the
    // services. Deleting those earlier would leave a live window with dangling pointers.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    m_queue.reset();
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
    QGuiApplication::clipboard()->clear();
}

BrowserWindowController *TransferCommandsTest::open(bool twoPanes, bool scripted)
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    services.transfers = m_queue.get();
    // The choice is made per window: the same queue serves both kinds, and only a null resolver
    // brings up the sheet.
    services.conflictResolver = scripted ? &m_resolver : nullptr;
    // Paths go in as file name bytes, not as QString. Without a second path the window opens with
    // a single pane.
    BrowserWindowController *window = BrowserWindowController::showBrowserWindow(
        WindowState{QFile::encodeName(m_left),
                    twoPanes ? std::optional(QFile::encodeName(m_right)) : std::nullopt, u"list"_s,
                    true, true},
        services);
    // Selecting works on listed items, so the window is not handed out until each of its panes has
    // loaded.
    for (PaneViewController *pane : window->panes()->allPanes()) {
        if (!waitForLoad(pane))
            return nullptr;
    }
    return window;
}

// Passing an empty list leaves nothing selected, which several tests use to check that a command
// then does nothing.
void TransferCommandsTest::select(PaneViewController *pane, const QStringList &paths)
{
    QSet<QUrl> urls;
    for (const QString &path : paths)
        urls.insert(QUrl::fromLocalFile(path));
    pane->content()->selectItems(urls);
}

// Runs the event loop while it waits, which lets background work report back. It is true at once
// if the queue is already empty and false after 20 seconds, so a caller that must prove a job was
// submitted checks the queue before calling it.
bool TransferCommandsTest::waitForQueue()
{
    return QTest::qWaitFor([this] { return m_queue->isEmpty(); }, 20000);
}

void TransferCommandsTest::toOtherPaneAndUndo_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("moves");
    QTest::newRow("copy") << u"copyToOtherPane"_s << false;
    QTest::newRow("move") << u"moveToOtherPane"_s << true;
}

void TransferCommandsTest::toOtherPaneAndUndo()
{
    // One body serves both commands. The only differences are whether the source remains, the undo
    // title and, for the copy, the Trash check at the end.
    QFETCH(QString, command);
    QFETCH(bool, moves);
    BrowserWindowController *window = open();
    QVERIFY(window);
    PaneViewController *left = window->panes()->primary();
    PaneViewController *right = window->panes()->secondary();
    const QString source = QDir(m_left).filePath(u"notes.txt"_s);
    const QString placed = QDir(m_right).filePath(u"notes.txt"_s);
    select(left, {source});
    // Checks the selection before the command runs, so that a failure to select is not mistaken
    // for a failed transfer.
    QCOMPARE(window->selectedURLs(), QList{QUrl::fromLocalFile(source)});

    window->perform(command, {});
    QVERIFY(!m_queue->isEmpty()); // submitted, running in the background
    QVERIFY(waitForQueue());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(QFile::exists(placed));
    QCOMPARE(QFile::exists(source), !moves);
    // The other pane learns of the item through its own folder watcher.
    QTRY_VERIFY_WITH_TIMEOUT(lists(right, placed), 10000);
    QCOMPARE(window->fileUndoManager().undoText(), moves ? u"Move"_s : u"Copy"_s);

    window->perform(u"undo"_s, {});
    // Undo is a job in the same queue, so its effect on disk also has to be waited for.
    QVERIFY(waitForQueue());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!QFile::exists(placed));
    QVERIFY(QFile::exists(source));
    QTRY_VERIFY_WITH_TIMEOUT(!lists(right, placed), 10000);
    // For a move this shows the source pane picking the item up again; for a copy the item was
    // there all along and the check passes at once.
    QTRY_VERIFY_WITH_TIMEOUT(lists(left, source), 10000);
    QVERIFY(!window->fileUndoManager().canUndo());
    if (!moves) {
        // The undone copy went to the Trash, not away for good.
        QCOMPARE(QDir(m_home->filePath(u"data/Trash/files"_s))
                     .entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{u"notes.txt"_s});
    }
}

void TransferCommandsTest::refusedSources()
{
    // The second pane shows a folder inside the selected one: nothing can go.
    BrowserWindowController *window = open();
    QVERIFY(window);
    PaneViewController *right = window->panes()->secondary();
    // A folder cannot be copied into itself: the source is Projects/src and the destination is
    // that same Projects/src.
    right->navigateTo(QUrl::fromLocalFile(QDir(m_left).filePath(u"src"_s)));
    QVERIFY(waitForLoad(right));
    select(window->panes()->primary(), {QDir(m_left).filePath(u"src"_s)});
    window->perform(u"copyToOtherPane"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(m_queue->isEmpty(), 10000); // once planned, nothing goes
    // ... and the user is told why, naming the folder.
    QStringList alerts;
    // Only visible boxes are counted, and each is closed after its text has been read so that none
    // stays open over the steps that follow. Comparing with a list of one also proves the alert is
    // not shown twice.
    for (QMessageBox *box : window->window()->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            alerts.append(box->text());
        box->close();
    }
    QCOMPARE(alerts, QStringList{u"“src” can’t be copied into itself."_s});

    // Nothing selected: no folder stands in for the selection.
    select(window->panes()->primary(), {});
    window->perform(u"moveToOtherPane"_s, {});
    QVERIFY(m_queue->isEmpty());

    // One pane: nothing, the second pane is not opened.
    window->perform(u"toggleDualPane"_s, {});
    // The toggle has just closed the second pane. Making the remaining one active and selecting a
    // file leaves the lacking destination as the sole reason for the command to do nothing.
    window->setActivePane(*window->panes()->primary());
    select(window->panes()->primary(), {QDir(m_left).filePath(u"notes.txt"_s)});
    window->perform(u"copyToOtherPane"_s, {});
    QVERIFY(m_queue->isEmpty());
    QVERIFY(!window->panes()->secondary());
}

void TransferCommandsTest::pasteFollowsTheCutMarker_data()
{
    // How the files came to the clipboard, and whether the paste moves them.
    QTest::addColumn<QString>("writer");
    // The last two rows start from a cut of our own and then replace it. They show that a newer
    // clipboard content ends the cut even when it names the same file.
    QTest::addColumn<bool>("moves");
    QTest::newRow("our copy") << u"copy"_s << false;
    QTest::newRow("our cut") << u"cut"_s << true;
    QTest::newRow("gnome copy") << u"gnome copy"_s << false;
    QTest::newRow("gnome cut") << u"gnome cut"_s << true;
    QTest::newRow("kde cut") << u"kde cut"_s << true;
    QTest::newRow("kde copy") << u"kde copy"_s << false;
    QTest::newRow("cut, then copy") << u"cut then copy"_s << false;
    QTest::newRow("cut, then another program") << u"cut then plain"_s << false;
}

void TransferCommandsTest::pasteFollowsTheCutMarker()
{
    QFETCH(QString, writer);
    QFETCH(bool, moves);
    BrowserWindowController *window = open();
    QVERIFY(window);
    PaneViewController *left = window->panes()->primary();
    PaneViewController *right = window->panes()->secondary();
    const QString source = QDir(m_left).filePath(u"budget.csv"_s);
    const QString placed = QDir(m_right).filePath(u"budget.csv"_s);
    // GNOME's format carries encoded URLs as bytes, so a plain path would not do here.
    const QByteArray encoded = QUrl::fromLocalFile(source).toEncoded();
    QClipboard *clipboard = QGuiApplication::clipboard();

    select(left, {source});
    // These two writer names are also command names, so the row's string is performed directly.
    if (writer == u"copy" || writer == u"cut") {
        window->perform(writer, {});
    } else if (writer.startsWith(u"gnome")) {
        // GNOME's own form only, no URI list: Paste reads it too.
        auto *data = new QMimeData;
        // For "gnome cut" the data is the word cut, a line break and the file's URL; for "gnome
        // copy" the first line is copy.
        data->setData(u"x-special/gnome-copied-files"_s,
                      (writer.endsWith(u"cut") ? "cut\n" : "copy\n") + encoded);
        // The clipboard takes ownership of the mime data, so it is not deleted here or in the
        // branches below.
        clipboard->setMimeData(data);
    } else if (writer.startsWith(u"kde")) {
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(source)});
        // Here the URL list is the same for cut and copy, and this one character alone tells them
        // apart.
        data->setData(u"application/x-kde-cutselection"_s, writer.endsWith(u"cut") ? "1" : "0");
        clipboard->setMimeData(data);
    } else {
        window->perform(u"cut"_s, {});
        // Makes sure there is a cut to be replaced; without this the final check for no pending
        // cut could pass for the wrong reason.
        QVERIFY(isCutPending());
        if (writer.endsWith(u"copy")) {
            window->perform(u"copy"_s, {});
        } else {
            auto *data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(source)});
            clipboard->setMimeData(data);
        }
    }
    // Whatever the writer, the same single file must be read back; only the pending state differs
    // between rows.
    QCOMPARE(readPasteboardFileURLs(), QList{QUrl::fromLocalFile(source)});
    QCOMPARE(isCutPending(), moves);

    window->setActivePane(*right);
    // Commands are recognised by object name, not by label. That leaves validate free to change
    // the text, so the same action reads "Move Items Here" for a cut and "Paste" for a copy.
    QAction paste(u"Paste"_s);
    paste.setObjectName(u"paste"_s);
    refreshClipboardFiles(); // as the menu does when it is about to show
    window->validate(paste);
    QVERIFY(paste.isEnabled());
    QCOMPARE(paste.text(), moves ? u"Move Items Here"_s : u"Paste"_s);

    window->perform(u"paste"_s, {});
    QVERIFY(waitForQueue());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(QFile::exists(placed));
    QCOMPARE(QFile::exists(source), !moves);
    // A submitted move empties the clipboard so the files cannot be moved twice; a copy
    // can be pasted again.
    QCOMPARE(readPasteboardFileURLs().isEmpty(), moves);
    QVERIFY(!isCutPending());
    QCOMPARE(window->fileUndoManager().undoText(), moves ? u"Move"_s : u"Copy"_s);
}

void TransferCommandsTest::stoppedPasteKeepsTheCut()
{
    BrowserWindowController *window = open();
    QVERIFY(window);
    const QString source = QDir(m_left).filePath(u"notes.txt"_s);
    const QString taken = QDir(m_right).filePath(u"notes.txt"_s);
    // Puts a file of the same name in the way, so that the paste has to ask.
    QVERIFY(Test::writeFile(taken, "already here"));
    select(window->panes()->primary(), {source});
    window->perform(u"cut"_s, {});
    window->setActivePane(*window->panes()->secondary());

    window->perform(u"paste"_s, {}); // the script answers Stop
    // Waiting for the question first proves the queue emptied because of the Stop answer and not
    // because nothing was planned.
    QTRY_COMPARE_WITH_TIMEOUT(m_resolver.asked.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_queue->isEmpty(), 10000);
    QVERIFY(isCutPending());
    QCOMPARE(readPasteboardFileURLs(), QList{QUrl::fromLocalFile(source)});

    // Keep Both moves it under a free name, and the cut ends.
    m_resolver.answers = {{ConflictResolution::keepBoth, false}};
    window->perform(u"paste"_s, {});
    QVERIFY(waitForQueue());
    QVERIFY(!QFile::exists(source));
    // Two files: the one that was already there and the moved one under its new name. A replaced
    // file would leave one.
    QCOMPARE(QDir(m_right).entryList(QDir::Files).size(), 2);
    QVERIFY(!isCutPending());
    QVERIFY(readPasteboardFileURLs().isEmpty());
}

void TransferCommandsTest::failedMoveKeepsTheCut()
{
    BrowserWindowController *window = open();
    QVERIFY(window);
    const QString source = QDir(m_left).filePath(u"notes.txt"_s);
    select(window->panes()->primary(), {source});
    window->perform(u"cut"_s, {});
    window->setActivePane(*window->panes()->secondary());

    window->perform(u"paste"_s, {});
    // Submitted, not done: the clipboard still offers the files.
    QVERIFY(!m_queue->isEmpty());
    // The cut ends when the move is done, not when it is submitted. Until then a failure must
    // still find the files on the clipboard.
    QVERIFY(isCutPending());
    // The source goes away before the job reaches it, so the move fails.
    const QByteArray kept = Test::readFile(source);
    // This has to come before the event loop runs again. Once waitForQueue turns it, the job could
    // already have moved the file.
    QVERIFY(QFile::remove(source));
    QVERIFY(waitForQueue());
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(isCutPending());
    QCOMPARE(readPasteboardFileURLs(), QList{QUrl::fromLocalFile(source)});

    // Once the item is back, the same Paste moves it and ends the cut.
    QVERIFY(Test::writeFile(source, kept));
    window->perform(u"paste"_s, {});
    // Again pending directly after the submission, and gone only after the wait below.
    QVERIFY(isCutPending());
    QVERIFY(waitForQueue());
    // Still the one error of the first attempt, so the second paste added none.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(QFile::exists(QDir(m_right).filePath(u"notes.txt"_s)));
    QVERIFY(!isCutPending());
    QVERIFY(readPasteboardFileURLs().isEmpty());
}

void TransferCommandsTest::nothingSelectedLeavesTheClipboard()
{
    BrowserWindowController *window = open();
    QVERIFY(window);
    QGuiApplication::clipboard()->setText(u"a note from elsewhere"_s);
    select(window->panes()->primary(), {});
    // Both commands must return without writing when the selection is empty; writing an empty list
    // would wipe what another program put there.
    window->perform(u"copy"_s, {});
    window->perform(u"cut"_s, {});
    QCOMPARE(clipboardText(), u"a note from elsewhere"_s);

    // A pending cut survives a Copy with nothing selected, too.
    const QString source = QDir(m_left).filePath(u"notes.txt"_s);
    select(window->panes()->primary(), {source});
    window->perform(u"cut"_s, {});
    QVERIFY(isCutPending());
    select(window->panes()->primary(), {});
    window->perform(u"copy"_s, {});
    QVERIFY(isCutPending());
    QCOMPARE(readPasteboardFileURLs(), QList{QUrl::fromLocalFile(source)});

    // The written forms: the URI list, GNOME's and KDE's markers, the token, the path.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // The expected values below are those of the earlier cut, since the Copy with nothing selected
    // left them as they were.
    const QByteArray encoded = QUrl::fromLocalFile(source).toEncoded();
    QCOMPARE(data->data(u"x-special/gnome-copied-files"_s), "cut\n" + encoded);
    QCOMPARE(data->data(u"application/x-kde-cutselection"_s), QByteArray("1"));
    QVERIFY(!data->data(u"application/x-vorel-cut-token"_s).isEmpty());
    QCOMPARE(data->text(), source);
    select(window->panes()->primary(), {source});
    window->perform(u"copy"_s, {});
    // Fetched anew because the copy has replaced the clipboard's content, and the pointer obtained
    // before it must not be used any more.
    data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(data->data(u"x-special/gnome-copied-files"_s), "copy\n" + encoded);
    QCOMPARE(data->data(u"application/x-kde-cutselection"_s), QByteArray("0"));
    // The token is absent altogether after a copy, whereas KDE's marker stays and changes to 0.
    QVERIFY(!data->hasFormat(u"application/x-vorel-cut-token"_s));
    QVERIFY(!isCutPending());
}

void TransferCommandsTest::validation()
{
    BrowserWindowController *window = open(false);
    QVERIFY(window);
    // Asks as a menu would, with a fresh action each time, so that no state from an earlier
    // question carries over. The clipboard is read again first, because Paste depends on what it
    // holds.
    const auto enabled = [window](const QString &name) {
        QAction item(name);
        item.setObjectName(name);
        refreshClipboardFiles(); // as the menu does when it is about to show
        window->validate(item);
        return item.isEnabled();
    };
    // Focus selects the cursor row; these checks start from no selection.
    window->perform(u"deselectAll"_s, {});
    // Knowing a command and enabling it are separate answers: with one pane and no selection the
    // window must respond to all of these, though several are disabled just below.
    for (const QString &name :
         {u"copyToOtherPane"_s, u"moveToOtherPane"_s, u"swapPanes"_s, u"paste"_s,
          u"moveItemsHere"_s, u"mirrorInOtherPane"_s, u"compareAndSync"_s, u"copy"_s, u"cut"_s})
        QVERIFY2(window->respondsTo(name), qPrintable(name));
    QVERIFY(!enabled(u"copy"_s));
    QVERIFY(!enabled(u"paste"_s));
    QVERIFY(!enabled(u"swapPanes"_s));
    QVERIFY(enabled(u"mirrorInOtherPane"_s));
    select(window->activePane(), {QDir(m_left).filePath(u"notes.txt"_s)});
    QVERIFY(enabled(u"copy"_s) && enabled(u"cut"_s));
    QVERIFY(!enabled(u"copyToOtherPane"_s)); // one pane
    window->perform(u"copy"_s, {});
    // After a plain copy both are on offer: Move Items Here does not need a cut.
    QVERIFY(enabled(u"paste"_s) && enabled(u"moveItemsHere"_s));

    // Show This Folder in Other Pane opens the second pane; Swap exchanges folders.
    window->perform(u"mirrorInOtherPane"_s, {});
    PaneViewController *second = window->panes()->secondary();
    QVERIFY(second);
    // Opening the second pane must not take the focus away, or the commands checked next would
    // work from the wrong side.
    QCOMPARE(window->activePane(), window->panes()->primary());
    QVERIFY(enabled(u"copyToOtherPane"_s) && enabled(u"swapPanes"_s));
    // Both panes show Projects after the mirror, and swapping equal folders would prove nothing.
    // With Backups in the second, the swap gives Backups on the left and Projects on the right,
    // while the left pane stays active.
    second->navigateTo(QUrl::fromLocalFile(m_right));
    window->perform(u"swapPanes"_s, {});
    QCOMPARE(window->panes()->primary()->location(), QUrl::fromLocalFile(m_right));
    QCOMPARE(second->location(), QUrl::fromLocalFile(m_left));
    QCOMPARE(window->activePane(), window->panes()->primary());
}

void TransferCommandsTest::transferBar()
{
    BrowserWindowController *window = open();
    QVERIFY(window);
    TransferBarView *bar = window->panes()->transferBar();
    // An idle bar is hidden and has no height, so it takes no room under the panes.
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->height(), 0);

    // A job shows at once, while it is still being measured.
    select(window->panes()->primary(), {QDir(m_left).filePath(u"notes.txt"_s)});
    window->perform(u"copyToOtherPane"_s, {});
    QVERIFY(!bar->isHidden());
    QCOMPARE(bar->height(), TransferBarView::shownHeight);
    QCOMPARE(bar->text(), u"Copying “notes.txt” to “Backups”"_s);

    // Stop removes a job that has not started: nothing is copied.
    bar->stopButton()->click();
    // The event loop has not run since the command, so the job is still waiting and can be dropped
    // without a trace.
    QVERIFY(m_queue->isEmpty());
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->height(), 0);

    // Later jobs are counted after the head job's title.
    select(window->panes()->primary(), {QDir(m_left).filePath(u"notes.txt"_s)});
    window->perform(u"copyToOtherPane"_s, {});
    select(window->panes()->primary(), {QDir(m_left).filePath(u"budget.csv"_s)});
    window->perform(u"copyToOtherPane"_s, {});
    select(window->panes()->primary(), {QDir(m_left).filePath(u"src"_s)});
    window->perform(u"copyToOtherPane"_s, {});
    // Three jobs are queued: notes.txt gives the title, and budget.csv and src are the two
    // waiting. No events are processed between the commands, so the count cannot shrink before
    // this line.
    QCOMPARE(bar->text(), u"Copying “notes.txt” to “Backups”  (+2 waiting)"_s);
    QVERIFY(waitForQueue());
    QVERIFY(bar->isHidden());
    QVERIFY(m_errors.isEmpty());
    QVERIFY(QFile::exists(QDir(m_right).filePath(u"src/main.cpp"_s)));
}

void TransferCommandsTest::dropGoesThroughTheQueue()
{
    // A drop on a pane reaches the transfer entry with the window's undo stack.
    BrowserWindowController *window = open();
    QVERIFY(window);
    PaneViewController *right = window->panes()->secondary();
    const QString source = QDir(m_left).filePath(u"src"_s);
    // With false as the last argument this drop is a move: below, the source is gone and the undo
    // title is Move.
    QVERIFY(right->acceptDroppedURLs({QUrl::fromLocalFile(source)}, QUrl::fromLocalFile(m_right),
                                     false));
    QVERIFY(waitForQueue());
    QVERIFY(QFile::exists(QDir(m_right).filePath(u"src/main.cpp"_s)));
    QVERIFY(!QFile::exists(source));
    QCOMPARE(window->fileUndoManager().undoText(), u"Move"_s);
}

void TransferCommandsTest::screenshotDuringSlowCopy()
{
    // The window with the transfer bar under its panes, kept when
    // VOREL_TRANSFER_SCREENSHOT names a file. The copy is large so that it is caught
    // under way; without the variable the test does not run.
    const QString target = qEnvironmentVariable("VOREL_TRANSFER_SCREENSHOT");
    if (target.isEmpty())
        QSKIP("VOREL_TRANSFER_SCREENSHOT not set");
    const QString folder = QDir(m_left).filePath(u"Recordings"_s);
    // The block is 16 MiB and is written 48 times, which makes 768 MiB to copy.
    QByteArray block(16 << 20, '\0');
    for (int i = 0; i < 48; ++i) {
        // Writes one byte in each 4096. Since at is a multiple of 4096 it adds nothing to the low
        // byte, so the value stored is the file's number: file 3 gets 3 at 0, 4096, 8192 and so
        // on. The files therefore differ from each other.
        for (qsizetype at = 0; at < block.size(); at += 4096)
            block[at] = char(i + at);
        // The number is padded to two digits with zeros, giving take-00.wav to take-47.wav.
        QVERIFY(Test::writeFile(QDir(folder).filePath(u"take-%1.wav"_s.arg(i, 2, 10, QChar(u'0'))),
                                block));
    }
    BrowserWindowController *window = open();
    QVERIFY(window);
    window->frame()->resize(1180, 720);
    select(window->panes()->primary(), {folder});
    window->perform(u"copyToOtherPane"_s, {});
    // A second job, so that the picture also shows one waiting behind the large copy.
    select(window->panes()->primary(), {QDir(m_left).filePath(u"notes.txt"_s)});
    window->perform(u"copyToOtherPane"_s, {});
    TransferBarView *bar = window->panes()->transferBar();
    // The title alone has no colon, so the second condition holds the picture back until the bar's
    // text has gained more than the title, and the first until some progress is visible.
    QTRY_VERIFY_WITH_TIMEOUT(bar->fraction() > 0.05 && bar->text().contains(u": "_s), 20000);
    QVERIFY(window->frame()->grab().save(target));
    // Lets the copies finish before cleanup removes the window and the folders they work in.
    QVERIFY(waitForQueue());
}

// A copy into a folder on a stalled file system: the job shows in the queue at once,
// waits there for its plan, and goes once the file system answers.
void TransferCommandsTest::planningWaitsOffTheMainThread()
{
    BrowserWindowController *window = open();
    QVERIFY(window);
    TransferBarView *bar = window->panes()->transferBar();
    select(window->panes()->primary(), {QDir(m_left).filePath(u"notes.txt"_s)});
    LaneStall stall(IoExecutor::Lane::Mutation);
    // The lane must be blocked before the command is performed; otherwise the plan could be ready
    // before the stall takes hold.
    stall.arm();
    window->perform(u"copyToOtherPane"_s, {});
    // The job is in the queue and on the bar before any event has been processed, so neither waits
    // for the plan.
    QCOMPARE(m_queue->jobs().size(), 1);
    QVERIFY(!bar->isHidden());
    QCOMPARE(bar->text(), u"Copying “notes.txt” to “Backups”"_s);
    // One piece of work is now held in the lane, which makes the next check meaningful: nothing
    // was copied because planning is stuck, not because it had yet to begin.
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, 10000);
    QVERIFY(!QFile::exists(QDir(m_right).filePath(u"notes.txt"_s)));
    // Has to come before the wait, which would otherwise run into its timeout with the job still
    // held.
    stall.release();
    QVERIFY(waitForQueue());
    QVERIFY(QFile::exists(QDir(m_right).filePath(u"notes.txt"_s)));
    QCOMPARE(window->fileUndoManager().undoText(), u"Copy"_s);
}

void TransferCommandsTest::clashIsAskedInASheet_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("inBackups"); // afterwards, sorted
    // Keep Both leaves the existing file under its name and gives the new one a number; Stop
    // leaves the folder as it was.
    QTest::newRow("Keep Both") << u"Keep Both"_s << QStringList{u"notes 2.txt"_s, u"notes.txt"_s};
    QTest::newRow("Stop") << u"Stop"_s << QStringList{u"notes.txt"_s};
}

// Without a script the clash is a sheet on the window, answered while the event loop
// runs: the planner waits for it, the window does not.
void TransferCommandsTest::clashIsAskedInASheet()
{
    QFETCH(QString, button);
    QFETCH(QStringList, inBackups);
    const QString existing = QDir(m_right).filePath(u"notes.txt"_s);
    const QString incoming = QDir(m_left).filePath(u"notes.txt"_s);
    QVERIFY(Test::writeFile(existing, "already here"));
    QVERIFY(Test::writeFile(incoming, "older"));
    // The one arriving is older: the question says so.
    const QDateTime newer(QDate(2025, 6, 1), QTime(9, 30));
    const QDateTime older(QDate(2023, 2, 3), QTime(16, 5));
    // The times are set after writing, since writing would stamp the files with the current time,
    // and before the window opens. The incoming file is the older of the two.
    for (const auto &[path, stamp] : {std::pair{existing, newer}, std::pair{incoming, older}}) {
        QFile file(path);
        // Qt can set a file's time only while the file is open.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // Two panes and no scripted resolver, so the question comes up in the window.
    BrowserWindowController *window = open(true, false);
    QVERIFY(window);
    select(window->panes()->primary(), {incoming});
    window->perform(u"copyToOtherPane"_s, {});
    QMessageBox *sheet = nullptr;
    // The condition is evaluated again on each try, so the assignment keeps looking until the
    // planner has asked and the sheet is visible.
    QTRY_VERIFY_WITH_TIMEOUT((sheet = window->window()->findChild<QMessageBox *>()) != nullptr
                                 && sheet->isVisible(),
                             10000);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->text(), u"An item named “notes.txt” already exists in this location."_s);
    // The sizes come from the contents written above: "already here" is 12 bytes and "older" is 5.
    // Only the newer side gets the remark. Dates go through dateText so that the expectation
    // follows the same formatting.
    QCOMPARE(sheet->informativeText(),
             u"Already here: 12 bytes, modified "_s + dateText(newer)
                 + u" (newer)\nNew: 5 bytes, "_s + u"modified "_s + dateText(older)
                 + u"\n\nReplace moves the existing item to the Trash."_s);
    QStringList order;
    for (QAbstractButton *each : sheet->buttons())
        order.append(each->text());
    QCOMPARE(order, (QStringList{u"Keep Both"_s, u"Replace"_s, u"Skip"_s, u"Stop"_s}));
    // Found by label, as a user would; a row naming a button that does not exist fails at the
    // check below instead of clicking a null pointer.
    QAbstractButton *chosen = nullptr;
    for (QAbstractButton *each : sheet->buttons()) {
        if (each->text() == button)
            chosen = each;
    }
    QVERIFY(chosen);
    // The click is the answer the planner is waiting for, so the queue can only empty after it.
    chosen->click();
    QVERIFY(waitForQueue());
    QDir backups(m_right);
    QCOMPARE(backups.entryList(QDir::Files, QDir::Name), inBackups);
    QVERIFY(m_errors.isEmpty());
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// at the end, after the declaration.
QTEST_MAIN(TransferCommandsTest)
#include "TransferCommandsTest.moc"
