/*
 * Opens a real browser window on a temporary folder, selects items in it or nothing, performs
 * getInfo through the command and counts the info windows that result. Before each test init()
 * builds the home, the environment, the settings and the shell services, and cleanup() releases
 * them in reverse once the windows are gone. That order matters because the info windows and
 * browser frames are found through static lists, which would carry leftovers into the next test.
 * open() is the common way to a browser window whose folder has been loaded.
 */
#include "app/GetInfoCommand.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "browser/PanesViewController.h"
#include "info/GetInfoWindow.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/PaneLoading.h"
#include "support/PlainServices.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

constexpr int loadTimeout = 20000;

} // namespace

// The browser window's Get Info through the command the menus send it to: what it
// opens windows for, from a real window's selection.
class GetInfoCommandTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void opensAtMostTenWindows();
    void nothingSelectedShowsTheFolder_data();
    void nothingSelectedShowsTheFolder();

private:
    BrowserWindowController *open(const QString &viewMode);
    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }

    // Rebuilt for each test. The shell services are constructed from the settings object, so they
    // have to be released before it.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Test::ScopedEnvironment> m_environment;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    // Unlike the pointers above, these two live as long as the test object and are shared by its
    // tests.
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    QString m_folder;
};

void GetInfoCommandTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    // The process's type database keeps its folders across tests: the system's, never
    // ones that go with each test's home.
    m_environment = std::make_unique<Test::ScopedEnvironment>();
    // Directories named earlier take precedence under the XDG rules, so the data of the test's
    // home goes before the system's.
    m_environment->set("XDG_DATA_DIRS", m_home->dataDir() + u":/usr/share"_s);
    m_folder = m_home->filePath(u"home/Work"_s);
    // path() builds on m_folder, which therefore has to be set first. Inner becomes an entry of
    // the pane's folder, and Deeper lies one level below it.
    QVERIFY(QDir().mkpath(path(u"Inner/Deeper"_s)));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    // The services are set through a static call and so hold beyond one window; an empty set gives
    // the tests the same start.
    GetInfoWindow::setServices(GetInfoServices{});
}

void GetInfoCommandTest::cleanup()
{
    for (GetInfoWindow *window : GetInfoWindow::openWindows())
        window->close();
    // A closed window may leave the list some turns of the event loop later, so the list is polled
    // before anything the windows could use is released.
    QTRY_VERIFY(GetInfoWindow::openWindows().isEmpty());
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    // Carries out pending deleteLater() calls now, while the settings and services still exist.
    // Without it those objects would be destroyed after the things they refer to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_shell.reset();
    m_settings.reset();
    m_environment.reset();
    m_home.reset();
}

BrowserWindowController *GetInfoCommandTest::open(const QString &viewMode)
{
    BrowserServices services =
        Test::plainServices(*m_settings, *m_shell, m_fileOperations, m_viewer);
    auto *window = BrowserWindowController::showBrowserWindow(
        WindowState{QFile::encodeName(m_folder), {}, viewMode, false, false}, services);
    // The outcome of the wait is dropped, so a load that takes too long shows up in the checks the
    // caller makes on the pane.
    PaneViewController *pane = window->activePane();
    (void)Test::waitForLoad(pane, loadTimeout);
    return window;
}

void GetInfoCommandTest::opensAtMostTenWindows()
{
    QSet<QUrl> items;
    // Twelve files are two more than the limit. The number is padded to two digits, giving item
    // 00.txt to item 11.txt.
    for (int i = 0; i < 12; ++i) {
        const QString name = path(u"item %1.txt"_s.arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(Test::writeFile(name, "x"));
        items.insert(QUrl::fromLocalFile(name));
    }
    BrowserWindowController *window = open(u"list"_s);
    // The twelve files and the Inner folder from init() make 13. The rows have to be there before
    // they can be selected.
    QTRY_COMPARE_WITH_TIMEOUT(window->activePane()->visibleItems().size(), 13, loadTimeout);
    window->activePane()->selectURLs(items);
    QCOMPARE(window->activeSelectedItems().size(), 12);
    GetInfoCommand command(*window->frame());
    // A bare action is enough for validation here, since its object name tells the command which
    // item is meant.
    QAction item;
    item.setObjectName(u"getInfo"_s);
    command.validate(item);
    QVERIFY(item.isEnabled());
    command.perform(u"getInfo"_s, {});
    // Twelve items are selected and ten windows open, with the command still enabled: the excess
    // is cut off rather than the request refused.
    QCOMPARE(GetInfoWindow::openWindows().size(), 10);
    // Asking again brings the same windows forward.
    command.perform(u"getInfo"_s, {});
    QCOMPARE(GetInfoWindow::openWindows().size(), 10);
}

void GetInfoCommandTest::nothingSelectedShowsTheFolder_data()
{
    QTest::addColumn<QString>("viewMode");
    QTest::addColumn<QString>("shown"); // relative to the pane's folder
    // An empty second value means the pane's own folder; the test relies on that to skip the steps
    // for columns.
    QTest::newRow("list: the pane's folder") << u"list"_s << QString();
    QTest::newRow("columns: the column's folder") << u"columns"_s << u"Inner"_s;
}

void GetInfoCommandTest::nothingSelectedShowsTheFolder()
{
    QFETCH(QString, viewMode);
    QFETCH(QString, shown);
    BrowserWindowController *window = open(viewMode);
    PaneViewController *pane = window->activePane();
    pane->selectURLs({});
    if (!shown.isEmpty()) {
        // Choosing a folder in column view opens its column; a click on that column's
        // empty space then leaves nothing selected with the column's folder current,
        // which the column view reports as below.
        pane->selectURLs({QUrl::fromLocalFile(path(shown))});
        // The column opens some time after the selection, and clearing the selection before that
        // would leave the wrong folder current.
        QTRY_COMPARE_WITH_TIMEOUT(pane->currentFolder(), QUrl::fromLocalFile(path(shown)),
                                  loadTimeout);
        pane->selectURLs({});
        pane->setColumnFolder(QUrl::fromLocalFile(path(shown)));
    }
    QVERIFY(window->activeSelectedItems().isEmpty());
    // The command object lives for this one statement, so perform() must have opened its window by
    // the time it returns.
    GetInfoCommand(*window->frame()).perform(u"getInfo"_s, {});
    QCOMPARE(GetInfoWindow::openWindows().size(), 1);
    // For columns this is Work/Inner, not Work. The count of one above and this lookup together
    // show that the right folder, and no other, was opened.
    const QUrl expected = QUrl::fromLocalFile(shown.isEmpty() ? m_folder : path(shown));
    QVERIFY(GetInfoWindow::windowFor(expected) != nullptr);
}

QTEST_MAIN(GetInfoCommandTest)
#include "GetInfoCommandTest.moc"
