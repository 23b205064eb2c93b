#include "browser/TrashCommands.h"

#include "browser/NeighbourServices.h"
#include "browser/PaneViewController.h"
#include "browser/TrashModel.h"
#include "browser/TrashView.h"
#include "model/Settings.h"
#include "platform/Trash.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

// The Trash's own commands, first in a window's chain: which it takes over from the rest
// of the chain while the Trash shows in the active pane, when they are enabled, what they
// do to the Trash's items, and the chain's context.
class TrashCommandsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void answersWhileTheTrashShows_data();
    void answersWhileTheTrashShows();
    void actsOnTheTrashedItems();

private:
    // A pane on the home folder, with the Trash (holding "old.txt") shown when asked,
    // its item selected when asked.
    bool openPane(bool showsTrash, bool selectsTrashed);

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    QUndoStack m_undo;
    std::unique_ptr<PaneViewController> m_pane;
    // The rest of a window's chain: every Trash command but Delete Immediately.
    CommandTable m_behindTable;
    CommandChain m_behind;
    QStringList m_performedBehind;
};

void TrashCommandsTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_behindTable = CommandTable();
    m_performedBehind.clear();
    for (const QString &action : {u"selectAll"_s, u"deselectAll"_s, u"goBack"_s, u"copy"_s}) {
        m_behindTable.add(action, [this, action] { m_performedBehind.append(action); })
            .appliesIn(CommandTable::folderAndTrash());
    }
    m_behind = CommandChain().append(m_behindTable);
}

void TrashCommandsTest::cleanup()
{
    m_pane.reset();
    m_undo.clear();
    m_shell.reset();
    m_settings.reset();
    m_home.reset();
}

bool TrashCommandsTest::openPane(bool showsTrash, bool selectsTrashed)
{
    const QString home = m_home->filePath(u"home"_s);
    if (!QDir().mkpath(home) || !Test::writeFile(home + u"/old.txt"_s, "old")
        || !Trash::moveToTrash(QFile::encodeName(home + u"/old.txt"_s)))
        return false;
    PaneServices services;
    services.settings = m_settings.get();
    services.shell = m_shell.get();
    services.fileOperations = &m_fileOperations;
    services.viewer = &m_viewer;
    m_pane =
        std::make_unique<PaneViewController>(QUrl::fromLocalFile(home), ViewMode::List, services);
    if (!showsTrash)
        return true;
    m_pane->showTrash({&m_undo, {}, [] { return QList<QByteArray>{Trash::homeTrashPath()}; }});
    TrashView *trash = m_pane->trashView();
    if (trash == nullptr)
        return false;
    if (trash->isLoading()) {
        QSignalSpy listed(trash, &TrashView::listed);
        if (!listed.wait(10000))
            return false;
    }
    if (trash->model().rowCount() != 1)
        return false;
    if (selectsTrashed) {
        QSignalSpy read(trash, &TrashView::selectedItemsRead);
        trash->view()->selectAll();
        if (!read.wait(10000))
            return false;
    }
    return true;
}

void TrashCommandsTest::answersWhileTheTrashShows_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("showsTrash");
    QTest::addColumn<bool>("selectsTrashed");
    QTest::addColumn<bool>("responds");
    QTest::addColumn<bool>("enabled");
    // Put Back is this link's alone: answered always, enabled only on a trashed item.
    QTest::newRow("put back, no Trash") << u"putBack"_s << false << false << true << false;
    QTest::newRow("put back, nothing chosen") << u"putBack"_s << true << false << true << false;
    QTest::newRow("put back, a trashed item") << u"putBack"_s << true << true << true << true;
    // The rest are taken over from the chain behind while the Trash shows.
    QTest::newRow("select all, no Trash") << u"selectAll"_s << false << false << false << false;
    QTest::newRow("select all, items to choose") << u"selectAll"_s << true << false << true << true;
    QTest::newRow("deselect all, nothing chosen")
        << u"deselectAll"_s << true << false << true << false;
    QTest::newRow("deselect all, a trashed item")
        << u"deselectAll"_s << true << true << true << true;
    QTest::newRow("back leaves the Trash") << u"goBack"_s << true << false << true << true;
    // Only what the chain behind knows, and only the Trash's commands.
    QTest::newRow("delete immediately, unknown behind")
        << u"deleteImmediately"_s << true << true << false << false;
    QTest::newRow("a command of the folder") << u"copy"_s << true << true << false << false;
}

void TrashCommandsTest::answersWhileTheTrashShows()
{
    QFETCH(QString, action);
    QFETCH(bool, showsTrash);
    QFETCH(bool, selectsTrashed);
    QFETCH(bool, responds);
    QFETCH(bool, enabled);
    QVERIFY(openPane(showsTrash, selectsTrashed));
    TrashCommands commands([this] { return m_pane.get(); }, m_behind);
    QCOMPARE(TrashCommands::contextOf(m_pane.get()),
             showsTrash ? CommandTable::Context::Trash : CommandTable::Context::Folder);
    QCOMPARE(commands.respondsTo(action), responds);
    if (!responds)
        return;
    QAction item;
    item.setObjectName(action);
    item.setEnabled(!enabled);
    commands.validate(item);
    QCOMPARE(item.isEnabled(), enabled);
}

void TrashCommandsTest::actsOnTheTrashedItems()
{
    QVERIFY(openPane(true, false));
    TrashView *trash = m_pane->trashView();
    TrashCommands commands([this] { return m_pane.get(); }, m_behind);
    commands.perform(u"selectAll"_s, {});
    QTRY_VERIFY(!trash->selectedEntries().isEmpty());
    commands.perform(u"deselectAll"_s, {});
    QTRY_VERIFY(trash->selectedEntries().isEmpty());
    commands.perform(u"selectAll"_s, {});
    QTRY_VERIFY(!trash->selectedEntries().isEmpty());
    // Put Back returns the item where it was, undoably.
    commands.perform(u"putBack"_s, {});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->filePath(u"home/old.txt"_s)), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(trash->model().rowCount(), 0, 10000);
    QCOMPARE(m_undo.count(), 1);
    // Back leaves the Trash for the folder it stood in front of; none of it went behind.
    commands.perform(u"goBack"_s, {});
    QVERIFY(!m_pane->showsTrash());
    QCOMPARE(TrashCommands::contextOf(m_pane.get()), CommandTable::Context::Folder);
    QVERIFY(m_performedBehind.isEmpty());
    // Without a pane nothing is answered but Put Back, which does nothing.
    TrashCommands alone([] { return nullptr; }, m_behind);
    QCOMPARE(TrashCommands::contextOf(nullptr), CommandTable::Context::Folder);
    QVERIFY(alone.respondsTo(u"putBack"_s));
    QVERIFY(!alone.respondsTo(u"selectAll"_s));
    alone.perform(u"putBack"_s, {});
}

QTEST_MAIN(TrashCommandsTest)
#include "TrashCommandsTest.moc"
