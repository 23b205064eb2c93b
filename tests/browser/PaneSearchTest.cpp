#include "browser/FileSearch.h"
#include "browser/NeighbourServices.h"
#include "browser/PaneDelegate.h"
#include "browser/PaneViewController.h"
#include "model/Settings.h"
#include "support/PaneLoading.h"
#include "support/RenamingWindow.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "views/FileContentView.h"
#include "views/FileTreeModel.h"
#include "views/ListViewController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

constexpr int timeout = 20000;
// The whole computer the tests search is a folder of their own (the walk's root set to
// it), never the machine's: its walk takes as long as any one folder's.
constexpr int computerWalkTimeout = timeout;

QStringList relativePaths(const QList<FileItem> &items, const QString &root)
{
    QStringList paths;
    for (const FileItem &item : items)
        paths.append(QDir(root).relativeFilePath(item.url().toLocalFile()));
    paths.sort();
    return paths;
}

// Runs a tool as another program would, and whether it succeeded.
bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(timeout) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// How many inotify watches this process holds on the folder at `path`.
int kernelWatchesOn(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    const QString inode = u"ino:"_s + QString::number(quint64(st.st_ino), 16) + u' ';
    int count = 0;
    const QDir fdinfo(u"/proc/self/fdinfo"_s);
    for (const QString &fd : fdinfo.entryList(QDir::Files)) {
        QFile file(fdinfo.filePath(fd));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("inotify wd:") && QString::fromLatin1(line).contains(inode))
                ++count;
        }
    }
    return count;
}

QStringList namesOf(const QList<FileItem> &items)
{
    QStringList names;
    for (const FileItem &item : items)
        names.append(item.name);
    return names;
}

} // namespace

class PaneSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void searchFindsNestedMatches();
    void clearingTheTextReturnsToTheFolder();
    void navigatingEndsTheSearch();
    void hiddenFilesSettingRunsTheSearchAgain();
    void blankTextStartsNoSearch();
    void scopeChosenWithoutTextIsOnlyRecorded();
    void computerScopeStartsWithoutTheFoldersMatches();
    void largeFolderFiltersAsTyped();
    void typingRestartsTheWait();
    void fileSearchListsEachPathOnce();
    void hiddenPathsBelowTheRoot_data();
    void hiddenPathsBelowTheRoot();
    void backgroundDropOnResultsIsRefused();
    void computerScopeIsNamedForLinux();
    void contentOnlyMatchIsListed();
    void resultsStayThroughChangesAndReload();
    void resultsFollowChangesMadeElsewhere();
    void renameByAnotherProgramInEveryScope_data();
    void renameByAnotherProgramInEveryScope();
    void computerScopeFollowsChangesOutsideHome();
    void rewrittenMatchShowsItsNewSize();
    void rowsShownBeforeTheSearchAreReadAgain();
    void recentsSmartView();
    void statusWhileRunningAndOnceFinished();
    void newerResultsChangeRowsWhereTheyStand_data();
    void newerResultsChangeRowsWhereTheyStand();

private:
    std::unique_ptr<PaneViewController> makePane(const QString &path);

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    RenamingWindow m_window;
    int m_domain = 0;
};

void PaneSearchTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void PaneSearchTest::init()
{
    m_settings = std::make_unique<Settings>(u"pane-search-test-%1"_s.arg(++m_domain));
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    for (const QString &path : {u"Report.pdf"_s, u"notes.txt"_s, u"Work/2024/RÉPORT final.txt"_s,
                                u"Work/reports/old.txt"_s, u".hidden/report.txt"_s})
        QVERIFY(writeFile(QDir(m_dir.path()).filePath(path)));
}

void PaneSearchTest::cleanup()
{
    m_shell.reset();
    m_settings.reset();
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    QVERIFY(QDir().mkpath(m_dir.path()));
}

std::unique_ptr<PaneViewController> PaneSearchTest::makePane(const QString &path)
{
    PaneServices services;
    services.settings = m_settings.get();
    services.shell = m_shell.get();
    services.fileOperations = &m_fileOperations;
    services.viewer = &m_viewer;
    auto pane = std::make_unique<PaneViewController>(QUrl::fromLocalFile(QDir::cleanPath(path)),
                                                     ViewMode::List, services);
    pane->setDelegate(&m_window);
    if (!Test::waitForLoad(pane.get(), timeout))
        return nullptr;
    return pane;
}

void PaneSearchTest::searchFindsNestedMatches()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    QCOMPARE(pane->visibleItems().size(), 3);

    pane->setFilterText(u"report"_s);
    // At once: the folder filtered in place, no search yet.
    QVERIFY(!pane->showsSearch());
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"Report.pdf"_s});
    QCOMPARE(pane->search().statusText(), u"1 result"_s);
    QVERIFY(!pane->scopeBar()->isHidden());
    QCOMPARE(pane->scopeBar()->status(), u"1 result"_s);
    QCOMPARE(pane->scopeBar()->title(), u"Search:"_s);
    QCOMPARE(pane->scopeBar()->folderScopeLabel(),
             u"\u201C"_s + QFileInfo(QDir::cleanPath(m_dir.path())).fileName() + u"\u201D"_s);

    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch(), timeout);
    QCOMPARE(pane->search().root().value_or(QUrl()), QUrl::fromLocalFile(QDir::cleanPath(m_dir.path())));
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    // Case and accents ignored; hidden folders left out; folders match too.
    const QStringList expected{u"Report.pdf"_s, u"Work/2024/RÉPORT final.txt"_s, u"Work/reports"_s};
    QCOMPARE(relativePaths(pane->visibleItems(), m_dir.path()), expected);
    QCOMPARE(relativePaths(pane->allItems(), m_dir.path()), expected);
    QCOMPARE(pane->search().statusText(), u"3 results"_s);
    QCOMPARE(pane->scopeBar()->status(), u"3 results"_s);
    QVERIFY(pane->paneStatusText().startsWith(u"3 results"_s));

    // By relevance: the exact name, then beginnings nearer the root first.
    QVERIFY(pane->search().sortsByRelevance());
    QCOMPARE(namesOf(pane->visibleItems()),
             (QStringList{u"Report.pdf"_s, u"reports"_s, u"RÉPORT final.txt"_s}));
    // A chosen order replaces relevance.
    pane->setSort(SortKey::Name, false);
    QVERIFY(!pane->search().sortsByRelevance());
    QList<FileItem> byName = pane->visibleItems();
    sortItems(byName, pane->sortOrder());
    QCOMPARE(namesOf(pane->visibleItems()), namesOf(byName));
    QCOMPARE(namesOf(pane->visibleItems()).first(), u"reports"_s); // folders first
}

void PaneSearchTest::clearingTheTextReturnsToTheFolder()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"old"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"old.txt"_s});
    const int changes = m_window.stateChanges;

    pane->setFilterText(QString());
    QVERIFY(!pane->showsSearch());
    QVERIFY(pane->search().root().value_or(QUrl()).isEmpty());
    QVERIFY(m_window.stateChanges > changes);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), timeout);
    QCOMPARE(namesOf(pane->visibleItems()),
             (QStringList{u"Work"_s, u"notes.txt"_s, u"Report.pdf"_s}));
    QCOMPARE(pane->search().statusText(), QString());
    QVERIFY(pane->scopeBar()->isHidden());
    // A late report of the dropped search changes nothing.
    Test::watchNothingHappens(300);
    QVERIFY(!pane->showsSearch());
    QCOMPARE(pane->visibleItems().size(), 3);
}

void PaneSearchTest::navigatingEndsTheSearch()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"report"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch(), timeout);

    // Going back while searching stays in the folder.
    pane->goBack();
    QVERIFY(!pane->showsSearch());
    QCOMPARE(pane->filterText(), QString());
    QCOMPARE(pane->location(), QUrl::fromLocalFile(QDir::cleanPath(m_dir.path())));
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), timeout);
    QCOMPARE(pane->visibleItems().size(), 3);

    pane->setFilterText(u"report"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch(), timeout);
    const QUrl work = QUrl::fromLocalFile(QDir(m_dir.path()).filePath(u"Work"_s));
    pane->navigateTo(work);
    QVERIFY(!pane->showsSearch());
    QCOMPARE(pane->filterText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), timeout);
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"2024"_s, u"reports"_s}));

    // Leaving while the search waits to start: it never starts.
    pane->setFilterText(u"report"_s);
    pane->goBack();
    QCOMPARE(pane->filterText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), timeout);
    Test::watchNothingHappens(400);
    QVERIFY(!pane->showsSearch());
    QVERIFY(pane->search().root().value_or(QUrl()).isEmpty());
    pane->goForward();
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), timeout);

    // The next search is rooted in the new folder.
    pane->setFilterText(u"report"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(pane->search().root().value_or(QUrl()), work);
    QCOMPARE(relativePaths(pane->visibleItems(), work.toLocalFile()),
             (QStringList{u"2024/RÉPORT final.txt"_s, u"reports"_s}));
}

void PaneSearchTest::hiddenFilesSettingRunsTheSearchAgain()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"report"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(pane->visibleItems().size(), 3);

    // Results, not a listing of the folder, with the hidden match now among them.
    m_settings->setValue(SettingsKey::showHiddenFiles, true);
    QVERIFY(pane->showsSearch());
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished() && pane->visibleItems().size() == 4, timeout);
    QVERIFY(relativePaths(pane->visibleItems(), m_dir.path()).contains(u".hidden/report.txt"_s));
    Test::watchNothingHappens(300);
    QVERIFY(pane->showsSearch());
    QCOMPARE(pane->visibleItems().size(), 4);
}

void PaneSearchTest::blankTextStartsNoSearch()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"  \t"_s);
    Test::watchNothingHappens(400);
    QVERIFY(!pane->showsSearch());
    QCOMPARE(pane->visibleItems().size(), 3);
    QCOMPARE(pane->search().statusText(), u"3 results"_s);
    QVERIFY(!pane->scopeBar()->isHidden());
}

void PaneSearchTest::scopeChosenWithoutTextIsOnlyRecorded()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->scopeBar()->scopeChanged(int(SearchScope::thisComputer));
    QCOMPARE(pane->search().scope(), SearchScope::thisComputer);
    QVERIFY(!pane->showsSearch());
    pane->scopeBar()->scopeChanged(7); // no segment: nothing
    QCOMPARE(pane->search().scope(), SearchScope::thisComputer);
    // The choice survives navigation.
    pane->navigateTo(QUrl::fromLocalFile(QDir(m_dir.path()).filePath(u"Work"_s)));
    QCOMPARE(pane->search().scope(), SearchScope::thisComputer);
    pane->scopeBar()->scopeChanged(int(SearchScope::thisFolder));
    QCOMPARE(pane->search().scope(), SearchScope::thisFolder);
    QVERIFY(!pane->showsSearch());
}

void PaneSearchTest::computerScopeStartsWithoutTheFoldersMatches()
{
    // The walk of the whole computer never enters a hidden folder: the match in the
    // pane's folder, inside one, could only come from the folder's own listing.
    QTemporaryDir home;
    QVERIFY(writeFile(QDir(home.path()).filePath(u"zqx-home.txt"_s)));
    const QString inside = QDir(m_dir.path()).filePath(u".inside"_s);
    QVERIFY(writeFile(QDir(inside).filePath(u"zqx-pane.txt"_s)));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&savedHome] { qputenv("HOME", savedHome); });

    auto pane = makePane(inside);
    QVERIFY(pane);
    pane->search().setComputerRoot(QUrl::fromLocalFile(m_dir.path()));
    pane->scopeBar()->scopeChanged(int(SearchScope::thisComputer));
    pane->setFilterText(u"zqx"_s);
    // Filtered in place while the search waits to start.
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"zqx-pane.txt"_s});
    pane->search().start();
    QTRY_VERIFY_WITH_TIMEOUT(namesOf(pane->allItems()).contains(u"zqx-home.txt"_s), timeout);
    QVERIFY2(!namesOf(pane->allItems()).contains(u"zqx-pane.txt"_s),
             qPrintable(namesOf(pane->allItems()).join(u", "_s)));
    pane->setFilterText(QString()); // ends the walk of the whole computer
    QVERIFY(!pane->showsSearch());
}

void PaneSearchTest::largeFolderFiltersAsTyped()
{
    // More names than are filtered at once on the main thread.
    const QString big = QDir(m_dir.path()).filePath(u"big"_s);
    QVERIFY(QDir().mkpath(big));
    QStringList expected;
    for (int i = 0; i < 6000; ++i) {
        const QString name = (i % 3 == 0 ? u"Caf\u00e9 %1.txt"_s : u"note %1.txt"_s).arg(i);
        QFile file(QDir(big).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (name.contains(u"77"_s))
            expected.append(name);
    }
    expected.sort();
    auto pane = makePane(big);
    QVERIFY(pane);
    QCOMPARE(pane->visibleItems().size(), 6000);
    const auto shownNames = [&pane] {
        QStringList names = namesOf(pane->visibleItems());
        names.sort();
        return names;
    };
    // The first letter's result arrives after the second was typed: only the second's
    // is shown.
    pane->setFilterText(u"7"_s);
    pane->setFilterText(u"77"_s);
    QTRY_COMPARE_WITH_TIMEOUT(shownNames(), expected, timeout);
    Test::watchNothingHappens(100);
    QCOMPARE(shownNames(), expected);
    pane->setFilterText(QString());
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().size(), 6000, timeout);
}

void PaneSearchTest::typingRestartsTheWait()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    const int changes = m_window.stateChanges;
    pane->setFilterText(u"o"_s);
    pane->setFilterText(u"ol"_s);
    pane->setFilterText(u"old"_s);
    QVERIFY(!pane->showsSearch());
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    // One search began (each start tells the window once), for the whole text.
    QCOMPARE(m_window.stateChanges, changes + 1);
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"old.txt"_s});
}

void PaneSearchTest::fileSearchListsEachPathOnce()
{
    // The seed item is found again by the walk; it is listed once.
    auto seed = readFileItem(QUrl::fromLocalFile(QDir(m_dir.path()).filePath(u"Report.pdf"_s)));
    QVERIFY(seed.has_value());
    QList<FileItem> reported;
    bool finished = false;
    FileSearch search(u"report"_s, FileSearch::Scope::inFolder(QUrl::fromLocalFile(m_dir.path())),
                      false, {*seed}, [&](const QList<FileItem> &items, bool done) {
                          reported = items;
                          finished = done;
                      });
    search.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished, timeout);
    QCOMPARE(relativePaths(reported, m_dir.path()),
             (QStringList{u"Report.pdf"_s, u"Work/2024/RÉPORT final.txt"_s, u"Work/reports"_s}));
    QCOMPARE(reported.first().name, u"Report.pdf"_s); // the seed stays first
}

void PaneSearchTest::hiddenPathsBelowTheRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<bool>("hidden");

    const QStringList root{u"/home/u/.config/app"_s};
    QTest::newRow("visible below a hidden root") << u"/home/u/.config/app/a/b"_s << root << false;
    QTest::newRow("hidden component below the root")
        << u"/home/u/.config/app/.cache/b"_s << root << true;
    QTest::newRow("hidden name") << u"/home/u/.config/app/.b"_s << root << true;
    QTest::newRow("outside every root: whole path")
        << u"/opt/.x/y"_s << QStringList{u"/home/u"_s, u"/"_s} << true;
    QTest::newRow("below /") << u"/opt/y"_s << QStringList{u"/"_s} << false;
    QTest::newRow("prefix without a slash is not inside")
        << u"/home/u/.config/application/x"_s << root << true;
}

void PaneSearchTest::hiddenPathsBelowTheRoot()
{
    QFETCH(QString, path);
    QFETCH(QStringList, roots);
    QFETCH(bool, hidden);
    QCOMPARE(isHiddenSearchPath(path, roots), hidden);
}

void PaneSearchTest::backgroundDropOnResultsIsRefused()
{
    QTemporaryDir outside;
    const QString dropped = outside.filePath(u"dropped.txt"_s);
    QVERIFY(writeFile(dropped));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    auto *list = dynamic_cast<ListViewController *>(pane->content());
    QVERIFY(list);
    FileTreeModel *model = list->model();
    // In the folder itself the background takes the drop.
    QVERIFY(model->canDropMimeData(&data, Qt::CopyAction, 0, 0, QModelIndex()));

    pane->setFilterText(u"report"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch() && pane->search().isFinished(), timeout);
    QVERIFY(pane->backgroundDropFolder().isEmpty());
    QVERIFY(!model->canDropMimeData(&data, Qt::CopyAction, 0, 0, QModelIndex()));
    QVERIFY(!model->dropMimeData(&data, Qt::CopyAction, 0, 0, QModelIndex()));
    QVERIFY(!model->dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex()));
    // A folder among the results still takes a drop onto it.
    const FileNode *reports = model->nodeForUrl(
        QUrl::fromLocalFile(QDir(QDir::cleanPath(m_dir.path())).filePath(u"Work/reports"_s)));
    QVERIFY(reports);
    QVERIFY(model->canDropMimeData(&data, Qt::CopyAction, -1, 0, model->indexForNode(reports)));
    Test::watchNothingHappens(200);
    QVERIFY(!QFileInfo::exists(QDir(m_dir.path()).filePath(u"dropped.txt"_s)));
}

void PaneSearchTest::computerScopeIsNamedForLinux()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    QStringList labels;
    for (const QAbstractButton *button : pane->scopeBar()->findChildren<QAbstractButton *>())
        labels.append(button->text());
    QVERIFY2(labels.contains(u"This Computer"_s), qPrintable(labels.join(u", "_s)));
}

void PaneSearchTest::contentOnlyMatchIsListed()
{
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"Work/minutes.txt"_s),
                      "Agreed: the Zebra crossing moves.\n"));
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"zebra"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(relativePaths(pane->visibleItems(), m_dir.path()), QStringList{u"Work/minutes.txt"_s});
    QCOMPARE(pane->scopeBar()->status(), u"1 result"_s);
    QCOMPARE(pane->paneTitle(), u"Searching \u201Czebra\u201D"_s);
}

void PaneSearchTest::resultsStayThroughChangesAndReload()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"report"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    const QStringList results = relativePaths(pane->visibleItems(), m_dir.path());
    QCOMPARE(results.size(), 3);
    // A change in the folder and a reload leave results, not the folder's listing:
    // the new match joins them once gathered again, the others stay.
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"report-new.txt"_s)));
    pane->reload();
    QVERIFY(pane->showsSearch());
    QStringList expected = results + QStringList{u"report-new.txt"_s};
    expected.sort();
    const auto sorted = [this, &pane] {
        QStringList paths = relativePaths(pane->visibleItems(), m_dir.path());
        paths.sort();
        return paths;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sorted(), expected, 60000);
    QVERIFY(pane->showsSearch());
}

// Once gathered, results stay true: a match another program makes appears after the
// next gathering, and one it removes or renames leaves, the rest keeping their rows.
void PaneSearchTest::resultsFollowChangesMadeElsewhere()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"report"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(relativePaths(pane->visibleItems(), m_dir.path()),
             (QStringList{u"Report.pdf"_s, u"Work/2024/RÉPORT final.txt"_s, u"Work/reports"_s}));
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"Work/report-new.txt"_s)));
    QVERIFY(QFile::remove(QDir(m_dir.path()).filePath(u"Report.pdf"_s)));
    // The next gathering comes within its floor (10 s) of the first.
    auto sorted = [this, &pane] {
        QStringList paths = relativePaths(pane->visibleItems(), m_dir.path());
        paths.sort();
        return paths;
    };
    QTRY_COMPARE_WITH_TIMEOUT(
        sorted(),
        (QStringList{u"Work/2024/RÉPORT final.txt"_s, u"Work/report-new.txt"_s, u"Work/reports"_s}),
        60000);
    QVERIFY(pane->showsSearch());
}

void PaneSearchTest::renameByAnotherProgramInEveryScope_data()
{
    QTest::addColumn<bool>("isComputer");
    QTest::newRow("this folder") << false;
    QTest::newRow("this computer") << true;
}

// A match another program renames leaves the results and its new name joins them, in
// either scope. For the whole computer the live query covers only the home folder: a
// match found elsewhere stays through its updates.
void PaneSearchTest::renameByAnotherProgramInEveryScope()
{
    QFETCH(bool, isComputer);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString before = QDir(home.path()).filePath(u"Work/zqx-draft.txt"_s);
    const QString after = QDir(home.path()).filePath(u"Work/zqx-final.txt"_s);
    QVERIFY(writeFile(before));
    QVERIFY(writeFile(QDir(home.path()).filePath(u"zqx-kept.txt"_s)));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&savedHome] { qputenv("HOME", savedHome); });

    // Outside the home folder, as the walk of "/" finds it; in a hidden folder, so that
    // the walk never finds it again and only the first finding holds it.
    const QString outside = QDir(m_dir.path()).filePath(u".elsewhere/zqx-outside.txt"_s);
    QList<FileItem> seed;
    if (isComputer) {
        QVERIFY(writeFile(outside));
        const auto item = readFileItem(QUrl::fromLocalFile(outside));
        QVERIFY(item.has_value());
        seed.append(*item);
    }
    QStringList paths;
    FileSearch search(u"zqx"_s,
                      isComputer ? FileSearch::Scope::computer(QUrl::fromLocalFile(m_dir.path()))
                                 : FileSearch::Scope::inFolder(QUrl::fromLocalFile(home.path())),
                      false, seed, [&paths](const QList<FileItem> &items, bool) {
                          paths.clear();
                          for (const FileItem &item : items)
                              paths.append(item.url().toLocalFile());
                          paths.sort();
                      });
    search.start();
    const int walkWait = isComputer ? computerWalkTimeout : timeout;
    QTRY_VERIFY_WITH_TIMEOUT(paths.contains(before), walkWait);

    QProcess mv;
    mv.start(u"/usr/bin/mv"_s, {u"--"_s, before, after});
    QVERIFY(mv.waitForFinished(timeout));
    QCOMPARE(mv.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(paths.contains(after) && !paths.contains(before), 60000);
    QVERIFY2(paths.contains(QDir(home.path()).filePath(u"zqx-kept.txt"_s)),
             qPrintable(paths.join(u", "_s)));
    if (isComputer)
        QVERIFY2(paths.contains(outside), qPrintable(paths.join(u", "_s)));
    search.cancel();
}

// Outside the home folder only the walk finds matches, once. Their folders are watched
// while the search is open, so what another program renames, deletes or makes there
// shows at once; a change the live query of the home folder reports leaves them be,
// and ending the search ends the watches.
void PaneSearchTest::computerScopeFollowsChangesOutsideHome()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString homeMatch = QDir(home.path()).filePath(u"zqx-home.txt"_s);
    QVERIFY(writeFile(homeMatch));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&savedHome] { qputenv("HOME", savedHome); });

    const QString outside = QDir::cleanPath(QDir(m_dir.path()).filePath(u"Outside"_s));
    const QDir folder(outside);
    for (const QString &name :
         {u"zqx-renamed.txt"_s, u"zqx-deleted.txt"_s, u"zqx-kept.txt"_s, u"plain.txt"_s})
        QVERIFY(writeFile(folder.filePath(name)));
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->search().setComputerRoot(QUrl::fromLocalFile(m_dir.path()));
    pane->scopeBar()->scopeChanged(int(SearchScope::thisComputer));
    pane->setFilterText(u"zqx"_s);
    const auto outsideNames = [&pane, &outside] {
        QStringList names;
        for (const FileItem &item : pane->allItems()) {
            if (QFileInfo(item.url().toLocalFile()).path() == outside)
                names.append(item.name);
        }
        names.sort();
        return names;
    };
    QTRY_COMPARE_WITH_TIMEOUT(
        outsideNames(),
        (QStringList{u"zqx-deleted.txt"_s, u"zqx-kept.txt"_s, u"zqx-renamed.txt"_s}),
        computerWalkTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(namesOf(pane->allItems()).contains(u"zqx-home.txt"_s),
                             computerWalkTimeout);

    QVERIFY(runTool(u"/usr/bin/mv"_s, {u"--"_s, folder.filePath(u"zqx-renamed.txt"_s),
                                       folder.filePath(u"away.txt"_s)}));
    QVERIFY(runTool(u"/usr/bin/rm"_s, {u"--"_s, folder.filePath(u"zqx-deleted.txt"_s)}));
    QVERIFY(runTool(u"/usr/bin/touch"_s, {u"--"_s, folder.filePath(u"zqx-new.txt"_s)}));
    QVERIFY(runTool(u"/usr/bin/mv"_s, {u"--"_s, folder.filePath(u"plain.txt"_s),
                                       folder.filePath(u"zqx-plain.txt"_s)}));
    const QStringList expected{u"zqx-kept.txt"_s, u"zqx-new.txt"_s, u"zqx-plain.txt"_s};
    QTRY_COMPARE_WITH_TIMEOUT(outsideNames(), expected, timeout);
    QVERIFY(pane->showsSearch());

    // The live query reports the home folder's change; the matches outside stay.
    QVERIFY(runTool(u"/usr/bin/mv"_s,
                    {u"--"_s, homeMatch, QDir(home.path()).filePath(u"zqx-home2.txt"_s)}));
    QTRY_VERIFY_WITH_TIMEOUT(namesOf(pane->allItems()).contains(u"zqx-home2.txt"_s)
                                 && !namesOf(pane->allItems()).contains(u"zqx-home.txt"_s),
                             60000);
    QCOMPARE(outsideNames(), expected);

    QVERIFY(kernelWatchesOn(outside) > 0);
    pane->setFilterText(QString());
    QVERIFY(!pane->showsSearch());
    QTRY_COMPARE_WITH_TIMEOUT(kernelWatchesOn(outside), 0, timeout);
}

// A match outside the home folder that another program rewrites shows its new size
// once its folder's watch has read it, even when the rewrite leaves its modification
// date as it was (a rewrite within one tick of the file system's clock does).
void PaneSearchTest::rewrittenMatchShowsItsNewSize()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&savedHome] { qputenv("HOME", savedHome); });

    const QString path = QDir(m_dir.path()).filePath(u"Outside/zqx-size.txt"_s);
    QVERIFY(writeFile(path, QByteArray(10, 'a')));
    const auto seed = readFileItem(QUrl::fromLocalFile(path));
    QVERIFY(seed.has_value());
    QList<FileItem> reported;
    FileSearch search(u"zqx-size"_s, FileSearch::Scope::computer(QUrl::fromLocalFile(m_dir.path())),
                      false, {*seed},
                      [&reported](const QList<FileItem> &items, bool) { reported = items; });
    const auto sizeShown = [&reported, &path]() -> qint64 {
        for (const FileItem &item : std::as_const(reported)) {
            if (item.url().toLocalFile() == path)
                return item.size.value_or(-1);
        }
        return -2;
    };
    search.start();
    // Once the walk is done nothing but a change reports again.
    QTRY_VERIFY_WITH_TIMEOUT(search.isComplete(), computerWalkTimeout);
    QCOMPARE(sizeShown(), qint64(10));

    // Truncated and written again to another size, then dated back before it is closed:
    // every event the folder's watch acts on comes after the date is set back.
    struct stat before;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const QByteArray contents(3000, 'b');
    const bool isWritten = ::write(fd, contents.constData(), size_t(contents.size()))
                           == ssize_t(contents.size());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const bool isDated = ::futimens(fd, times) == 0;
    ::close(fd);
    QVERIFY(isWritten);
    QVERIFY(isDated);
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    QTRY_COMPARE_WITH_TIMEOUT(sizeShown(), qint64(contents.size()), timeout);
    search.cancel();
}

// The rows a search of the folder starts from are those the pane showed, read before
// the search: one another program removed meanwhile leaves once the search has looked,
// and one it rewrote shows as it is now.
void PaneSearchTest::rowsShownBeforeTheSearchAreReadAgain()
{
    const QString gone = QDir(m_dir.path()).filePath(u"zqx-gone.txt"_s);
    const QString grown = QDir(m_dir.path()).filePath(u"zqx-grown.txt"_s);
    QVERIFY(writeFile(gone));
    QVERIFY(writeFile(grown));
    QList<FileItem> seed;
    for (const QString &path : {gone, grown}) {
        const auto item = readFileItem(QUrl::fromLocalFile(path));
        QVERIFY(item.has_value());
        seed.append(*item);
    }
    QVERIFY(QFile::remove(gone));
    QVERIFY(writeFile(grown, QByteArray(7, 'x')));
    QList<FileItem> reported;
    bool complete = false;
    FileSearch search(u"zqx"_s, FileSearch::Scope::inFolder(QUrl::fromLocalFile(m_dir.path())),
                      false, seed, [&](const QList<FileItem> &items, bool finished) {
                          reported = items;
                          complete = finished;
                      });
    search.start();
    QTRY_VERIFY_WITH_TIMEOUT(complete, timeout);
    QCOMPARE(namesOf(reported), QStringList{u"zqx-grown.txt"_s});
    QCOMPARE(reported.first().size, std::optional<qint64>(7));
    search.cancel();
}

void PaneSearchTest::recentsSmartView()
{
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QString used = QDir(m_dir.path()).filePath(u"notes.txt"_s);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    QVERIFY(
        writeFile(dataHome.filePath(u"recently-used.xbel"_s),
                  u"<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">"
                  "<bookmark href=\"%1\" added=\"%2\" modified=\"%2\" visited=\"%2\"/>"
                  "</xbel>\n"_s.arg(QString::fromLatin1(QUrl::fromLocalFile(used).toEncoded()), now)
                      .toUtf8()));
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    m_window.stateChanges = 0;
    pane->runSmartQuery(u"Recents"_s, MetadataPredicate::recents(), true);
    QVERIFY(pane->showsSearch());
    QVERIFY(m_window.stateChanges > 0);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"notes.txt"_s});
    QCOMPARE(pane->paneTitle(), u"Recents"_s);
    QCOMPARE(pane->scopeBar()->title(), u"Recents"_s);
    QVERIFY(!pane->scopeBar()->scopesVisible());
    QCOMPARE(pane->scopeBar()->status(), u"1 result"_s);

    // Typing ends the smart view and searches the pane's folder.
    pane->setFilterText(u"report"_s);
    QVERIFY(!pane->search().smartTitle());
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(pane->search().root().value_or(QUrl()), QUrl::fromLocalFile(QDir::cleanPath(m_dir.path())));
    QVERIFY(pane->scopeBar()->scopesVisible());
    QCOMPARE(pane->scopeBar()->title(), u"Search:"_s);
    qunsetenv("XDG_DATA_HOME");
}

void PaneSearchTest::statusWhileRunningAndOnceFinished()
{
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setFilterText(u"zzzz"_s);
    pane->search().start(); // no report can have arrived yet: the work runs elsewhere
    QVERIFY(pane->showsSearch());
    QCOMPARE(pane->scopeBar()->status(), u"Searching\u2026 0 found"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), timeout);
    QCOMPARE(pane->scopeBar()->status(), u"0 results"_s);
}

void PaneSearchTest::newerResultsChangeRowsWhereTheyStand_data()
{
    QTest::addColumn<ViewMode>("mode");
    QTest::addColumn<bool>("isSmart");
    for (const auto &[name, mode] :
         {std::pair{"list", ViewMode::List}, std::pair{"icons", ViewMode::Icons},
          std::pair{"columns", ViewMode::Columns}, std::pair{"gallery", ViewMode::Gallery}}) {
        QTest::addRow("%s, typed search", name) << mode << false;
        QTest::addRow("%s, recents", name) << mode << true;
    }
}

// Results that grow while a search runs (files made in a folder of its results, or more
// recently used files) reach every view as rows inserted between the rows shown: the
// view's rows are never shown anew, and the selection and the current item stay on their
// file.
void PaneSearchTest::newerResultsChangeRowsWhereTheyStand()
{
    QFETCH(ViewMode, mode);
    QFETCH(bool, isSmart);
    QTemporaryDir dataHome;
    const QDir found(QDir(m_dir.path()).filePath(u"Found"_s));
    const auto pathOf = [&found](QChar letter) {
        return found.filePath(u"zqx-%1.txt"_s.arg(letter));
    };
    const auto useFiles = [&dataHome, &pathOf](const QString &letters) {
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        QString bookmarks;
        for (const QChar letter : letters)
            bookmarks +=
                u"<bookmark href=\"%1\" added=\"%2\" modified=\"%2\" visited=\"%2\"/>"_s.arg(
                    QString::fromLatin1(QUrl::fromLocalFile(pathOf(letter)).toEncoded()), now);
        return writeFile(
            dataHome.filePath(u"recently-used.xbel"_s),
            (u"<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">"_s + bookmarks + u"</xbel>\n"_s)
                .toUtf8());
    };
    for (const QChar letter : u"bdf"_s)
        QVERIFY(writeFile(pathOf(letter)));
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const auto restoreDataHome =
        qScopeGuard([&savedDataHome] { qputenv("XDG_DATA_HOME", savedDataHome); });
    QVERIFY(useFiles(u"bdf"_s));
    auto pane = makePane(m_dir.path());
    QVERIFY(pane);
    pane->setViewMode(mode);
    QVERIFY(Test::waitForLoad(pane.get(), timeout));
    pane->resize(800, 500);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    if (isSmart)
        pane->runSmartQuery(u"Recents"_s, MetadataPredicate::recents(), true);
    else
        pane->setFilterText(u"zqx"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pane->showsSearch() && pane->search().isFinished(), timeout);
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()),
                              (QStringList{u"zqx-b.txt"_s, u"zqx-d.txt"_s, u"zqx-f.txt"_s}),
                              timeout);
    // The column view shows rows anew in a list of its own: the list must live on too.
    const QPointer<QAbstractItemView> view =
        qobject_cast<QAbstractItemView *>(pane->content()->focusView());
    QVERIFY(view != nullptr);
    const auto viewRows = [view] {
        QStringList names;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
        return names;
    };
    // The user clicks the result.
    const QModelIndex clicked =
        view->model()->index(int(viewRows().indexOf(u"zqx-d.txt"_s)), 0, view->rootIndex());
    QVERIFY(clicked.isValid());
    view->scrollTo(clicked);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(clicked).center());
    const auto currentName = [view] {
        return view->currentIndex().siblingAtColumn(0).data().toString();
    };
    QCOMPARE(viewRows(), namesOf(pane->visibleItems()));
    QCOMPARE(namesOf(pane->content()->selectedItems()), QStringList{u"zqx-d.txt"_s});
    QCOMPARE(currentName(), u"zqx-d.txt"_s);
    QSignalSpy resets(view->model(), &QAbstractItemModel::modelAboutToBeReset);

    // New results come before, between and after the rows shown.
    for (const QChar letter : u"aceg"_s)
        QVERIFY(writeFile(pathOf(letter)));
    if (isSmart)
        QVERIFY(useFiles(u"abcdefg"_s));
    const QStringList grown{u"zqx-a.txt"_s, u"zqx-b.txt"_s, u"zqx-c.txt"_s, u"zqx-d.txt"_s,
                            u"zqx-e.txt"_s, u"zqx-f.txt"_s, u"zqx-g.txt"_s};
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()), grown, 60000);
    QVERIFY(view != nullptr);
    QCOMPARE(viewRows(), grown);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(namesOf(pane->content()->selectedItems()), QStringList{u"zqx-d.txt"_s});
    QCOMPARE(currentName(), u"zqx-d.txt"_s);
    QVERIFY(pane->showsSearch());
}

QTEST_MAIN(PaneSearchTest)
#include "PaneSearchTest.moc"
