/*
 * Runs the compare-and-sync sheet in a real browser window over two folders in an isolated home.
 * The init step writes files with chosen times, open shows the window and waits for its panes, and
 * openSheet performs the command and waits for the comparison. The main test then follows the
 * rows, ticks, summary and button through changes of direction, starts the sync, and reads the
 * files back. The window's services point at the fixture's own queue, so the test can see the
 * jobs; cleanup must remove the windows before those services.
 */
#include "browser/SyncSheet.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "browser/SyncTableModel.h"
#include "model/Settings.h"
#include "operations/TransferQueue.h"
#include "support/IsolatedHome.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;
using Vorel::Test::waitForLoad;

namespace {

// Seconds since the Unix epoch. File times are given as offsets from it, so comparisons do not
// depend on when the test runs.
constexpr qint64 Base = 1'700'000'000;

bool writeWithTime(const QString &path, const QByteArray &contents, qint64 seconds)
{
    if (!Test::writeFile(path, contents))
        return false;
    // The first entry is the access time and the second the modification time, both in whole
    // seconds.
    const struct timespec times[2] = {{Base + seconds, 0}, {Base + seconds, 0}};
    // Set after the contents, because writing would move the time again. Zero from utimensat means
    // success.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

class SyncSheetTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void comparesChoosesAndSyncs();
    void onePaneOpensTheSecond();
    void nestedFoldersAreRefused();

private:
    // Returns nullptr if a pane fails to load, so callers check it before going on.
    BrowserWindowController *open(bool twoPanes = true);
    SyncSheet *openSheet(BrowserWindowController *window);

    // These are made anew by init for each test function; the plain members below last as long as
    // the test object. The shell services are built from the settings, so the settings must exist
    // first and go last.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    std::unique_ptr<TransferQueue> m_queue;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    // Filled by the queue's error presenter, so a failed transfer shows up in a check instead of
    // on screen.
    QList<Error> m_errors;
    // The folders open() shows. A test may change them, but must do so before it calls open().
    QString m_left;
    QString m_right;
};

void SyncSheetTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_left = m_home->filePath(u"home/Projects"_s);
    m_right = m_home->filePath(u"home/Backups"_s);
    // a only left; b newer left; c newer right; e changed on both sides; s1..s3 equal.
    QVERIFY(writeWithTime(m_left + u"/a.txt"_s, "only left", 0));
    QVERIFY(writeWithTime(m_left + u"/b.txt"_s, "new b", 3600));
    QVERIFY(writeWithTime(m_right + u"/b.txt"_s, "old b", 0));
    QVERIFY(writeWithTime(m_left + u"/c.txt"_s, "old c", 0));
    QVERIFY(writeWithTime(m_right + u"/c.txt"_s, "new c", 3600));
    // The times are one second apart and the sizes differ (6 and 8 bytes). The sheet must treat
    // this as the same time, so neither side wins; b and c, 3600 seconds apart, have a clear newer
    // side.
    QVERIFY(writeWithTime(m_left + u"/e.txt"_s, "left e", 1));
    QVERIFY(writeWithTime(m_right + u"/e.txt"_s, "right e!", 0));
    for (const QString &name : {u"s1"_s, u"s2"_s, u"s3"_s}) {
        QVERIFY(writeWithTime(m_left + u"/"_s + name, "same", 5));
        QVERIFY(writeWithTime(m_right + u"/"_s + name, "same", 5));
    }
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_queue = std::make_unique<TransferQueue>();
    m_queue->setErrorPresenter([this](const Error &error, QObject *) { m_errors.append(error); });
    // Qt Test uses one object for all test functions, so errors from an earlier one would
    // otherwise remain.
    m_errors.clear();
}

void SyncSheetTest::cleanup()
{
    // Frames go first, while the queue, shell services and settings they were given still exist.
    // Qt Test runs cleanup after a failed test too, so windows a test left open are also removed.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    m_queue.reset();
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
}

BrowserWindowController *SyncSheetTest::open(bool twoPanes)
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    // Replaces whatever the plain services hold with the fixture's queue, the one whose jobs and
    // errors are checked.
    services.transfers = m_queue.get();
    BrowserWindowController *window = BrowserWindowController::showBrowserWindow(
        WindowState{QFile::encodeName(m_left),
                    twoPanes ? std::optional(QFile::encodeName(m_right)) : std::nullopt, u"list"_s,
                    true, true},
        services);
    for (PaneViewController *pane : window->panes()->allPanes()) {
        // The command works on the panes' folders, so both must have loaded before a test performs
        // it.
        if (!waitForLoad(pane))
            return nullptr;
    }
    return window;
}

SyncSheet *SyncSheetTest::openSheet(BrowserWindowController *window)
{
    window->perform(u"compareAndSync"_s, {});
    auto *sheet = window->findChild<SyncSheet *>();
    if (sheet == nullptr || !sheet->isVisible()) {
        qWarning("no sheet shown: %p", static_cast<void *>(sheet));
        return nullptr;
    }
    // Nothing has reached the event loop yet: the comparison's result cannot be in.
    if (sheet->findChild<QStackedWidget *>()->currentIndex() != 0
        || sheet->findChild<QPushButton *>(u"syncButton"_s)->isEnabled())
        return nullptr;
    // Connecting this late loses nothing, because the signal needs the event loop, which first
    // runs in the wait below.
    QSignalSpy finished(sheet, &SyncSheet::comparisonFinished);
    if (!finished.wait(20000))
        return nullptr;
    return sheet;
}

void SyncSheetTest::comparesChoosesAndSyncs()
{
    BrowserWindowController *window = open();
    QVERIFY(window);
    // Syncing closes the sheet and may delete it; the QPointer then turns null instead of
    // dangling.
    QPointer<SyncSheet> sheet = openSheet(window);
    QVERIFY(sheet);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    auto *button = sheet->findChild<QPushButton *>(u"syncButton"_s);
    SyncTableModel &model = sheet->model();

    // Joins each row's name with its arrow's tooltip, so one comparison covers the row order and
    // the chosen action.
    const auto arrows = [&model] {
        QStringList tips;
        for (int row = 0; row < model.rowCount(); ++row)
            tips.append(
                model.index(row, SyncTableModel::NameColumn).data().toString() + u' '
                + model.index(row, SyncTableModel::ArrowColumn).data(Qt::ToolTipRole).toString());
        return tips;
    };
    // Reads whether a row is enabled, not whether it is ticked; a disabled row cannot be chosen
    // for copying.
    const auto checkable = [&model] {
        QList<bool> enabled;
        for (int row = 0; row < model.rowCount(); ++row)
            enabled.append(model.flags(model.index(row, 0)).testFlag(Qt::ItemIsEnabled));
        return enabled;
    };
    // Four rows for seven names: s1 to s3 are identical and appear just in the summary's count.
    QCOMPARE(arrows(),
             (QStringList{u"a.txt Copies to the right"_s, u"b.txt Copies to the right"_s,
                          u"c.txt Copies to the left"_s,
                          u"e.txt Changed on both sides at the same time: left alone"_s}));
    QCOMPARE(checkable(), (QList<bool>{true, true, true, false}));
    QCOMPARE(sheet->summaryText(),
             u"2 to copy right · 1 to copy left · 1 changed on both sides · 3 identical"_s);
    // 2 to the right plus 1 to the left; the conflict is not counted.
    QCOMPARE(button->text(), u"Sync 3 Items"_s);
    QVERIFY(button->isEnabled());
    // Sides: "Missing" for an absent item, else the size over the date.
    QCOMPARE(model.index(0, SyncTableModel::RightColumn).data().toString(), u"Missing"_s);
    QVERIFY(model.index(0, SyncTableModel::LeftColumn).data().toString().contains(u'\n'));

    // Saves a picture of the sheet if the variable names a folder; otherwise this step is skipped.
    const QString shots = qEnvironmentVariable("VOREL_SCREENSHOTS");
    if (!shots.isEmpty())
        QVERIFY(sheet->grab().save(shots + u"/sync-sheet.png"_s));

    // One-way copying takes c.txt out: its newer copy is on the right, so its row is disabled and
    // the button falls from 3 to 2.
    sheet->setDirection(SyncDirection::leftToRight);
    QCOMPARE(arrows().at(2), u"c.txt Not copied this way"_s);
    QCOMPARE(checkable(), (QList<bool>{true, true, false, false}));
    QCOMPARE(sheet->summaryText(), u"2 to copy right · 1 changed on both sides · 3 identical"_s);
    QCOMPARE(button->text(), u"Sync 2 Items"_s);
    QVERIFY(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(button->text(), u"Sync 1 Item"_s);
    // The model itself must refuse the change, not merely show the row as disabled.
    QVERIFY(!model.setData(model.index(2, 0), Qt::Unchecked, Qt::CheckStateRole)); // disabled
    QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    // With both remaining rows unticked there is no count to show, and the button is disabled.
    QCOMPARE(button->text(), u"Sync"_s);
    QVERIFY(!button->isEnabled());
    QCOMPARE(arrows().at(0), u"a.txt Copies to the right"_s); // an unticked row keeps its arrow

    // Unticked rows stay unticked across directions.
    sheet->setDirection(SyncDirection::bothWays);
    // c.txt is back and still ticked, while a.txt and b.txt keep their unticked state: 3 - 2 = 1.
    QCOMPARE(button->text(), u"Sync 1 Item"_s);
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    QVERIFY(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(button->text(), u"Sync 3 Items"_s);

    // Sync ends the sheet and queues one job into each folder.
    QTest::mouseClick(button, Qt::LeftButton);
    // The sheet may be hidden and still waiting for deletion, or already deleted; either counts as
    // ended.
    QVERIFY(!sheet || !sheet->isVisible());
    // a.txt and b.txt share the job into the right folder, and c.txt has the one into the left.
    QCOMPARE(m_queue->jobs().size(), 2);
    QVERIFY(QTest::qWaitFor([this] { return m_queue->isEmpty(); }, 20000));
    // An empty queue says the jobs ended, not that they succeeded, so the errors are checked as
    // well.
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.value(0).message));
    QCOMPARE(Test::readFile(m_right + u"/a.txt"_s), QByteArray("only left"));
    QCOMPARE(Test::readFile(m_right + u"/b.txt"_s), QByteArray("new b"));
    QCOMPARE(Test::readFile(m_left + u"/c.txt"_s), QByteArray("new c"));
    // Both versions of the conflicting file must be untouched.
    QCOMPARE(Test::readFile(m_left + u"/e.txt"_s), QByteArray("left e"));
    QCOMPARE(Test::readFile(m_right + u"/e.txt"_s), QByteArray("right e!"));
    const QString trash = m_home->dataHome() + u"/Trash/files/"_s;
    // The replaced older versions must be in the trash, so overwriting stays recoverable.
    QCOMPARE(Test::readFile(trash + u"b.txt"_s), QByteArray("old b"));
    QCOMPARE(Test::readFile(trash + u"c.txt"_s), QByteArray("old c"));

    // Without the conflict the folders now match, which needs the copies' times kept.
    QVERIFY(QFile::remove(m_left + u"/e.txt"_s) && QFile::remove(m_right + u"/e.txt"_s));
    // openSheet looks for a SyncSheet child of the window and could find the old one, so that must
    // be deleted first.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<SyncSheet *>() == nullptr, 10000);
    SyncSheet *again = openSheet(window);
    QVERIFY(again);
    QCOMPARE(again->model().rowCount(), 0);
    // The six are a, b, c and s1 to s3. If copying had given new times, a, b or c would show up as
    // differing rows.
    QCOMPARE(again->findChild<QLabel *>(u"inSyncText"_s)->text(),
             u"6 items match on both sides."_s);
    QVERIFY(!again->findChild<QPushButton *>(u"syncButton"_s)->isEnabled());
    again->reject();
}

void SyncSheetTest::onePaneOpensTheSecond()
{
    BrowserWindowController *window = open(false);
    QVERIFY(window);
    // Confirms the starting point; otherwise finding a second pane later would prove nothing.
    QVERIFY(!window->panes()->secondary());
    window->perform(u"compareAndSync"_s, {});
    QVERIFY(window->panes()->secondary());
    // With one pane, the command just opens the second one, and no sheet appears in the same step.
    QVERIFY(!window->findChild<SyncSheet *>());
}

void SyncSheetTest::nestedFoldersAreRefused()
{
    QVERIFY(QDir().mkpath(m_left + u"/inner"_s));
    // The right folder now lies inside the left; it is set before open(), which reads the path.
    m_right = m_left + u"/inner"_s;
    BrowserWindowController *window = open();
    QVERIFY(window);
    // A refusal also emits comparisonFinished, so the usual helper works here too.
    SyncSheet *sheet = openSheet(window);
    QVERIFY(sheet);
    const QList<QLabel *> labels = sheet->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        return label->text() == u"Can’t compare a folder with a folder inside it."_s
               && label->isVisible();
    }));
    QVERIFY(!sheet->findChild<QPushButton *>(u"syncButton"_s)->isEnabled());
    sheet->reject();
}

QTEST_MAIN(SyncSheetTest)
#include "SyncSheetTest.moc"
