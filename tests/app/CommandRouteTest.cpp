#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "guimodel/CommandChain.h"
#include "model/FileItem.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "viewerui/ViewerWindowController.h"
#include "views/FileContentView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

void collectNames(const QList<QAction *> &actions, QSet<QString> &into)
{
    for (QAction *item : actions) {
        if (QMenu *submenu = item->menu()) {
            // Submenus filled as they open (Open With, Recent Folders) name their items
            // once shown.
            Q_EMIT submenu->aboutToShow();
            collectNames(submenu->actions(), into);
        } else if (!item->isSeparator() && !item->objectName().isEmpty()) {
            into.insert(item->objectName());
        }
    }
}

// Every command name in `names` that the chain does not answer exactly once, with the
// count: "copy ×2".
QStringList misrouted(const CommandChain &chain, const QSet<QString> &names)
{
    QStringList found;
    for (const QString &name : names) {
        const int count = chain.answerCount(name);
        if (count != 1)
            found.append(u"%1 ×%2"_s.arg(name).arg(count));
    }
    found.sort();
    return found;
}

} // namespace

class CommandRouteTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void browserCommandsHaveOneHandlerEach();
    void viewerCommandsHaveOneHandlerEach();

private:
    BrowserWindowController *launch(const QString &folder);

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
};

void CommandRouteTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(m_home->home()));
}

void CommandRouteTest::cleanup()
{
    for (ViewerWindowController *viewer : ViewerWindowController::openViewerWindows())
        viewer->close();
    QTRY_VERIFY(ViewerWindowController::openViewerWindows().isEmpty());
    m_delegate.reset();
    m_settings.reset();
    m_home.reset();
}

BrowserWindowController *CommandRouteTest::launch(const QString &folder)
{
    m_settings = std::make_unique<Settings>();
    m_delegate = std::make_unique<AppDelegate>(*m_settings);
    m_delegate->willFinishLaunching();
    m_delegate->openURLsInBrowser({QUrl::fromLocalFile(folder)});
    m_delegate->finishLaunching();
    if (!QTest::qWaitFor([] { return !BrowserWindowController::openBrowserWindows().isEmpty(); },
                         10000))
        return nullptr;
    BrowserWindowController *window = BrowserWindowController::openBrowserWindows().constLast();
    if (!QTest::qWaitFor([window] { return !window->activePane()->isLoading(); }, 10000))
        return nullptr;
    return window;
}

void CommandRouteTest::browserCommandsHaveOneHandlerEach()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(Test::writeFile(folder + u"/notes.txt"_s, "x"));
    BrowserWindowController *window = launch(folder);
    QVERIFY(window);
    PaneViewController *pane = window->activePane();
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), 1, 10000);
    pane->selectURLs({pane->visibleItems().first().url()});
    QTRY_COMPARE(pane->content()->selectedItems().size(), 1);

    MainMenu *menu = MainMenu::of(*window->frame()->menuBar());
    QVERIFY(menu);
    QSet<QString> names;
    collectNames(window->frame()->menuBar()->actions(), names);
    QWidget *view = pane->content()->focusView();
    const QList<QList<FileItem>> selections{pane->content()->selectedItems(), {}};
    for (const QList<FileItem> &selection : selections) {
        std::unique_ptr<QMenu> context(window->contextMenuForPane(*pane, selection, view));
        QVERIFY(context);
        collectNames(context->actions(), names);
    }
    QVERIFY2(names.size() > 90, qPrintable(QString::number(names.size())));

    // The viewer's own commands share the menu bar; a browser window leaves them
    // unanswered, so they show disabled. The Recent Folders menu clears itself.
    const QSet<QString> elsewhere{u"saveDocument"_s, u"revertDocumentToSaved"_s,
                                  u"showPrevious"_s, u"showNext"_s,
                                  u"zoomIn"_s,       u"zoomOut"_s,
                                  u"actualSize"_s,   u"fitToWindow"_s,
                                  u"rotateImage"_s,  u"clearRecentFolders"_s};
    const CommandChain chain = menu->chain();
    for (const QString &name : elsewhere)
        QVERIFY2(chain.answerCount(name) == 0, qPrintable(name));
    QCOMPARE(misrouted(chain, names - elsewhere), QStringList());
}

void CommandRouteTest::viewerCommandsHaveOneHandlerEach()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(Test::writeFile(folder + u"/notes.txt"_s, "some text\n"));
    QVERIFY(launch(folder));
    const auto item = readFileItem(QUrl::fromLocalFile(folder + u"/notes.txt"_s));
    QVERIFY(item);
    QPointer<ViewerWindowController> viewer;
    ViewerWindowController::openViewer(*item, {*item},
                                       [&](ViewerWindowController *window) { viewer = window; });
    QTRY_VERIFY_WITH_TIMEOUT(viewer, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isVisible(), 10000);
    MainMenu *menu = MainMenu::of(*viewer->menuBar());
    QVERIFY(menu);

    // The window's own commands, and the application's, without a text field focused.
    QSet<QString> own{u"showPrevious"_s,   u"showNext"_s,
                      u"zoomIn"_s,         u"zoomOut"_s,
                      u"biggerIcons"_s,    u"smallerIcons"_s,
                      u"actualSize"_s,     u"fitToWindow"_s,
                      u"rotateImage"_s,    u"openInDefaultApp"_s,
                      u"showInFiles"_s,    u"getInfo"_s,
                      u"saveDocument"_s,   u"revertDocumentToSaved"_s,
                      u"focusFilter"_s,    u"performClose"_s,
                      u"revealInFinder"_s, u"newWindow"_s,
                      u"showSettings"_s,   u"quit"_s};
    QApplication::setActiveWindow(viewer);
    viewer->setFocus();
    QCOMPARE(misrouted(menu->chain(), own), QStringList());
    // No item of the menu is answered twice.
    QSet<QString> names;
    collectNames(viewer->menuBar()->actions(), names);
    const CommandChain chain = menu->chain();
    for (const QString &name : std::as_const(names))
        QVERIFY2(chain.answerCount(name) <= 1, qPrintable(name));

    // The text commands are the text field's while it has the focus.
    QWidget *text = nullptr;
    for (QWidget *child : viewer->findChildren<QWidget *>()) {
        if (child->inherits("QPlainTextEdit") || child->inherits("QTextEdit")) {
            text = child;
            break;
        }
    }
    QVERIFY(text);
    text->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), text);
    const QSet<QString> editing{u"undo"_s, u"redo"_s,  u"cut"_s,
                                u"copy"_s, u"paste"_s, u"selectAll"_s};
    QCOMPARE(misrouted(menu->chain(), own + editing), QStringList());
}

QTEST_MAIN(CommandRouteTest)
#include "CommandRouteTest.moc"
