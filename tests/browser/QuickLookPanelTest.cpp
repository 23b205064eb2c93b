/*
 * Drives the shared quick look panel through browser windows opened on a small folder of known
 * files. A typical test opens a window with open(), selects files by URL, toggles the panel by
 * key, command or direct call, and then compares the panel's items with the selection. The panel
 * is reached through static accessors and not owned by a window, so its state can carry over from
 * one test to the next, and cleanup() has to hide it. The windows work on services that the test
 * object owns, so they must be gone before those are reset.
 */
#include "browser/QuickLookPanel.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/TestFiles.h"
#include "views/FileContentView.h"

#include <QDir>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

// In milliseconds. The waits end as soon as loading does, so a large value costs time only when a
// load stalls.
constexpr int loadTimeout = 20000;

} // namespace

// Qt Test runs init() before each test slot and cleanup() after it, so every test starts with new
// files, settings and shell services.
class QuickLookPanelTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void spaceOpensAndCloses();
    void followsTheSelectionAndThePanes();
    void countsSeveralItems();
    void closingTheWindowHidesIt();
    void followsTheTabInFront();

private:
    BrowserWindowController *open(bool dualPane);
    // Asks for the active pane on every call, so after Tab has moved to the other pane the same
    // call gives that pane's view.
    QWidget *focusView(BrowserWindowController *window) const
    {
        return window->activePane()->content()->focusView();
    }
    QUrl url(const QString &name) const
    {
        return QUrl::fromLocalFile(QDir(m_folder).filePath(name));
    }

    // The shell services are built on *m_settings, so the settings must outlive them. Members are
    // destroyed in reverse order, and cleanup() resets them in that order too.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    QString m_folder;
};

void QuickLookPanelTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(m_folder));
    // Each file holds its own name as text. The tests rely on the list showing a, b, c in this
    // order, since Down from a.txt must reach b.txt.
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
        QVERIFY(Test::writeFile(QDir(m_folder).filePath(name), name.toUtf8()));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(QDir(m_folder).filePath(u"d.png"_s)));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
}

void QuickLookPanelTest::cleanup()
{
    // The frames go first, because their windows were given services that refer to the objects
    // reset below.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    // existing() may return null when no test has needed the panel yet. A panel left open by a
    // failed check would make the next test's first toggle close it instead of opening it.
    if (QuickLookPanel *panel = QuickLookPanel::existing())
        panel->hide();
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
}

BrowserWindowController *QuickLookPanelTest::open(bool dualPane)
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    WindowState state{QFile::encodeName(m_folder), {}, u"list"_s, true, false};
    // Both panes show the same folder, so url() names a valid file in either one.
    if (dualPane)
        state.secondaryPath = QFile::encodeName(m_folder);
    auto *window = BrowserWindowController::showBrowserWindow(state, services);
    // The result is dropped because QVERIFY returns without a value and can't be used in a
    // function that returns a pointer. A load that fails shows up in the caller's checks.
    for (PaneViewController *pane : window->panes()->allPanes())
        (void)Test::waitForLoad(pane, loadTimeout);
    focusView(window)->setFocus();
    return window;
}

void QuickLookPanelTest::spaceOpensAndCloses()
{
    BrowserWindowController *window = open(false);
    window->activePane()->selectURLs({url(u"b.txt"_s)});
    QTest::keyClick(focusView(window), Qt::Key_Space);
    // Looked up only after the key press, and with existing(), so a null here means that Space
    // made no panel.
    QuickLookPanel *panel = QuickLookPanel::existing();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QCOMPARE(panel->items().size(), 1);
    QCOMPARE(panel->items().first().url(), url(u"b.txt"_s));
    QVERIFY(panel->previewView());
    // A single item gets no counter; compare "1 of 3" in countsSeveralItems().
    QCOMPARE(panel->counterText(), QString());
    QTest::keyClick(focusView(window), Qt::Key_Space);
    QVERIFY(!panel->isVisible());

    // The menu's command opens it too, and Escape in the panel closes it.
    QVERIFY(window->respondsTo(u"toggleQuickLook"_s));
    window->perform(u"toggleQuickLook"_s, {});
    QVERIFY(panel->isVisible());
    QTest::keyClick(panel, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());

    // The panel never takes the focus, so Escape in the folder view closes it too and
    // leaves the selection and the focus where they were.
    QTest::keyClick(focusView(window), Qt::Key_Space);
    QVERIFY(panel->isVisible());
    QTest::keyClick(focusView(window), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QCOMPARE(window->activePane()->content()->selectedItems().size(), 1);
    QCOMPARE(window->activePane()->content()->selectedItems().first().url(), url(u"b.txt"_s));
}

void QuickLookPanelTest::followsTheSelectionAndThePanes()
{
    BrowserWindowController *window = open(true);
    PaneViewController *first = window->activePane();
    first->selectURLs({url(u"a.txt"_s)});
    window->toggleQuickLook();
    QuickLookPanel &panel = QuickLookPanel::shared();
    QCOMPARE(panel.items().first().url(), url(u"a.txt"_s));

    // The arrows move the folder view's selection, and the panel follows.
    QTest::keyClick(focusView(window), Qt::Key_Down);
    // The panel may catch up only after events have run, so these checks poll instead of comparing
    // once.
    QTRY_COMPARE(panel.items().size(), 1);
    QTRY_COMPARE(panel.items().first().url(), url(u"b.txt"_s));
    // Keys given to the panel go to the folder view.
    QTest::keyClick(&panel, Qt::Key_Down);
    QTRY_COMPARE(panel.items().first().url(), url(u"c.txt"_s));

    // Tab moves to the other pane, where nothing is selected: the panel shows nothing.
    QTest::keyClick(focusView(window), Qt::Key_Tab);
    QTRY_VERIFY(window->activePane() != first);
    QVERIFY(panel.isVisible());
    // The first pane still has its own selection, so getting d.png here shows that the panel reads
    // the active pane.
    window->activePane()->selectURLs({url(u"d.png"_s)});
    QTRY_COMPARE(panel.items().size(), 1);
    QCOMPARE(panel.items().first().url(), url(u"d.png"_s));
    // Nothing selected: nothing shown.
    window->activePane()->selectURLs({});
    QTRY_VERIFY(panel.items().isEmpty());
    QVERIFY(!panel.previewView());
}

void QuickLookPanelTest::countsSeveralItems()
{
    BrowserWindowController *window = open(false);
    window->activePane()->selectURLs({url(u"a.txt"_s), url(u"b.txt"_s), url(u"d.png"_s)});
    window->toggleQuickLook();
    QuickLookPanel &panel = QuickLookPanel::shared();
    QCOMPARE(panel.items().size(), 3);
    QCOMPARE(panel.counterText(), u"1 of 3"_s);
    panel.showNext();
    QCOMPARE(panel.counterText(), u"2 of 3"_s);
    // The position wraps around: from 2 the first step back gives 1, and the second goes past the
    // start to 3.
    panel.showPrevious();
    panel.showPrevious();
    QCOMPARE(panel.counterText(), u"3 of 3"_s);
}

void QuickLookPanelTest::closingTheWindowHidesIt()
{
    BrowserWindowController *window = open(false);
    window->activePane()->selectURLs({url(u"a.txt"_s)});
    window->toggleQuickLook();
    QuickLookPanel &panel = QuickLookPanel::shared();
    QVERIFY(panel.isVisible());
    // Deletes the frames outright while the panel is open. The panel outlives them, so it must
    // both hide and let go of its controller, or it would keep a pointer to a destroyed window.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    QVERIFY(!panel.isVisible());
    QVERIFY(!panel.controller());
}

// Open over one tab, the panel moves to the tab brought to the front, and back.
void QuickLookPanelTest::followsTheTabInFront()
{
    BrowserWindowController *first = open(false);
    first->activePane()->selectURLs({url(u"a.txt"_s)});
    BrowserServices services = first->services();
    auto *second = BrowserWindowController::showBrowserWindow(
        WindowState{QFile::encodeName(m_folder), {}, u"list"_s, true, false}, services, first);
    // Passing first as the last argument puts the new window in the same frame as a second tab,
    // which the page switches below depend on.
    QCOMPARE(second->frame(), first->frame());
    (void)QTest::qWaitFor([second] { return !second->activePane()->isLoading(); }, loadTimeout);
    second->activePane()->selectURLs({url(u"c.txt"_s)});
    // Each tab now has its own selection, a.txt and c.txt, so the item shown tells which tab the
    // panel follows. The first must be in front before the panel opens.
    first->frame()->setCurrentPage(first);
    first->toggleQuickLook();
    QuickLookPanel &panel = QuickLookPanel::shared();
    QCOMPARE(panel.items().first().url(), url(u"a.txt"_s));
    first->frame()->setCurrentPage(second);
    // Waits for the change of controller; once that has happened, the items must already be those
    // of the second tab.
    QTRY_COMPARE(panel.controller(), second);
    QCOMPARE(panel.items().first().url(), url(u"c.txt"_s));
    first->frame()->setCurrentPage(first);
    QTRY_COMPARE(panel.items().first().url(), url(u"a.txt"_s));
}

QTEST_MAIN(QuickLookPanelTest)
#include "QuickLookPanelTest.moc"
