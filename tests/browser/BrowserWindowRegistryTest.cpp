#include "browser/BrowserWindowRegistry.h"

#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/PlainServices.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

// The list of open browser windows: in opening order, tabs included; a window leaves it
// when its frame closes and when it is destroyed, and is never listed twice.
class BrowserWindowRegistryTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsOpenWindowsInOrder();
};

void BrowserWindowRegistryTest::listsOpenWindowsInOrder()
{
    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(u"home/Work"_s);
    QVERIFY(QDir().mkpath(folder));
    Settings settings;
    settings.registerDefaultSettings();
    BasicShellServices shell(settings);
    BasicFileOperations fileOperations;
    BasicViewerServices viewer;
    const BrowserServices services = Test::plainServices(settings, shell, fileOperations, viewer);
    const WindowState state{QFile::encodeName(folder), {}, u"list"_s, true, false};
    QVERIFY(BrowserWindowRegistry::windows().isEmpty());

    BrowserWindowController *first = BrowserWindowController::showBrowserWindow(state, services);
    BrowserWindowController *second = BrowserWindowController::showBrowserWindow(state, services);
    BrowserWindowController *tab =
        BrowserWindowController::showBrowserWindow(state, services, first);
    QCOMPARE(tab->frame(), first->frame());
    QCOMPARE(BrowserWindowRegistry::windows(), (QList{first, second, tab}));
    QCOMPARE(BrowserWindowController::openBrowserWindows(), BrowserWindowRegistry::windows());

    // A closed frame's window leaves at once, before it is destroyed.
    second->frame()->close();
    QCOMPARE(BrowserWindowRegistry::windows(), (QList{first, tab}));

    // Leaving twice, or joining twice, changes nothing more.
    BrowserWindowRegistry::remove(*tab);
    BrowserWindowRegistry::remove(*tab);
    QCOMPARE(BrowserWindowRegistry::windows(), QList{first});
    BrowserWindowRegistry::add(*tab);
    BrowserWindowRegistry::add(*tab);
    QCOMPARE(BrowserWindowRegistry::windows(), (QList{first, tab}));

    // A window destroyed leaves too.
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    QVERIFY(BrowserWindowRegistry::windows().isEmpty());
}

QTEST_MAIN(BrowserWindowRegistryTest)
#include "BrowserWindowRegistryTest.moc"
