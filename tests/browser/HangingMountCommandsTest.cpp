#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "model/Settings.h"
#include "operations/ItemActions.h"
#include "operations/TransferQueue.h"
#include "support/CountingAlerts.h"
#include "support/GatedFuseMount.h"
#include "support/IsolatedHome.h"
#include "support/LoadedTextEditor.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/ScriptedConflicts.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerErrors.h"
#include "viewerui/ViewerWindowController.h"
#include "views/FileContentView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

constexpr int loadTimeout = 10000;
// The server lets the gate go by itself after this long, so that a command stuck
// in the mount on the main thread fails the test instead of hanging it.
constexpr int gateLimitMs = 8000;
// Far beyond any event the window handles, far below the gate's limit.
constexpr int answerBoundMs = 1000;

// The longest time the main thread went without running a 10 ms timer.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
            ++m_beats;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestGap() const { return std::max(m_longest, m_clock.elapsed()); }
    int beats() const { return m_beats; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_beats = 0;
};

} // namespace

// Commands run on a folder whose mount stops answering: the window keeps taking
// events meanwhile, and once the mount answers again (with an error for what it
// held) each command ends with its error, having changed nothing.
class HangingMountCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void gateHoldsThenFails();
    void windowAnswersWhileCommandsHang();
    void viewerSaveAnswersWhileTheMountHangs();

private:
    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Test::GatedFuseMount> m_mount;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    std::unique_ptr<Test::CountingAlerts> m_alerts;
    std::unique_ptr<TransferQueue> m_transfers;
    Test::ScriptedResolver m_resolver;
    QStringList m_transferErrors;
    std::unique_ptr<ItemActions> m_itemActions;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    QString m_source;
};

void HangingMountCommandsTest::init()
{
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_source = m_home->filePath(u"home/Work"_s);
    for (const QString &name :
         {u"notes.txt"_s, u"a.txt"_s, u"b.txt"_s, u"old.txt"_s, u"twin.txt"_s})
        QVERIFY(Test::writeFile(QDir(m_source).filePath(name), "x\n"));
    m_mount = std::make_unique<Test::GatedFuseMount>(m_source);
    if (!m_mount->isMounted())
        QSKIP(qPrintable(u"no FUSE mount: "_s + m_mount->failure()));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_alerts = std::make_unique<Test::CountingAlerts>();
    m_transfers = std::make_unique<TransferQueue>();
    m_transfers->setErrorPresenter(
        [this](const Error &error, QObject *) { m_transferErrors.append(error.message); });
    m_itemActions = std::make_unique<ItemActions>(*m_alerts);
    m_itemActions->setTransferQueue(m_transfers.get(), questionOf(m_resolver));
}

void HangingMountCommandsTest::cleanup()
{
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    // The mount goes first: anything still waiting in it fails at once.
    m_mount.reset();
    m_itemActions.reset();
    m_transfers.reset();
    m_transferErrors.clear();
    m_alerts.reset();
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
}

void HangingMountCommandsTest::gateHoldsThenFails()
{
    const QByteArray path = QFile::encodeName(m_mount->filePath(u"a.txt"_s));
    QVERIFY(m_mount->closeGate());
    std::atomic<int> answer{1};
    std::thread reader([&] {
        struct stat st
        {
        };
        answer = ::stat(path.constData(), &st) == 0 ? 0 : errno;
    });
    Test::watchNothingHappens(300);
    QCOMPARE(answer.load(), 1); // still held
    QVERIFY(m_mount->openGate());
    reader.join();
    QCOMPARE(answer.load(), EIO);
    struct stat st
    {
    };
    QCOMPARE(::stat(path.constData(), &st), 0);
}

void HangingMountCommandsTest::windowAnswersWhileCommandsHang()
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    services.itemActions = m_itemActions.get();
    services.transfers = m_transfers.get();
    const WindowState state{QFile::encodeName(m_mount->path()), {}, u"list"_s, true, false};
    auto *window = BrowserWindowController::showBrowserWindow(state, services);
    PaneViewController *pane = window->activePane();
    QVERIFY(Test::waitForLoad(pane, loadTimeout));
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), 5, loadTimeout);
    const auto onMount = [this](const QString &name) {
        return QUrl::fromLocalFile(m_mount->filePath(name));
    };
    FileItem toRename;
    for (const FileItem &item : pane->visibleItems()) {
        if (item.url() == onMount(u"old.txt"_s))
            toRename = item;
    }
    QCOMPARE(toRename.url(), onMount(u"old.txt"_s));

    QVERIFY(m_mount->closeGate(gateLimitMs));
    Heartbeat heartbeat;
    window->perform(u"newFolder"_s, {});
    window->perform(u"newTextFile"_s, {});
    pane->selectURLs({onMount(u"notes.txt"_s)});
    window->perform(u"moveToTrash"_s, {});
    pane->selectURLs({onMount(u"twin.txt"_s)});
    window->perform(u"duplicate"_s, {});
    pane->commitRename(toRename, u"new.txt"_s);
    m_itemActions->applyRenames({{onMount(u"a.txt"_s), onMount(u"a 1.txt"_s)},
                                 {onMount(u"b.txt"_s), onMount(u"b 1.txt"_s)}},
                                window, &window->fileUndoManager(), true);
    // The window still takes a key: Select All reaches every row.
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window->activeSelectedItems().size(), 5);
    // While the mount holds everything, the timer keeps coming and no command ends.
    Test::watchNothingHappens(1000);
    QVERIFY2(heartbeat.longestGap() < answerBoundMs,
             qPrintable(u"the main thread was blocked %1 ms"_s.arg(heartbeat.longestGap())));
    QVERIFY(heartbeat.beats() > 10);
    QVERIFY(m_alerts->errors.isEmpty());
    QVERIFY(m_transferErrors.isEmpty());

    // Reopened, the gate fails what it held: each command ends, with its error or
    // done once (what had not reached the mount yet goes through), never half-done
    // nor twice.
    QVERIFY(m_mount->openGate());
    const auto exists = [this](const QString &name) {
        return QFileInfo::exists(QDir(m_source).filePath(name));
    };
    const auto done = [&] {
        return int(exists(u"untitled folder"_s)) + int(exists(u"untitled.txt"_s))
               + int(!exists(u"notes.txt"_s)) + int(exists(u"twin copy.txt"_s))
               + int(exists(u"new.txt"_s)) + int(exists(u"a 1.txt"_s));
    };
    const auto errors = [this] { return m_alerts->errors.size() + m_transferErrors.size(); };
    QTRY_COMPARE_WITH_TIMEOUT(done() + errors(), 6, loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_itemActions->runningTaskCount(), 0, loadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_transfers->isEmpty(), loadTimeout);
    QCOMPARE(window->fileUndoManager().count(), done());
    QCOMPARE(done() + errors(), 6);
    QVERIFY(!exists(u"untitled folder 2"_s));
    QVERIFY(!exists(u"untitled 2.txt"_s));
    QVERIFY(!exists(u"twin copy 2.txt"_s));
    // The rename is done or not at all.
    QCOMPARE(exists(u"new.txt"_s), !exists(u"old.txt"_s));
    // The batch is whole or not at all.
    QVERIFY(exists(u"a 1.txt"_s) ? exists(u"b 1.txt"_s) && !exists(u"a.txt"_s)
                                 : exists(u"a.txt"_s) && exists(u"b.txt"_s));
}

// A text edited in the viewer and saved to the hanging mount: the window keeps taking
// events, and once the mount answers the save ends once, with its error or done, and
// the file holds the old text or the new one, never a part.
void HangingMountCommandsTest::viewerSaveAnswersWhileTheMountHangs()
{
    QStringList shownErrors;
    setViewerErrorPresenter(
        [&shownErrors](const Error &error, QWidget *) { shownErrors.append(error.message); });
    const auto restorePresenter = qScopeGuard([] { setViewerErrorPresenter({}); });
    const auto item = readFileItem(QUrl::fromLocalFile(m_mount->filePath(u"notes.txt"_s)));
    QVERIFY(item);
    // A FUSE mount counts as remote, where the viewer does not read a file to learn its
    // kind; the window is told it is text, as a local file's would be.
    QPointer<ViewerWindowController> viewer =
        new ViewerWindowController({*item}, {ViewerKind::text}, 0);
    viewer->show();
    const auto cleanupViewer = qScopeGuard([&viewer] { delete viewer; });
    const auto editor = [&viewer] { return Test::loadedTextEditor(viewer); };
    QTRY_VERIFY_WITH_TIMEOUT(editor(), loadTimeout);
    editor()->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor()->textView(), u"more"_s);
    QTRY_VERIFY(viewer->isWindowModified());
    const QDir source(m_source);
    const QStringList namesBefore =
        source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QVERIFY(m_mount->closeGate(gateLimitMs));
    Heartbeat heartbeat;
    viewer->perform(u"saveDocument"_s, {});
    // While the mount holds the save, the timer keeps coming and the save has not ended.
    Test::watchNothingHappens(1000);
    QVERIFY2(heartbeat.longestGap() < answerBoundMs,
             qPrintable(u"the main thread was blocked %1 ms"_s.arg(heartbeat.longestGap())));
    QVERIFY(heartbeat.beats() > 10);
    QVERIFY(shownErrors.isEmpty());
    QVERIFY(viewer->isWindowModified());
    QCOMPARE(Test::readFile(source.filePath(u"notes.txt"_s)), QByteArray("x\n"));

    QVERIFY(m_mount->openGate());
    QTRY_VERIFY_WITH_TIMEOUT(!shownErrors.isEmpty() || !viewer->isWindowModified(), loadTimeout);
    // Nothing more comes: no second answer to the one save.
    Test::watchNothingHappens(300);
    const bool saved = !viewer->isWindowModified();
    QCOMPARE(shownErrors.size(), saved ? 0 : 1);
    QCOMPARE(Test::readFile(source.filePath(u"notes.txt"_s)),
             saved ? QByteArray("x\nmore") : QByteArray("x\n"));
    // No staging file is left beside it.
    QCOMPARE(source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), namesBefore);
}

QTEST_MAIN(HangingMountCommandsTest)
#include "HangingMountCommandsTest.moc"
