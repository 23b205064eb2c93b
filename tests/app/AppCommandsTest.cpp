#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SettingsWindow.h"
#include "browser/BrowserFrame.h"
#include "connect/RemoteConnector.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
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
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

namespace {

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

QStringList names(const QList<FileItem> &items)
{
    QStringList list;
    for (const FileItem &item : items)
        list.append(item.name);
    return list;
}

} // namespace

class AppCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void backgroundMenuFollowsTheWindow();
    void itemsMenuRunsWindowCommands();
    void settingsWindowIsKept();
    void hiddenFilesSettingReachesOpenPanes();
    void networkOpensTheDesktopShares();
    void emptyTrashAsksFirst();
    void remoteServerCommandAnswers();

private:
    void launch(const QString &folder);
    MainMenu &mainMenu() { return *MainMenu::of(*m_window->frame()->menuBar()); }

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppDelegate> m_delegate;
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
    m_window = nullptr;
    m_delegate.reset();
    m_settings.reset();
    m_home.reset();
}

void AppCommandsTest::launch(const QString &folder)
{
    m_settings = std::make_unique<Settings>();
    m_delegate = std::make_unique<AppDelegate>(*m_settings);
    m_delegate->willFinishLaunching();
    m_delegate->openURLsInBrowser({QUrl::fromLocalFile(folder)});
    m_delegate->finishLaunching();
    QTRY_VERIFY_WITH_TIMEOUT(!BrowserWindowController::openBrowserWindows().isEmpty(), 10000);
    m_window = BrowserWindowController::openBrowserWindows().constLast();
    QVERIFY(QTest::qWaitFor([this] { return !m_window->activePane()->isLoading(); }, 10000));
}

void AppCommandsTest::backgroundMenuFollowsTheWindow()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(folder));
    launch(folder);
    QApplication::clipboard()->clear();
    PaneViewController *pane = m_window->activePane();
    QWidget *view = pane->content()->focusView();
    std::unique_ptr<QMenu> menu(m_window->contextMenuForPane(*pane, {}, view));
    QAction *paste = findItem(*menu, u"paste"_s);
    QVERIFY(paste);
    QVERIFY(!paste->isEnabled()); // nothing on the clipboard
    QCOMPARE(findItem(*menu, u"toggleHiddenFiles"_s)->text(), u"Show Hidden Files"_s);
    // The current sort key carries the check mark, as in the View menu.
    QAction *byName = nullptr;
    for (QAction *item : menu->findChildren<QAction *>()) {
        if (item->objectName() == u"sortBy" && item->data().toString() == u"name")
            byName = item;
    }
    QVERIFY(byName && byName->isChecked());

    m_settings->setValue(SettingsKey::showHiddenFiles, true);
    std::unique_ptr<QMenu> again(m_window->contextMenuForPane(*pane, {}, view));
    QCOMPARE(findItem(*again, u"toggleHiddenFiles"_s)->text(), u"Hide Hidden Files"_s);
    findItem(*again, u"newFolder"_s)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + u"/untitled folder"_s).isDir(), 10000);
}

void AppCommandsTest::itemsMenuRunsWindowCommands()
{
    const QString folder = m_home->filePath(u"home/Work"_s);
    QVERIFY(Test::writeFile(folder + u"/notes.txt"_s, "x"));
    launch(folder);
    PaneViewController *pane = m_window->activePane();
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
    QVERIFY(QTest::qWaitForWindowActive(m_window->frame()));
    QWidget *view = pane->content()->focusView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(findItem(*popup, u"openSelection"_s));
    QCOMPARE(pane->content()->selectedItems().size(), 1);
    popup->close();
}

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
    QVERIFY(!window->isVisible());
    mainMenu().action(u"showSettings"_s)->trigger();
    QCOMPARE(m_delegate->settingsWindow(), window);
    QVERIFY(window->isVisible());
    int settingsWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        settingsWindows += qobject_cast<SettingsWindow *>(widget) ? 1 : 0;
    QCOMPARE(settingsWindows, 1);
}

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
    QTRY_COMPARE_WITH_TIMEOUT(names(pane->visibleItems()),
                              (QStringList{u".secret"_s, u"shown.txt"_s}), 10000);
}

void AppCommandsTest::networkOpensTheDesktopShares()
{
    const QString runtime = m_home->filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime + u"/gvfs"_s));
    Test::ScopedEnvironment environment;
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
    QVERIFY(Test::writeFile(trash + u"/files/old.txt"_s, "x"));
    QVERIFY(Test::writeFile(trash + u"/info/old.txt.trashinfo"_s,
                            "[Trash Info]\nPath=/tmp/old.txt\nDeletionDate=2024-01-01T00:00:00\n"));
    launch(m_home->home());
    QAction *item = mainMenu().action(u"emptyTrash"_s);
    mainMenu().updateActions();
    QVERIFY(item->isEnabled());
    bool asked = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != u"emptyTrashConfirmation")
            return;
        asked = true;
        box->reject();
    });
    poll.start(10);
    item->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(asked, 10000);
    QVERIFY(QFileInfo::exists(trash + u"/files/old.txt"_s));
}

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

QTEST_MAIN(AppCommandsTest)
#include "AppCommandsTest.moc"
