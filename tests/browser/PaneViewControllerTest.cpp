#include "browser/PaneViewController.h"

#include "browser/NeighbourServices.h"
#include "browser/PaneDelegate.h"
#include "browser/PaneFooterView.h"
#include "model/FolderArrangement.h"
#include "model/FolderModel.h"
#include "model/Settings.h"
#include "platform/IoExecutor.h"
#include "support/GatedFuseMount.h"
#include "support/LaneStall.h"
#include "support/OpenWatch.h"
#include "support/RenamingWindow.h"
#include "support/ScopedEnvironment.h"
#include "support/SystemMimeData.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "views/ColumnViewController.h"
#include "views/FileContentView.h"
#include "views/FileOutlineView.h"
#include "views/FileTreeModel.h"
#include "views/ListColumn.h"
#include "views/ListViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

QStringList namesOf(const QList<FileItem> &items)
{
    QStringList names;
    for (const FileItem &item : items)
        names.append(item.name);
    return names;
}

QUrl urlOf(const QTemporaryDir &dir, const QString &name = QString())
{
    return QUrl::fromLocalFile(name.isEmpty() ? QDir::cleanPath(dir.path()) : dir.filePath(name));
}

void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    struct utimbuf times
    {
        secondsSinceEpoch, secondsSinceEpoch
    };
    ::utime(QFile::encodeName(path).constData(), &times);
}

// The row the pane shows for `name`, or an empty item.
FileItem shownItemNamed(const PaneViewController &pane, const QString &name)
{
    const QList<FileItem> &items = pane.visibleItems();
    const auto found = std::find_if(items.cbegin(), items.cend(),
                                    [&name](const FileItem &item) { return item.name == name; });
    return found != items.cend() ? *found : FileItem();
}

// The text the list shows in the Kind column of the row named `name`; empty when no row
// has that name.
QString shownKind(const PaneViewController &pane, const QString &name)
{
    const auto *view = pane.findChild<QAbstractItemView *>();
    if (view == nullptr || view->model() == nullptr)
        return QString();
    const QAbstractItemModel &model = *view->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, int(ListColumn::Name)).data().toString() == name)
            return model.index(row, int(ListColumn::Kind)).data().toString();
    }
    return QString();
}

} // namespace

class PaneViewControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void navigationAndHistory();
    void enclosingFolderAtRootDoesNothing();
    void watcherReloadKeepsSelection();
    void waitedSelectionEndsWhenTheUserChoosesAnother();
    void staleLoadIsDropped();
    void failedListingShowsError();
    void filterAndStatusText();
    void largeSelectionStatusText();
    void hiddenFilesFollowSetting();
    void sortByEachKey_data();
    void sortByEachKey();
    void headerClickSorts();
    void backgroundResortKeepsListAndSelection_data();
    void backgroundResortKeepsListAndSelection();
    void longListResortKeepsOrderSelectionAndCurrent_data();
    void longListResortKeepsOrderSelectionAndCurrent();
    void secondQuickResortWins_data();
    void secondQuickResortWins();
    void aResortLandsWithTheChangesThatCameMeanwhile();
    void expandedFolderKeptAcrossReload();
    void selectionFollowsOutlineOrder();
    void largeSubFolderLoadsInBackground();
    void inPlaceRenameCommitsThroughHost();
    void returnInTheNameEditorNeverOpens_data();
    void returnInTheNameEditorNeverOpens();
    void renameToTakenNameKeepsBoth();
    void footerRowsFollowSettings();
    void sliderImagesInSecondaryColour();
    void iconSizeIsClamped();
    void watcherUpdatesNamedEntriesOnly();
    void watchUnderAFilterChangesRowsWhereTheyStand_data();
    void watchUnderAFilterChangesRowsWhereTheyStand();
    void panesOnOneFolderShareItsModel();
    void panesInTheirOwnOrdersShareOneListing_data();
    void panesInTheirOwnOrdersShareOneListing();
    void panesInOneOrderAndFilterShareOneArrangement();
    void columnSharesTheModelOfItsFolder();
    void openSubfolderInTwoPanesSharesOneArrangement();
    void stalledListingLeavesBackWorking();
    void missingSavedFolderGivesWay_data();
    void missingSavedFolderGivesWay();
    void placeholderInPlaceOfRows_data();
    void placeholderInPlaceOfRows();
    void unreadableFolderSaysSo();
    void openFailuresAreShown_data();
    void openFailuresAreShown();
    void linksAreResolvedOffTheMainThread();
    void shownRowsTakeTheirContentsKinds();
    void kindsReadSortAgainBesideAnotherOrder_data();
    void kindsReadSortAgainBesideAnotherOrder();
    void slowMountReadsOnlyTheSelected();
    void shownRowsShowTheKindTheirContentGives_data();
    void shownRowsShowTheKindTheirContentGives();
    void aShownRowIsDecidedAgainWhenItsFileChanges();

private:
    std::unique_ptr<PaneViewController> makePane(const QUrl &url);
    static bool waitForLoad(PaneViewController &pane);
    static QSet<QString> selectedNames(const PaneViewController &pane);
    // A folder of more items than are moved where they stand on a re-sort, of mixed
    // kinds, sizes and dates; made once for the tests that read it.
    const QTemporaryDir &longFolder();
    static QString currentName(const PaneViewController &pane);

    std::unique_ptr<QTemporaryDir> m_longFolder;

    QTemporaryDir m_config;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    int m_domain = 0;
};

void PaneViewControllerTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void PaneViewControllerTest::init()
{
    m_settings = std::make_unique<Settings>(u"pane-test-%1"_s.arg(++m_domain));
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
}

void PaneViewControllerTest::cleanup()
{
    m_shell.reset();
    m_settings.reset();
}

std::unique_ptr<PaneViewController> PaneViewControllerTest::makePane(const QUrl &url)
{
    PaneServices services;
    services.settings = m_settings.get();
    services.shell = m_shell.get();
    services.fileOperations = &m_fileOperations;
    services.viewer = &m_viewer;
    auto pane = std::make_unique<PaneViewController>(url, ViewMode::List, services);
    pane->resize(800, 500);
    return pane;
}

bool PaneViewControllerTest::waitForLoad(PaneViewController &pane)
{
    QSignalSpy loaded(&pane, &PaneViewController::folderLoaded);
    // Also until the folder's watch holds: a listing read before it is done again.
    return loaded.wait(10000) && QTest::qWaitFor([&pane] { return !pane.isLoading(); }, 10000);
}

QSet<QString> PaneViewControllerTest::selectedNames(const PaneViewController &pane)
{
    QSet<QString> names;
    for (const FileItem &item : pane.content()->selectedItems())
        names.insert(item.name);
    return names;
}

void PaneViewControllerTest::navigationAndHistory()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"sub/inner.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"top.txt"_s)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"sub"_s, u"top.txt"_s}));

    // Back and Forward with nothing in history do nothing.
    pane->goBack();
    pane->goForward();
    QVERIFY(!pane->isLoading());
    QCOMPARE(pane->location(), urlOf(dir));

    pane->navigateTo(urlOf(dir, u"sub"_s));
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"inner.txt"_s});
    QCOMPARE(pane->backStack(), QList<QUrl>{urlOf(dir)});
    QCOMPARE(pane->footer()->path(), urlOf(dir, u"sub"_s));

    // Navigating to the folder already shown selects and adds no history.
    pane->navigateTo(urlOf(dir, u"sub/"_s), {urlOf(dir, u"sub/inner.txt"_s)});
    QVERIFY(!pane->isLoading());
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"inner.txt"_s});
    QCOMPARE(pane->backStack().size(), 1);

    pane->goBack();
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(pane->location(), urlOf(dir));
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"sub"_s}); // the folder just left
    QCOMPARE(pane->forwardStack(), QList<QUrl>{urlOf(dir, u"sub"_s)});

    pane->goForward();
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(pane->location(), urlOf(dir, u"sub"_s));
    QVERIFY(selectedNames(*pane).isEmpty());
    QVERIFY(pane->forwardStack().isEmpty());

    pane->goToEnclosingFolder();
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(pane->location(), urlOf(dir));
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"sub"_s});
    QCOMPARE(pane->backStack().last(), urlOf(dir, u"sub"_s));

    // Opening a folder item goes into it.
    const FileItem sub = pane->visibleItems().first();
    pane->openItems({sub});
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(pane->location(), urlOf(dir, u"sub"_s));
    QCOMPARE(m_settings->stringListValue(u"recentFolders"_s).first(), dir.filePath(u"sub"_s));
}

void PaneViewControllerTest::enclosingFolderAtRootDoesNothing()
{
    auto pane = makePane(QUrl::fromLocalFile(u"/"_s));
    QVERIFY(waitForLoad(*pane));
    pane->goToEnclosingFolder();
    QVERIFY(!pane->isLoading());
    QCOMPARE(pane->location(), QUrl::fromLocalFile(u"/"_s));
    QVERIFY(pane->backStack().isEmpty());
}

void PaneViewControllerTest::watcherReloadKeepsSelection()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    pane->selectURLs({urlOf(dir, u"b.txt"_s)});
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"b.txt"_s});

    // A new file written by someone else: the watcher updates the pane.
    QVERIFY(writeFile(dir.filePath(u"c.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()),
                              (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}), 10000);
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"b.txt"_s});

    // A selection asked for before the item exists is applied when it is listed.
    pane->selectURLs({urlOf(dir, u"d.txt"_s)});
    QVERIFY(writeFile(dir.filePath(u"d.txt"_s)));
    // The update keeps what was selected and adds what was asked for.
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(*pane), (QSet<QString>{u"b.txt"_s, u"d.txt"_s}), 10000);
}

// An item asked to be selected before it exists is waited for, but not past the user's
// own choice of another row: the item coming later leaves that choice alone.
void PaneViewControllerTest::waitedSelectionEndsWhenTheUserChoosesAnother()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    auto *view = qobject_cast<QAbstractItemView *>(pane->content()->focusView());
    QVERIFY(view);
    pane->selectURLs({urlOf(dir, u"later.txt"_s)});
    QVERIFY(selectedNames(*pane).isEmpty());
    const QModelIndex second = view->model()->index(1, 0);
    QCOMPARE(second.data().toString(), u"b.txt"_s);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"b.txt"_s});
    QVERIFY(writeFile(dir.filePath(u"later.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()),
                              (QStringList{u"a.txt"_s, u"b.txt"_s, u"later.txt"_s}), 10000);
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"b.txt"_s});
}

void PaneViewControllerTest::staleLoadIsDropped()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"one/first.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"two/second.txt"_s)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));

    QSignalSpy loaded(pane.get(), &PaneViewController::folderLoaded);
    pane->navigateTo(urlOf(dir, u"one"_s));
    pane->navigateTo(urlOf(dir, u"two"_s)); // before the first listing is back
    QVERIFY(loaded.wait(10000));
    Test::watchNothingHappens(200); // the superseded listing would arrive, were it not dropped
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().first().toUrl(), urlOf(dir, u"two"_s));
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"second.txt"_s});
    QCOMPARE(pane->backStack(), (QList<QUrl>{urlOf(dir), urlOf(dir, u"one"_s)}));
}

void PaneViewControllerTest::failedListingShowsError()
{
    QTemporaryDir dir;
    auto pane = makePane(urlOf(dir, u"missing"_s));
    QVERIFY(waitForLoad(*pane));
    QVERIFY(pane->visibleItems().isEmpty());
    QVERIFY2(pane->footer()->statusText().contains(u"doesn’t exist"_s),
             qPrintable(pane->footer()->statusText()));
}

// A selection of thousands is added up in the background: the count shows at once, the
// bytes follow, and a changed selection is never shown with the bytes of the one before.
void PaneViewControllerTest::largeSelectionStatusText()
{
    QTemporaryDir dir;
    for (int i = 0; i < 2100; ++i)
        QVERIFY(writeFile(dir.filePath(u"f%1"_s.arg(i, 4, 10, QChar(u'0'))), "xyz"));
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    pane->content()->selectAllItems();
    QVERIFY2(pane->paneStatusText().startsWith(u"2,101 of 2,101 items selected"_s),
             qPrintable(pane->paneStatusText()));
    QTRY_COMPARE_WITH_TIMEOUT(pane->footer()->statusText().section(u", "_s, 0, 1),
                              u"2,101 of 2,101 items selected, 6 KB"_s, 10000);

    pane->selectURLs({urlOf(dir, u"f0001"_s), urlOf(dir, u"f0002"_s)});
    QVERIFY2(pane->paneStatusText().startsWith(u"2 of 2,101 items selected, 6 bytes"_s),
             qPrintable(pane->paneStatusText()));
}

void PaneViewControllerTest::filterAndStatusText()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"Café.txt"_s), "12345"));
    QVERIFY(writeFile(dir.filePath(u"CAFETERIA"_s), "1234567"));
    QVERIFY(writeFile(dir.filePath(u"other.txt"_s)));
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    QVERIFY(pane->paneStatusText().startsWith(u"4 items"_s));

    pane->setFilterText(u"cafe"_s);
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"Café.txt"_s, u"CAFETERIA"_s}));
    QVERIFY2(pane->paneStatusText().startsWith(u"2 items, filtered"_s),
             qPrintable(pane->paneStatusText()));

    pane->selectURLs({urlOf(dir, u"Café.txt"_s), urlOf(dir, u"CAFETERIA"_s)});
    QVERIFY2(pane->paneStatusText().startsWith(u"2 of 2 items selected, 12 bytes, filtered"_s),
             qPrintable(pane->paneStatusText()));
    QCOMPARE(pane->footer()->statusText(), pane->paneStatusText());

    // Blanks filter nothing, yet the line says "filtered".
    pane->setFilterText(u" \t "_s);
    QCOMPARE(pane->visibleItems().size(), 4);
    QVERIFY(pane->paneStatusText().contains(u"filtered"_s));

    pane->setFilterText(u"other"_s);
    pane->selectURLs({});
    QVERIFY(pane->paneStatusText().startsWith(u"1 item, filtered"_s));

    // A folder without a known size adds nothing.
    pane->setFilterText(QString());
    pane->selectURLs({urlOf(dir, u"folder"_s)});
    QVERIFY2(pane->paneStatusText().startsWith(u"1 of 4 items selected"_s)
                 && !pane->paneStatusText().contains(u"bytes"_s),
             qPrintable(pane->paneStatusText()));

    // The free space arrives from the background and joins the line.
    QTRY_VERIFY_WITH_TIMEOUT(pane->footer()->statusText().contains(u"available"_s), 10000);

    // Navigating clears the filter.
    pane->setFilterText(u"cafe"_s);
    pane->navigateTo(urlOf(dir, u"folder"_s));
    QVERIFY(pane->filterText().isEmpty());
}

void PaneViewControllerTest::hiddenFilesFollowSetting()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"shown.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u".dot"_s)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"shown.txt"_s});

    QSignalSpy loaded(pane.get(), &PaneViewController::folderLoaded);
    m_settings->setShowHiddenFiles(true);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u".dot"_s, u"shown.txt"_s}));

    m_settings->setShowHiddenFiles(false);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"shown.txt"_s});

    // Folders-first re-sorts without a reload.
    QVERIFY(QDir(dir.path()).mkdir(u"zfolder"_s));
    // The watcher's update.
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()),
                              (QStringList{u"zfolder"_s, u"shown.txt"_s}), 10000);
    m_settings->setFoldersFirst(false);
    QVERIFY(!pane->isLoading());
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"shown.txt"_s, u"zfolder"_s}));
}

void PaneViewControllerTest::sortByEachKey_data()
{
    QTest::addColumn<SortKey>("key");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name") << SortKey::Name << true
                          << QStringList{u"zeta"_s, u"a.txt"_s, u"b.json"_s, u"c.png"_s};
    QTest::newRow("name descending")
        << SortKey::Name << false << QStringList{u"zeta"_s, u"c.png"_s, u"b.json"_s, u"a.txt"_s};
    QTest::newRow("modified") << SortKey::Modified << true
                              << QStringList{u"zeta"_s, u"a.txt"_s, u"c.png"_s, u"b.json"_s};
    QTest::newRow("size") << SortKey::Size << true
                          << QStringList{u"zeta"_s, u"b.json"_s, u"c.png"_s, u"a.txt"_s};
    QTest::newRow("size descending")
        << SortKey::Size << false << QStringList{u"zeta"_s, u"a.txt"_s, u"c.png"_s, u"b.json"_s};
    // "JSON document" < "plain text document" < "PNG image"
    QTest::newRow("kind") << SortKey::Kind << true
                          << QStringList{u"zeta"_s, u"b.json"_s, u"a.txt"_s, u"c.png"_s};
}

void PaneViewControllerTest::sortByEachKey()
{
    QFETCH(SortKey, key);
    QFETCH(bool, ascending);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s), QByteArray(300, 'a')));
    QVERIFY(writeFile(dir.filePath(u"b.json"_s), QByteArray(100, 'b')));
    QVERIFY(writeFile(dir.filePath(u"c.png"_s), QByteArray(200, 'c')));
    QVERIFY(QDir(dir.path()).mkdir(u"zeta"_s));
    setModified(dir.filePath(u"a.txt"_s), 1'000'000'000);
    setModified(dir.filePath(u"c.png"_s), 1'100'000'000);
    setModified(dir.filePath(u"b.json"_s), 1'200'000'000);
    setModified(dir.filePath(u"zeta"_s), 1'300'000'000);
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));

    pane->setSort(key, ascending);
    QCOMPARE(namesOf(pane->visibleItems()), expected);
    // The header's indicator follows the pane.
    auto *list = dynamic_cast<ListViewController *>(pane->content());
    QVERIFY(list != nullptr);
    QCOMPARE(list->outlineView()->header()->sortIndicatorSection(), int(listColumnForSortKey(key)));
}

void PaneViewControllerTest::headerClickSorts()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"big"_s), QByteArray(500, 'x')));
    QVERIFY(writeFile(dir.filePath(u"small"_s), QByteArray(5, 'x')));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"big"_s, u"small"_s}));

    auto *list = dynamic_cast<ListViewController *>(pane->content());
    QHeaderView *header = list->outlineView()->header();
    const int size = int(ListColumn::Size);
    const QPoint centre(header->sectionViewportPosition(size) + header->sectionSize(size) / 2,
                        header->height() / 2);

    // First click on Size: largest first.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(pane->sortOrder().key, SortKey::Size);
    QCOMPARE(pane->sortOrder().ascending, false);
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"big"_s, u"small"_s}));

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(pane->sortOrder().ascending, true);
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"small"_s, u"big"_s}));
    QVERIFY(pane->sortOrder().foldersFirst);
}

void PaneViewControllerTest::backgroundResortKeepsListAndSelection_data()
{
    QTest::addColumn<ViewMode>("mode");
    // The column view shows the list anew, keeping one selected item.
    QTest::addColumn<bool>("keepsSelection");
    QTest::newRow("list") << ViewMode::List << true;
    QTest::newRow("icons") << ViewMode::Icons << true;
    QTest::newRow("gallery") << ViewMode::Gallery << true;
    QTest::newRow("columns") << ViewMode::Columns << false;
}

void PaneViewControllerTest::backgroundResortKeepsListAndSelection()
{
    QFETCH(ViewMode, mode);
    QFETCH(bool, keepsSelection);
    // More items than are sorted on the main thread, with many equal sizes.
    QTemporaryDir dir;
    const int count = 10'050;
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(dir.filePath(u"f%1"_s.arg(i)), QByteArray(i % 13, 'x')));
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    auto pane = makePane(urlOf(dir));
    pane->setViewMode(mode);
    QVERIFY(waitForLoad(*pane));
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 10000);
    QCOMPARE(pane->visibleItems().size(), count + 1);
    const QSet<QUrl> chosen{urlOf(dir, u"f7"_s), urlOf(dir, u"f4000"_s)};
    pane->selectURLs(chosen);
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(*pane), (QSet<QString>{u"f7"_s, u"f4000"_s}), 10000);
    pane->setSort(SortKey::Size, false);
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 10000);
    QList<FileItem> expected = pane->visibleItems();
    std::stable_sort(expected.begin(), expected.end(), [&](const FileItem &a, const FileItem &b) {
        return sortsBefore(a, b, pane->sortOrder());
    });
    QCOMPARE(namesOf(pane->visibleItems()), namesOf(expected));
    // The list in its new order, made on a worker, is shown as it is, not copied.
    QCOMPARE(pane->allItems().constData(), pane->visibleItems().constData());
    if (keepsSelection)
        QCOMPARE(selectedNames(*pane), (QSet<QString>{u"f7"_s, u"f4000"_s}));
}

const QTemporaryDir &PaneViewControllerTest::longFolder()
{
    if (m_longFolder)
        return *m_longFolder;
    m_longFolder = std::make_unique<QTemporaryDir>();
    const QStringList extensions{u".txt"_s, u".png"_s, u".json"_s, QString()};
    for (int i = 0; i < 20'100; ++i) {
        // Numbers out of step with the sizes and dates, so every key gives another order.
        const QString path = m_longFolder->filePath(
            u"n%1%2"_s.arg((i * 7919) % 30'000).arg(extensions[i % extensions.size()]));
        if (!writeFile(path, QByteArray(i % 17, 'x')))
            qFatal("cannot write the long folder's files");
        if (i % 3 == 0)
            setModified(path, 1'000'000'000 + (i * 104'729) % 500'000);
    }
    for (const QString &folder : {u"sub10"_s, u"sub9"_s, u"Sub"_s})
        QDir(m_longFolder->path()).mkdir(folder);
    return *m_longFolder;
}

QString PaneViewControllerTest::currentName(const PaneViewController &pane)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(pane.content()->focusView());
    return view != nullptr ? view->currentIndex().siblingAtColumn(0).data().toString() : QString();
}

void PaneViewControllerTest::longListResortKeepsOrderSelectionAndCurrent_data()
{
    QTest::addColumn<ViewMode>("mode");
    QTest::addColumn<SortKey>("key");
    QTest::addColumn<bool>("ascending");
    const std::pair<const char *, ViewMode> modes[] = {
        {"list", ViewMode::List}, {"icons", ViewMode::Icons}, {"columns", ViewMode::Columns}};
    const std::tuple<const char *, SortKey, bool> orders[] = {{"size down", SortKey::Size, false},
                                                              {"name down", SortKey::Name, false},
                                                              {"kind", SortKey::Kind, true},
                                                              {"date", SortKey::Modified, true}};
    for (const auto &[modeName, mode] : modes) {
        for (const auto &[orderName, key, ascending] : orders)
            QTest::addRow("%s, %s", modeName, orderName) << mode << key << ascending;
    }
}

// A list too long to move where it stands comes back from the worker in its new order:
// the same order a short list gets, with the selection and the current item on the
// same items.
void PaneViewControllerTest::longListResortKeepsOrderSelectionAndCurrent()
{
    QFETCH(ViewMode, mode);
    QFETCH(SortKey, key);
    QFETCH(bool, ascending);
    const QTemporaryDir &dir = longFolder();
    auto pane = makePane(urlOf(dir));
    pane->setViewMode(mode);
    QVERIFY(waitForLoad(*pane));
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 60000);
    const QSet<QString> chosen{u"n7919.png"_s, u"n0.txt"_s, u"n15838.json"_s};
    QSet<QUrl> urls;
    for (const QString &name : chosen)
        urls.insert(urlOf(dir, name));
    pane->selectURLs(urls);
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(*pane), chosen, 60000);
    const QString current = currentName(*pane);
    QVERIFY(chosen.contains(current));

    pane->setSort(key, ascending);
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 60000);
    QList<FileItem> expected = pane->visibleItems();
    std::stable_sort(expected.begin(), expected.end(), [&](const FileItem &a, const FileItem &b) {
        return sortsBefore(a, b, pane->sortOrder());
    });
    QCOMPARE(namesOf(pane->visibleItems()), namesOf(expected));
    QCOMPARE(pane->allItems().constData(), pane->visibleItems().constData());
    QCOMPARE(selectedNames(*pane), chosen);
    QCOMPARE(currentName(*pane), current);
    // Every row selected stays every row selected.
    pane->content()->selectAllItems();
    QCOMPARE(pane->content()->selectedItems().size(), pane->visibleItems().size());
    pane->setSort(SortKey::Name, true);
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 60000);
    QCOMPARE(pane->content()->selectedItems().size(), pane->visibleItems().size());
}

void PaneViewControllerTest::secondQuickResortWins_data()
{
    QTest::addColumn<ViewMode>("mode");
    QTest::newRow("list") << ViewMode::List;
    QTest::newRow("icons") << ViewMode::Icons;
    QTest::newRow("columns") << ViewMode::Columns;
}

// Two sorts asked for one after the other, before the first is done: the list ends in
// the second order, and the first, coming back later, is dropped.
void PaneViewControllerTest::secondQuickResortWins()
{
    QFETCH(ViewMode, mode);
    const QTemporaryDir &dir = longFolder();
    auto pane = makePane(urlOf(dir));
    pane->setViewMode(mode);
    QVERIFY(waitForLoad(*pane));
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 60000);

    {
        // Both sorts are under way at once: neither starts before the second is asked.
        LaneStall stall(IoExecutor::Lane::Listing);
        stall.arm();
        pane->setSort(SortKey::Size, true);
        pane->setSort(SortKey::Modified, false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 60000);
    // Long enough for a first sort not dropped to land over the second.
    watchNothingHappens(300);
    QVERIFY(pane->isSorted());
    QCOMPARE(pane->sortOrder().key, SortKey::Modified);
    QList<FileItem> expected = pane->visibleItems();
    std::stable_sort(expected.begin(), expected.end(), [&](const FileItem &a, const FileItem &b) {
        return sortsBefore(a, b, pane->sortOrder());
    });
    QCOMPARE(namesOf(pane->visibleItems()), namesOf(expected));
}

// A folder of more items than are sorted on the main thread is put in a new order by a
// click on the header; while the sort runs, a file is made, another deleted, and a second
// pane asks for the same order. The one sort lands in both panes, with the changes that
// came meanwhile in their places: no change and no pane starts it again.
void PaneViewControllerTest::aResortLandsWithTheChangesThatCameMeanwhile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int count = 10'050;
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(dir.filePath(u"f%1"_s.arg(i, 5, 10, QChar(u'0')))));
    auto first = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*first));
    first->show();
    QVERIFY(QTest::qWaitForWindowExposed(first.get()));
    FolderModel *model = first->folderModel();
    QTRY_VERIFY_WITH_TIMEOUT(model->isWatching(), 10000);
    auto *list = dynamic_cast<ListViewController *>(first->content());
    QVERIFY(list != nullptr);
    // The rows the list shows, top to bottom.
    const auto rowNames = [](const PaneViewController &pane) {
        const auto *view = qobject_cast<const QAbstractItemView *>(pane.content()->focusView());
        QStringList names;
        for (int row = 0; view != nullptr && row < view->model()->rowCount(); ++row)
            names.append(view->model()->index(row, 0).data().toString());
        return names;
    };
    std::unique_ptr<PaneViewController> second;
    FolderArrangement *sorting = nullptr;
    {
        LaneStall stall(IoExecutor::Lane::Listing);
        stall.arm();
        // A second click on the Name column: names from last to first.
        QHeaderView *header = list->outlineView()->header();
        const int name = int(ListColumn::Name);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(name) + 20, header->height() / 2));
        QCOMPARE(first->sortOrder().key, SortKey::Name);
        QCOMPARE(first->sortOrder().ascending, false);
        QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, 10000);
        sorting = first->folderArrangement();
        QCOMPARE(sorting->sortsStarted(), 1);

        QSignalSpy merged(model, &FolderModel::entriesMerged);
        QVERIFY(writeFile(dir.filePath(u"a-made"_s)));
        QVERIFY(QFile::remove(dir.filePath(u"f00003"_s)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList listed = namesOf(model->items());
                return listed.contains(u"a-made"_s) && !listed.contains(u"f00003"_s);
            },
            10000));
        QVERIFY(!merged.isEmpty());

        second = makePane(urlOf(dir));
        QVERIFY(waitForLoad(*second));
        second->setSort(SortKey::Name, false);
        QCOMPARE(second->folderArrangement(), sorting);
        QCOMPARE(sorting->sortsStarted(), 1);
        QVERIFY(!first->isSorted());
    }
    QStringList expected = entryNames(dir.path());
    std::sort(expected.begin(), expected.end(), std::greater<>());
    QCOMPARE(expected.size(), count);
    QCOMPARE(expected.last(), u"a-made"_s);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*first), expected, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*second), expected, 60000);
    QVERIFY(first->isSorted());
    QVERIFY(second->isSorted());
    QCOMPARE(first->folderArrangement(), sorting);
    QCOMPARE(sorting->sortsStarted(), 1);
    QCOMPARE(model->listingsStarted(), 1);
}

void PaneViewControllerTest::expandedFolderKeptAcrossReload()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"sub/one.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"sub/deeper/x.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"top.txt"_s)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    auto *list = dynamic_cast<ListViewController *>(pane->content());
    FileTreeModel *model = list->model();
    FileOutlineView *outline = list->outlineView();

    auto expand = [&](const QString &name) {
        FileNode *node = model->nodeForUrl(urlOf(dir, name));
        QVERIFY(node != nullptr);
        QVERIFY(!node->children); // read only when opened
        outline->expand(model->indexForNode(node));
        // Read in the background: a folder on a dead mount must not stall the window.
        QTRY_VERIFY_WITH_TIMEOUT(node->children.has_value(), 10000);
    };
    expand(u"sub"_s);
    expand(u"sub/deeper"_s);
    QCOMPARE(model->rowCount(model->indexForNode(model->nodeForUrl(urlOf(dir, u"sub"_s)))), 2);
    pane->content()->selectItems({urlOf(dir, u"sub/deeper/x.txt"_s)});
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"x.txt"_s});

    // A new file in the sub-folder shows after the next reload, which re-reads
    // the opened folders and keeps them open with their selection.
    QVERIFY(writeFile(dir.filePath(u"sub/two.txt"_s)));
    pane->reload();
    QVERIFY(waitForLoad(*pane));
    const QModelIndex sub = model->indexForNode(model->nodeForUrl(urlOf(dir, u"sub"_s)));
    QVERIFY(outline->isExpanded(sub));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(sub), 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(model->nodeForUrl(urlOf(dir, u"sub/deeper/x.txt"_s)) != nullptr,
                             10000);
    QVERIFY(
        outline->isExpanded(model->indexForNode(model->nodeForUrl(urlOf(dir, u"sub/deeper"_s)))));
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"x.txt"_s});

    // A deleted opened folder stays out, and its child's selection goes with it.
    QVERIFY(QDir(dir.filePath(u"sub/deeper"_s)).removeRecursively());
    pane->reload();
    QVERIFY(waitForLoad(*pane));
    QTRY_COMPARE_WITH_TIMEOUT(
        model->rowCount(model->indexForNode(model->nodeForUrl(urlOf(dir, u"sub"_s)))), 2, 10000);
    QVERIFY(model->nodeForUrl(urlOf(dir, u"sub/deeper"_s)) == nullptr);
    QVERIFY(selectedNames(*pane).isEmpty());
}

void PaneViewControllerTest::selectionFollowsOutlineOrder()
{
    QTemporaryDir dir;
    for (const QString &name :
         {u"a/x.txt"_s, u"a/y.txt"_s, u"a/z.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    auto *list = dynamic_cast<ListViewController *>(pane->content());
    FileTreeModel *model = list->model();
    list->outlineView()->expand(model->indexForNode(model->nodeForUrl(urlOf(dir, u"a"_s))));
    QTRY_COMPARE_WITH_TIMEOUT(
        model->rowCount(model->indexForNode(model->nodeForUrl(urlOf(dir, u"a"_s)))), 3, 10000);

    // Children come right after their folder, as the rows are shown, and neighbouring
    // rows make one range each.
    pane->content()->selectItems({urlOf(dir, u"d.txt"_s), urlOf(dir, u"a/z.txt"_s),
                                  urlOf(dir, u"b.txt"_s), urlOf(dir, u"a/y.txt"_s),
                                  urlOf(dir, u"c.txt"_s), urlOf(dir, u"a/x.txt"_s)});
    QCOMPARE(namesOf(pane->content()->selectedItems()),
             (QStringList{u"x.txt"_s, u"y.txt"_s, u"z.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}));
    QCOMPARE(list->outlineView()->selectionModel()->selection().size(), 2);
    // The lowest row becomes the cursor row.
    QCOMPARE(list->outlineView()->currentIndex(),
             model->indexForNode(model->nodeForUrl(urlOf(dir, u"d.txt"_s))));

    pane->content()->selectItems(
        {urlOf(dir, u"c.txt"_s), urlOf(dir, u"a/y.txt"_s), urlOf(dir, u"a"_s)});
    QCOMPARE(namesOf(pane->content()->selectedItems()),
             (QStringList{u"a"_s, u"y.txt"_s, u"c.txt"_s}));

    // Select All takes every shown row, the opened folder's children in place.
    pane->content()->selectAllItems();
    QCOMPARE(namesOf(pane->content()->selectedItems()),
             (QStringList{u"a"_s, u"x.txt"_s, u"y.txt"_s, u"z.txt"_s, u"b.txt"_s, u"c.txt"_s,
                          u"d.txt"_s}));
}

void PaneViewControllerTest::largeSubFolderLoadsInBackground()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"big"_s));
    for (int i = 0; i < 2100; ++i)
        QVERIFY(writeFile(dir.filePath(u"big/f%1"_s.arg(i, 4, 10, QChar(u'0')))));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    auto *list = dynamic_cast<ListViewController *>(pane->content());
    FileTreeModel *model = list->model();
    const QModelIndex big = model->indexForNode(model->nodeForUrl(urlOf(dir, u"big"_s)));
    list->outlineView()->expand(big);
    // Too many entries to read while the window waits: the rows come later.
    QCOMPARE(model->rowCount(big), 0);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(big), 2100, 10000);
    QCOMPARE(model->data(model->index(0, 0, big)).toString(), u"f0000"_s);
}

void PaneViewControllerTest::inPlaceRenameCommitsThroughHost()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"old.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"other.txt"_s)));
    auto pane = makePane(urlOf(dir));
    RenamingWindow window;
    pane->setDelegate(&window);
    QVERIFY(waitForLoad(*pane));
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));

    pane->selectURLs({urlOf(dir, u"old.txt"_s)});
    QWidget *outline = pane->content()->focusView();
    outline->setFocus();
    // What F2 runs through the window's Rename command (Return opens instead).
    pane->renameSelectedItems();
    auto *editor = outline->findChild<QLineEdit *>();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), u"old.txt"_s);
    QCOMPARE(editor->selectedText(), u"old"_s); // the base name only
    QTest::keyClicks(editor, u"new"_s);
    QCOMPARE(editor->text(), u"new.txt"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(QFileInfo::exists(dir.filePath(u"new.txt"_s))); // committed on the next turn
    QVERIFY(!QFileInfo::exists(dir.filePath(u"old.txt"_s)));

    // The watcher's reload lists the new name and selects it.
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(*pane), QSet<QString>{u"new.txt"_s}, 10000);
    QCOMPARE(namesOf(pane->visibleItems()), (QStringList{u"new.txt"_s, u"other.txt"_s}));
    pane->setDelegate(nullptr);
}

namespace {

// A viewer for every file, which only notes what it was asked to open.
class RecordingViewer final : public ViewerServices
{
public:
    bool hasViewerKind(const FileItem &) override { return true; }
    void openViewer(const FileItem &item, const QList<FileItem> &) override
    {
        opened.append(item.name);
    }
    QStringList opened;
};

} // namespace

void PaneViewControllerTest::returnInTheNameEditorNeverOpens_data()
{
    QTest::addColumn<ViewMode>("mode");
    QTest::newRow("list") << ViewMode::List;
    QTest::newRow("icons") << ViewMode::Icons;
}

// Another program removes a file while a name editor is open: Return in the editor
// still only renames, and opens nothing.
void PaneViewControllerTest::returnInTheNameEditorNeverOpens()
{
    QFETCH(ViewMode, mode);
    QTemporaryDir dir;
    for (const QString &name : {u"old.txt"_s, u"gone.txt"_s, u"other.txt"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    RecordingViewer viewer;
    PaneServices services;
    services.settings = m_settings.get();
    services.shell = m_shell.get();
    services.fileOperations = &m_fileOperations;
    services.viewer = &viewer;
    auto pane = std::make_unique<PaneViewController>(urlOf(dir), mode, services);
    pane->resize(800, 500);
    RenamingWindow window;
    pane->setDelegate(&window);
    QVERIFY(waitForLoad(*pane));
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pane.get()));

    pane->selectURLs({urlOf(dir, u"old.txt"_s)});
    pane->content()->focusView()->setFocus();
    QTRY_VERIFY(pane->content()->focusView()->hasFocus());
    pane->renameSelectedItems(); // what F2 runs through the window's Rename command
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr);
    QTest::keyClicks(QApplication::focusWidget(), u"new"_s);

    QVERIFY(QFile::remove(dir.filePath(u"gone.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()),
                              (QStringList{u"old.txt"_s, u"other.txt"_s}), 10000);
    // Return where the keyboard is, as the display sends it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(u"new.txt"_s)), 10000);
    QVERIFY(!QFileInfo::exists(dir.filePath(u"old.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(*pane), QSet<QString>{u"new.txt"_s}, 10000);
    QCOMPARE(viewer.opened, QStringList());
    QVERIFY(pane->findChild<QMessageBox *>() == nullptr);
    pane->setDelegate(nullptr);
}

void PaneViewControllerTest::renameToTakenNameKeepsBoth()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s), "a"));
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s), "b"));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    const FileItem a = pane->visibleItems().first();

    // Unchanged name: nothing happens.
    pane->commitRename(a, u"a.txt"_s);
    QVERIFY(QFileInfo::exists(dir.filePath(u"a.txt"_s)));

    // Plain rename(2) would replace b.txt and lose its contents.
    pane->commitRename(a, u"b.txt"_s);
    // The refusal is shown window-modal, without blocking.
    QTRY_VERIFY(pane->findChild<QMessageBox *>() != nullptr);
    QVERIFY(pane->findChild<QMessageBox *>()->text().contains(u"already taken"_s));
    QFile b(dir.filePath(u"b.txt"_s));
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), QByteArray("b"));
    QVERIFY(QFileInfo::exists(dir.filePath(u"a.txt"_s)));
}

void PaneViewControllerTest::footerRowsFollowSettings()
{
    QTemporaryDir dir;
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    PaneFooterView *footer = pane->footer();
    QVERIFY(footer->isPathRowVisible() && footer->isStatusRowVisible());
    QVERIFY(footer->isMiddleSeparatorVisible());
    m_settings->setShowPathBar(false);
    QVERIFY(!footer->isPathRowVisible() && footer->isStatusRowVisible());
    QVERIFY(!footer->isMiddleSeparatorVisible());

    pane->setActive(false);
    QCOMPARE(footer->pathOpacity(), 0.55);
    pane->setActive(true);
    QCOMPARE(footer->pathOpacity(), 1.0);
}

void PaneViewControllerTest::sliderImagesInSecondaryColour()
{
    // The small and the large "photo" at the slider's ends, drawn in the secondary
    // text colour, and again in the new one when the palette changes.
    QTemporaryDir dir;
    auto pane = makePane(urlOf(dir));
    PaneFooterView *footer = pane->footer();
    const auto photos = [footer] {
        QList<QLabel *> labels;
        for (QLabel *label : footer->findChildren<QLabel *>()) {
            if (label->size() == QSize(8, 8) || label->size() == QSize(12, 12))
                labels.append(label);
        }
        return labels;
    };
    QCOMPARE(photos().size(), 2);
    const auto drawnIn = [&photos](const QColor &colour) {
        for (QLabel *label : photos()) {
            const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            if (image.deviceIndependentSize() != QSizeF(label->size()))
                return false;
            // The colour may be translucent: no pixel is more opaque than it, and every
            // visible one has its hue.
            int strongest = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    strongest = std::max(strongest, pixel.alpha());
                    if (pixel.alpha() >= 32
                        && (std::abs(pixel.red() - colour.red()) > 8
                            || std::abs(pixel.green() - colour.green()) > 8
                            || std::abs(pixel.blue() - colour.blue()) > 8))
                        return false;
                }
            }
            if (strongest == 0 || strongest > colour.alpha() + 2)
                return false;
        }
        return true;
    };
    QTRY_VERIFY(drawnIn(footer->palette().color(QPalette::PlaceholderText)));

    QPalette changed = footer->palette();
    changed.setColor(QPalette::PlaceholderText, QColor(200, 30, 40));
    footer->setPalette(changed);
    QTRY_VERIFY(drawnIn(QColor(200, 30, 40)));
}

void PaneViewControllerTest::iconSizeIsClamped()
{
    QTemporaryDir dir;
    m_settings->setListIconSize(0);
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    QCOMPARE(pane->iconSizeForViewMode(), 16.0);
    QCOMPARE(pane->footer()->slider()->minimum(), 16);
    QCOMPARE(pane->footer()->slider()->maximum(), 64);

    // The slider reports whole sizes; the pane stores and applies them.
    pane->footer()->slider()->setValue(40);
    QCOMPARE(m_settings->listIconSize(), 40.0);
    auto *list = dynamic_cast<ListViewController *>(pane->content());
    QCOMPARE(list->iconSize(), 40.0);
    pane->changeIconSize(1000);
    QCOMPARE(pane->iconSizeForViewMode(), 64.0);
}

// Two panes on one folder list and watch it once: what another program makes there
// shows in both, and the folder's model goes when both have left it.
void PaneViewControllerTest::panesOnOneFolderShareItsModel()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s)));
    auto first = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*first));
    auto second = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*second));
    FolderModel *model = first->folderModel();
    QVERIFY(model != nullptr);
    QCOMPARE(second->folderModel(), model);
    QCOMPARE(model->listingsStarted(), 1);
    QCOMPARE(model->watchesStarted(), 1);
    QCOMPARE(namesOf(second->visibleItems()), QStringList{u"b.txt"_s});

    QProcess touch;
    touch.start(u"/usr/bin/touch"_s, {dir.filePath(u"a.txt"_s)});
    QVERIFY(touch.waitForFinished(10000));
    QCOMPARE(touch.exitCode(), 0);
    const QStringList expected{u"a.txt"_s, u"b.txt"_s};
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(first->visibleItems()), expected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(second->visibleItems()), expected, 10000);
    // From the one watch, entry by entry: the folder was not listed again.
    QCOMPARE(model->listingsStarted(), 1);
    QCOMPARE(model->watchesStarted(), 1);

    const QPointer<FolderModel> watched = model;
    first->navigateTo(urlOf(elsewhere));
    QVERIFY(waitForLoad(*first));
    QVERIFY(watched);
    QCOMPARE(watched->observerCount(), 1);
    second->navigateTo(urlOf(elsewhere));
    QVERIFY(waitForLoad(*second));
    QVERIFY(!watched);
    QVERIFY(FolderModel::find(urlOf(dir), m_settings->showHiddenFiles()) == nullptr);
    QCOMPARE(second->folderModel(), first->folderModel());
}

void PaneViewControllerTest::panesInTheirOwnOrdersShareOneListing_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("sorted at once") << 20;
    // More than are sorted on the main thread: each pane's order is made in the
    // background while the other pane keeps its own.
    QTest::newRow("sorted in the background") << 10'050;
}

void PaneViewControllerTest::panesInTheirOwnOrdersShareOneListing()
{
    QFETCH(int, count);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < count; ++i)
        QVERIFY(
            writeFile(dir.filePath(u"f%1"_s.arg(i, 5, 10, QChar(u'0'))), QByteArray(i % 7, 'x')));
    auto first = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*first));
    auto second = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*second));
    FolderModel *model = first->folderModel();
    QCOMPARE(second->folderModel(), model);
    second->setSort(SortKey::Name, false);
    QTRY_VERIFY_WITH_TIMEOUT(second->isSorted(), 10000);
    first->setSort(SortKey::Size, true);
    QTRY_VERIFY_WITH_TIMEOUT(first->isSorted(), 10000);

    const auto isInOrder = [](const PaneViewController &pane) {
        const QList<FileItem> &shown = pane.visibleItems();
        return std::is_sorted(shown.cbegin(), shown.cend(),
                              [&pane](const FileItem &a, const FileItem &b) {
                                  return sortsBefore(a, b, pane.sortOrder());
                              });
    };
    QCOMPARE(first->visibleItems().size(), count);
    QCOMPARE(second->visibleItems().size(), count);
    QVERIFY(isInOrder(*first));
    QVERIFY(isInOrder(*second));
    QCOMPARE(second->visibleItems().first().name, u"f%1"_s.arg(count - 1, 5, 10, QChar(u'0')));

    // A new file takes its place in each order, from the one watch.
    QVERIFY(writeFile(dir.filePath(u"a-new"_s), QByteArray(3, 'x')));
    QTRY_COMPARE_WITH_TIMEOUT(first->visibleItems().size(), count + 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(second->visibleItems().size(), count + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(first->isSorted() && second->isSorted(), 10000);
    QVERIFY(isInOrder(*first));
    QVERIFY(isInOrder(*second));
    QCOMPARE(second->visibleItems().last().name, u"a-new"_s);
    QCOMPARE(model->listingsStarted(), 1);
    QCOMPARE(model->watchesStarted(), 1);

    // Asking for an order another pane shows takes that pane's list, unsorted again.
    first->setSort(SortKey::Name, false);
    QTRY_VERIFY_WITH_TIMEOUT(first->isSorted(), 10000);
    QCOMPARE(first->allItems().constData(), second->allItems().constData());
    QCOMPARE(namesOf(first->visibleItems()), namesOf(second->visibleItems()));
}

// Panes on one folder in one order and filter show one arrangement of it: one sort
// serves them all. A pane filtering by another text has its own, made from the shared
// order without sorting again, and joins the shared one when the filter goes.
void PaneViewControllerTest::panesInOneOrderAndFilterShareOneArrangement()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeFile(dir.filePath(u"f%1"_s.arg(i, 2, 10, QChar(u'0')))));
    auto first = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*first));
    auto second = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*second));
    FolderArrangement *byName = first->folderArrangement();
    QVERIFY(byName != nullptr);
    QCOMPARE(second->folderArrangement(), byName);
    QCOMPARE(byName->observerCount(), 2);
    QCOMPARE(first->folderModel()->observerCount(), 1);

    first->setSort(SortKey::Name, false);
    QTRY_VERIFY_WITH_TIMEOUT(first->isSorted(), 10000);
    FolderArrangement *descending = first->folderArrangement();
    QVERIFY(descending != byName);
    QCOMPARE(second->folderArrangement(), byName);
    QCOMPARE(descending->sortsStarted(), 1);
    QCOMPARE(namesOf(second->visibleItems()).first(), u"f00"_s);

    // The second pane asks for the same order: it takes the rows the first one shows.
    const QPointer<FolderArrangement> left = byName;
    second->setSort(SortKey::Name, false);
    QVERIFY(second->isSorted());
    QCOMPARE(second->folderArrangement(), descending);
    QCOMPARE(descending->sortsStarted(), 1);
    QCOMPARE(descending->observerCount(), 2);
    QCOMPARE(second->visibleItems().constData(), first->visibleItems().constData());
    QCOMPARE(namesOf(second->visibleItems()).first(), u"f19"_s);
    QVERIFY(!left);

    // A file made meanwhile reaches both, from the one watch and one merge.
    QVERIFY(writeFile(dir.filePath(u"g"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(second->visibleItems().size(), 21, 10000);
    QCOMPARE(namesOf(first->visibleItems()).first(), u"g"_s);
    QCOMPARE(second->visibleItems().constData(), first->visibleItems().constData());
    QCOMPARE(first->folderModel()->listingsStarted(), 1);
    QCOMPARE(first->folderModel()->watchesStarted(), 1);

    // Another filter, another arrangement: the shared order filtered, not sorted again.
    first->setFilterText(u"f1"_s);
    FolderArrangement *filtered = first->folderArrangement();
    QVERIFY(filtered != descending);
    QCOMPARE(second->folderArrangement(), descending);
    QCOMPARE(filtered->sortsStarted(), 0);
    QCOMPARE(namesOf(first->visibleItems()).size(), 10);
    QCOMPARE(namesOf(first->visibleItems()).first(), u"f19"_s);
    QCOMPARE(second->visibleItems().size(), 21);

    first->setFilterText(QString());
    QCOMPARE(first->folderArrangement(), descending);
    QCOMPARE(descending->sortsStarted(), 1);
    QCOMPARE(first->visibleItems().constData(), second->visibleItems().constData());
}

// A column showing a folder another pane shows reads it through the same model: one
// listing, one watch; the model goes when the last view of the folder leaves it.
void PaneViewControllerTest::columnSharesTheModelOfItsFolder()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    QVERIFY(writeFile(dir.filePath(u"sub/b.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"sub/c.txt"_s)));
    auto inside = makePane(urlOf(dir, u"sub"_s));
    QVERIFY(waitForLoad(*inside));
    FolderModel *model = inside->folderModel();
    QVERIFY(model != nullptr);

    auto columns = makePane(urlOf(dir));
    columns->setViewMode(ViewMode::Columns);
    QVERIFY(waitForLoad(*columns));
    auto *view = dynamic_cast<ColumnViewController *>(columns->content());
    QVERIFY(view != nullptr);
    columns->selectURLs({urlOf(dir, u"sub/b.txt"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(view->columnCount(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(*columns), QSet<QString>{u"b.txt"_s}, 10000);
    QCOMPARE(columns->subfolderModel(urlOf(dir, u"sub"_s)), model);
    // In the same order, unfiltered: the rows the other pane shows.
    QCOMPARE(columns->subfolderArrangement(urlOf(dir, u"sub"_s)), inside->folderArrangement());
    QCOMPARE(inside->folderArrangement()->observerCount(), 2);
    QCOMPARE(model->listingsStarted(), 1);
    QCOMPARE(model->watchesStarted(), 1);

    const QPointer<FolderModel> watched = model;
    inside.reset();
    QVERIFY(watched);
    columns->navigateTo(urlOf(elsewhere));
    QVERIFY(waitForLoad(*columns));
    QVERIFY(!watched);
    QVERIFY(FolderModel::find(urlOf(dir, u"sub"_s), m_settings->showHiddenFiles()) == nullptr);
}

// A folder open in two panes' lists in one order is sorted once, for both, from the
// listing a third pane showing the folder itself made; the watch's changes reach both.
void PaneViewControllerTest::openSubfolderInTwoPanesSharesOneArrangement()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeFile(dir.filePath(u"sub/f%1"_s.arg(i, 2, 10, QChar(u'0')))));
    auto inside = makePane(urlOf(dir, u"sub"_s));
    QVERIFY(waitForLoad(*inside));
    FolderModel *model = inside->folderModel();
    std::vector<std::unique_ptr<PaneViewController>> panes;
    std::vector<QPersistentModelIndex> opened;
    for (int n = 0; n < 2; ++n) {
        panes.push_back(makePane(urlOf(dir)));
        PaneViewController &pane = *panes.back();
        QVERIFY(waitForLoad(pane));
        pane.setSort(SortKey::Name, false);
        QTRY_VERIFY_WITH_TIMEOUT(pane.isSorted(), 10000);
        auto *list = dynamic_cast<ListViewController *>(pane.content());
        QVERIFY(list != nullptr);
        FileTreeModel *rows = list->model();
        opened.emplace_back(rows->indexForNode(rows->nodeForUrl(urlOf(dir, u"sub"_s))));
        list->outlineView()->expand(opened.back());
        QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(opened.back()), 20, 10000);
        QCOMPARE(rows->index(0, 0, opened.back()).data().toString(), u"f19"_s);
    }
    FolderArrangement *shared = panes[0]->subfolderArrangement(urlOf(dir, u"sub"_s));
    QVERIFY(shared != nullptr);
    QCOMPARE(panes[1]->subfolderArrangement(urlOf(dir, u"sub"_s)), shared);
    QVERIFY(shared != inside->folderArrangement());
    QCOMPARE(shared->model(), model);
    QCOMPARE(shared->observerCount(), 2);
    QCOMPARE(shared->sortsStarted(), 1);
    QCOMPARE(model->listingsStarted(), 1);

    QVERIFY(writeFile(dir.filePath(u"sub/g"_s)));
    for (const QPersistentModelIndex &folder : opened) {
        QTRY_COMPARE_WITH_TIMEOUT(folder.model()->rowCount(folder), 21, 10000);
        QCOMPARE(folder.model()->index(0, 0, folder).data().toString(), u"g"_s);
    }
    QCOMPARE(shared->sortsStarted(), 1);
    QCOMPARE(model->listingsStarted(), 1);
    QCOMPARE(model->watchesStarted(), 1);
}

// One file written by someone else is read by name and put in place; the
// folder is not listed again. A deleted one goes the same way.
void PaneViewControllerTest::watcherUpdatesNamedEntriesOnly()
{
    QTemporaryDir dir;
    for (const QString &name : {u"a.txt"_s, u"c.txt"_s, u"e.txt"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    QTRY_VERIFY_WITH_TIMEOUT(pane->isWatchingFolder(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), 10000); // a listing catching up with the watch
    pane->selectURLs({urlOf(dir, u"c.txt"_s)});

    QSignalSpy listed(pane.get(), &PaneViewController::folderLoaded);
    QSignalSpy updated(pane.get(), &PaneViewController::entriesUpdated);
    QVERIFY(writeFile(dir.filePath(u"d.txt"_s), "four"));
    QVERIFY(updated.wait(10000));
    QCOMPARE(namesOf(pane->visibleItems()),
             (QStringList{u"a.txt"_s, u"c.txt"_s, u"d.txt"_s, u"e.txt"_s}));
    QCOMPARE(pane->visibleItems().at(2).size, std::optional<qint64>(4));
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"c.txt"_s});

    QVERIFY(QFile::remove(dir.filePath(u"a.txt"_s)));
    QVERIFY(QFile::rename(dir.filePath(u"e.txt"_s), dir.filePath(u"b.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()),
                              (QStringList{u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}), 10000);
    QCOMPARE(listed.size(), 0);
}

void PaneViewControllerTest::watchUnderAFilterChangesRowsWhereTheyStand_data()
{
    QTest::addColumn<ViewMode>("mode");
    QTest::newRow("list") << ViewMode::List;
    QTest::newRow("icons") << ViewMode::Icons;
    QTest::newRow("columns") << ViewMode::Columns;
    QTest::newRow("gallery") << ViewMode::Gallery;
}

// Under a filter, files that come, go, enter the filter by a rename and grow reach every
// view as rows inserted, removed and changed where they stand: its rows are never shown
// anew, and the selection and the current item stay with their items.
void PaneViewControllerTest::watchUnderAFilterChangesRowsWhereTheyStand()
{
    QFETCH(ViewMode, mode);
    QTemporaryDir dir;
    for (const QString &name : {u"a-keep.txt"_s, u"b-keep.txt"_s, u"c-keep.txt"_s,
                                u"d-other.txt"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    auto pane = makePane(urlOf(dir));
    pane->setViewMode(mode);
    QVERIFY(waitForLoad(*pane));
    QTRY_VERIFY_WITH_TIMEOUT(pane->isWatchingFolder(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), 10000);
    pane->setFilterText(u"keep"_s);
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()),
                              (QStringList{u"a-keep.txt"_s, u"b-keep.txt"_s, u"c-keep.txt"_s}),
                              10000);
    pane->selectURLs({urlOf(dir, u"b-keep.txt"_s)});
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"b-keep.txt"_s});
    QCOMPARE(currentName(*pane), u"b-keep.txt"_s);
    const auto *view = qobject_cast<const QAbstractItemView *>(pane->content()->focusView());
    QVERIFY(view != nullptr);
    QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);

    QVERIFY(writeFile(dir.filePath(u"aa-keep.txt"_s)));
    QVERIFY(QFile::remove(dir.filePath(u"c-keep.txt"_s)));
    QVERIFY(QFile::rename(dir.filePath(u"d-other.txt"_s), dir.filePath(u"d-keep.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"b-keep.txt"_s), "grown"));
    QTRY_COMPARE_WITH_TIMEOUT(
        namesOf(pane->visibleItems()).join(u','),
        (QStringList{u"a-keep.txt"_s, u"aa-keep.txt"_s, u"b-keep.txt"_s, u"d-keep.txt"_s}).join(u','),
        10000);
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().at(2).size, std::optional<qint64>(5), 10000);
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"b-keep.txt"_s});
    QCOMPARE(currentName(*pane), u"b-keep.txt"_s);
    // The text typed filters the folder's rows at once, and a search of the folder takes
    // their place a moment later: its results are new rows, shown whole. Until they come,
    // the watch's changes are taken where the rows stand.
    if (!pane->showsSearch())
        QCOMPARE(resets.size(), 0);
}

// A listing stuck on a dead mount must not take the window or the pane with
// it: Back shows the previous folder, again and again, however many stuck
// listings pile up behind.
void PaneViewControllerTest::stalledListingLeavesBackWorking()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"near/here.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"far/away.txt"_s)));
    auto pane = makePane(urlOf(dir, u"near"_s));
    QVERIFY(waitForLoad(*pane));
    LaneStall stall(IoExecutor::Lane::Listing);

    // More rounds than the listing lane has threads.
    for (int round = 0; round < 6; ++round) {
        stall.arm();
        pane->navigateTo(urlOf(dir, u"far"_s));
        QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), round + 1, 10000);
        stall.disarm();
        QVERIFY(pane->isLoading());
        // The event loop turns while the listing hangs.
        bool timerRan = false;
        QTimer::singleShot(0, [&timerRan] { timerRan = true; });
        QTRY_VERIFY_WITH_TIMEOUT(timerRan, 1000);

        QSignalSpy loaded(pane.get(), &PaneViewController::folderLoaded);
        pane->goBack();
        QVERIFY2(loaded.wait(10000), qPrintable(u"round %1"_s.arg(round)));
        QCOMPARE(pane->location(), urlOf(dir, u"near"_s));
        QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"here.txt"_s});
    }
    // When the stuck listings come back at last, the pane has moved on: they show nothing.
    QSignalSpy late(pane.get(), &PaneViewController::folderLoaded);
    stall.release();
    QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 0, 10000);
    Test::watchNothingHappens(100);
    QCOMPARE(late.size(), 0);
    QCOMPARE(namesOf(pane->visibleItems()), QStringList{u"here.txt"_s});
}

void PaneViewControllerTest::missingSavedFolderGivesWay_data()
{
    QTest::addColumn<bool>("hangs");
    QTest::addColumn<QString>("preferred"); // the folder for new windows: "new", "gone" or none
    QTest::addColumn<QString>("shown");     // "new" or "home"
    QTest::newRow("gone, new-window folder") << false << u"new"_s << u"new"_s;
    QTest::newRow("gone, new-window folder gone too") << false << u"gone"_s << u"home"_s;
    // Every check hangs here, that of the new-window folder too: home is left.
    QTest::newRow("nothing answers") << true << u"new"_s << u"home"_s;
    QTest::newRow("gone, no new-window folder") << false << QString() << u"home"_s;
}

// A folder saved by an earlier session that is gone or sits on a dead mount: the
// pane gives way to the folder for new windows, or to home when that is gone too,
// instead of waiting.
void PaneViewControllerTest::missingSavedFolderGivesWay()
{
    QFETCH(bool, hangs);
    QFETCH(QString, preferred);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    QTemporaryDir home;
    QVERIFY(writeFile(home.filePath(u"at-home.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"new/in-new.txt"_s)));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    LaneStall stall(IoExecutor::Lane::Metadata);
    if (hangs)
        stall.arm();
    const QUrl saved = hangs ? urlOf(dir) : urlOf(dir, u"gone"_s);
    auto pane = makePane(saved);
    pane->replaceMissingFolder(preferred.isEmpty() ? QUrl() : urlOf(dir, preferred),
                               std::chrono::milliseconds(300));
    const QUrl expected = shown == u"home" ? QUrl::fromLocalFile(home.path()) : urlOf(dir, shown);
    const QStringList names =
        shown == u"home" ? QStringList{u"at-home.txt"_s} : QStringList{u"in-new.txt"_s};
    QTRY_COMPARE_WITH_TIMEOUT(pane->location(), expected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(pane->visibleItems()), names, 10000);
    QVERIFY(pane->backStack().isEmpty());
    qputenv("HOME", savedHome);
}

namespace {

QStringList shownAlerts(QWidget *window)
{
    QStringList texts;
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            texts.append(box->text());
    }
    return texts;
}

} // namespace

void PaneViewControllerTest::placeholderInPlaceOfRows_data()
{
    QTest::addColumn<QStringList>("files"); // made in the folder first
    QTest::addColumn<QString>("folder");    // the pane's folder, relative
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("empty folder") << QStringList{u"empty/"_s} << u"empty"_s << QString()
                                  << u"Folder is empty"_s;
    QTest::newRow("items") << QStringList{u"a.txt"_s} << QString() << QString() << QString();
    // A filter that matches nothing hides rows of a folder that has some.
    QTest::newRow("filtered to nothing")
        << QStringList{u"a.txt"_s} << QString() << u"zzz"_s << QString();
    QTest::newRow("missing folder")
        << QStringList() << u"missing"_s << QString() << u"The item “missing” couldn’t be found."_s;
}

void PaneViewControllerTest::placeholderInPlaceOfRows()
{
    QFETCH(QStringList, files);
    QFETCH(QString, folder);
    QFETCH(QString, filter);
    QFETCH(QString, placeholder);
    QTemporaryDir dir;
    for (const QString &name : files) {
        if (name.endsWith(u'/'))
            QVERIFY(QDir(dir.path()).mkpath(name));
        else
            QVERIFY(writeFile(dir.filePath(name)));
    }
    auto pane = makePane(folder.isEmpty() ? urlOf(dir) : urlOf(dir, folder));
    QVERIFY(waitForLoad(*pane));
    if (!filter.isEmpty()) {
        pane->setFilterText(filter);
        QVERIFY(pane->visibleItems().isEmpty());
    }
    // The missing folder's text is the listing's own message, whatever it says.
    if (folder == u"missing") {
        QVERIFY2(!pane->placeholderText().isEmpty(), "a failed listing shows its reason");
        return;
    }
    QCOMPARE(pane->placeholderText(), placeholder);
}

void PaneViewControllerTest::unreadableFolderSaysSo()
{
    // Root reads every folder, so the case runs in a child process under another user.
    if (::geteuid() == 0) {
        const QString setpriv = u"/usr/bin/setpriv"_s;
        if (!QFileInfo::exists(setpriv))
            QSKIP("runs as root and setpriv is missing to run as another user");
        // The other user runs this same program: every folder above it must let them in.
        for (QDir up = QFileInfo(QCoreApplication::applicationFilePath()).dir();;) {
            struct stat st;
            if (::stat(QFile::encodeName(up.absolutePath()).constData(), &st) == 0
                && (st.st_mode & S_IXOTH) == 0)
                QSKIP(qPrintable(
                    u"another user cannot reach the test program: “%1” is closed to others"_s.arg(
                        up.absolutePath())));
            if (up.isRoot() || !up.cdUp())
                break;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, u"/tmp"_s);
        environment.insert(u"HOME"_s, u"/tmp"_s);
        environment.remove(u"XDG_CONFIG_HOME"_s);
        environment.remove(u"XDG_RUNTIME_DIR"_s);
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(u"/tmp"_s);
        child.start(setpriv,
                    {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s,
                     QCoreApplication::applicationFilePath(), u"unreadableFolderSaysSo"_s});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        QVERIFY2(output.contains("PASS   : PaneViewControllerTest::unreadableFolderSaysSo"),
                 output.constData());
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"Secret/plans.txt"_s)));
    QVERIFY(::chmod(QFile::encodeName(dir.filePath(u"Secret"_s)).constData(), 0) == 0);
    auto pane = makePane(urlOf(dir, u"Secret"_s));
    QVERIFY(waitForLoad(*pane));
    const QString text = u"You don't have permission to see the contents of “Secret”."_s;
    QCOMPARE(pane->placeholderText(), text);
    QVERIFY2(!pane->paneStatusText().contains(u"items"_s), qPrintable(pane->paneStatusText()));
    // Not to be mistaken for an empty folder, in search as well.
    pane->setFilterText(u"plans"_s);
    pane->search().start();
    QTRY_VERIFY_WITH_TIMEOUT(pane->search().isFinished(), 10000);
    QCOMPARE(pane->placeholderText(), text);
    QVERIFY(::chmod(QFile::encodeName(dir.filePath(u"Secret"_s)).constData(), 0700) == 0);
}

void PaneViewControllerTest::openFailuresAreShown_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("alert");
    QTest::newRow("link whose original is gone")
        << u"dangling"_s
        << u"The item “dangling” can’t be opened because the original item can’t be found."_s;
    QTest::newRow("application that cannot start")
        << u"notes.txt"_s << u"The document “notes.txt” can’t be opened."_s;
}

void PaneViewControllerTest::openFailuresAreShown()
{
    QFETCH(QString, item);
    QFETCH(QString, alert);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"notes.txt"_s), "text\n"));
    QVERIFY(QFile::link(dir.filePath(u"gone.txt"_s), dir.filePath(u"dangling"_s)));
    // The only application for text is one whose program is not there.
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dir.filePath(u"data"_s));
    environment.set("XDG_DATA_DIRS", dir.filePath(u"share"_s) + u':' + systemMimeDataDir());
    environment.set("XDG_CONFIG_DIRS", dir.filePath(u"etc-xdg"_s));
    environment.unset("XDG_CURRENT_DESKTOP");
    QVERIFY(writeFile(dir.filePath(u"share/applications/org.example.Broken.desktop"_s),
                      "[Desktop Entry]\nType=Application\nName=Broken\nMimeType=text/plain;\n"
                      "Exec=/nonexistent/broken-editor %f\n"));
    m_settings->setUseBuiltInViewer(false);
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    FileItem target;
    for (const FileItem &each : pane->visibleItems()) {
        if (each.name == item)
            target = each;
    }
    QCOMPARE(target.name, item);
    pane->openItems({target});
    QTRY_COMPARE_WITH_TIMEOUT(shownAlerts(pane.get()), QStringList{alert}, 10000);
}

// Whether a link still leads somewhere is asked of the file system, which may hang:
// the pane says it is opening, stays usable, and tells once the answer comes.
void PaneViewControllerTest::linksAreResolvedOffTheMainThread()
{
    QTemporaryDir dir;
    QVERIFY(QFile::link(dir.filePath(u"gone.txt"_s), dir.filePath(u"first"_s)));
    QVERIFY(QFile::link(dir.filePath(u"gone too.txt"_s), dir.filePath(u"second"_s)));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    const QList<FileItem> links = pane->visibleItems();
    QCOMPARE(links.size(), 2);

    LaneStall stall(IoExecutor::Lane::Metadata);
    stall.arm();
    pane->openItems(links);
    QVERIFY(pane->isWaitingToOpen());
    QVERIFY(shownAlerts(pane.get()).isEmpty());
    stall.release();
    QTRY_COMPARE_WITH_TIMEOUT(
        shownAlerts(pane.get()),
        QStringList{
            u"The item “first” can’t be opened because the original item can’t be found."_s},
        10000);
    QVERIFY(!pane->isWaitingToOpen());
}

// A folder is listed by its names; the rows on screen are then read for their types,
// where the names leave them open, and the list sorted by kind takes the new kinds in
// order, its selection kept. Rows out of sight are not read.
void PaneViewControllerTest::shownRowsTakeTheirContentsKinds()
{
    QTemporaryDir dir;
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0');
    const QByteArray font = QByteArray("OTTO\0\x0a\0\x80\0\x03\0\x20" "CFF ", 16) + QByteArray(200, '\0');
    QVERIFY(writeFile(dir.filePath(u"moving.apng"_s), png));
    QVERIFY(writeFile(dir.filePath(u"Font.otf"_s), font));
    QVERIFY(writeFile(dir.filePath(u"notes.txt"_s), "plain words\n"));
    QVERIFY(writeFile(dir.filePath(u"still.png"_s), png));
    // Far more rows than the pane shows, of a kind their content does not change.
    for (int i = 0; i < 400; ++i)
        QVERIFY(writeFile(dir.filePath(u"z%1.dat"_s.arg(i, 3, 10, QChar(u'0'))), QByteArray(64, '\0')));
    OpenWatch watch(dir.path());
    QVERIFY(watch.isValid());
    auto pane = makePane(urlOf(dir));
    // The formula template (the likelier type of ".otf"), text and images above the many
    // unknown files.
    pane->setSort(SortKey::Kind, true);
    QVERIFY(waitForLoad(*pane));
    const auto itemNamed = [&pane](const QString &name) { return shownItemNamed(*pane, name); };
    // The names alone gave an unknown type and a formula template, and left them open.
    QVERIFY(itemNamed(u"moving.apng"_s).isTypeOpen());
    QVERIFY(itemNamed(u"Font.otf"_s).isTypeOpen());
    QCOMPARE(itemNamed(u"moving.apng"_s).contentType(),
             std::optional<QString>(u"application/octet-stream"_s));
    QCOMPARE(watch.takeOpened(), QStringList());

    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->selectURLs({urlOf(dir, u"moving.apng"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(itemNamed(u"moving.apng"_s).contentType(),
                              std::optional<QString>(u"image/png"_s), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(itemNamed(u"Font.otf"_s).contentType(),
                              std::optional<QString>(u"font/otf"_s), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pane->isSorted(), 10000);
    QCOMPARE(itemNamed(u"moving.apng"_s).kind(), itemNamed(u"still.png"_s).kind());
    QList<FileItem> expected = pane->visibleItems();
    std::stable_sort(expected.begin(), expected.end(), [&](const FileItem &a, const FileItem &b) {
        return sortsBefore(a, b, pane->sortOrder());
    });
    QCOMPARE(namesOf(pane->visibleItems()), namesOf(expected));
    // The animated PNG moved among the images, still selected.
    const QStringList names = namesOf(pane->visibleItems());
    QCOMPARE(qAbs(names.indexOf(u"moving.apng"_s) - names.indexOf(u"still.png"_s)), 1);
    QCOMPARE(selectedNames(*pane), QSet<QString>{u"moving.apng"_s});
    // The rows on screen were read, each once; the last, far below, never were.
    const QStringList opened = watch.takeOpened();
    QCOMPARE(opened.count(u"Font.otf"_s), 1);
    QCOMPARE(opened.count(u"moving.apng"_s), 1);
    QVERIFY(opened.contains(names.at(names.size() - 400)));
    QVERIFY(!opened.contains(names.last()));
    QVERIFY(pane->visibleItems().last().isTypeOpen());
}

// Two panes on a folder whose files only their content tells apart (a name that says
// nothing of the kind), the first by kind, the second by name: once the kinds are read
// the first shows its rows sorted by them, as it does alone, whichever pane's order the
// folder's listing is in.
void PaneViewControllerTest::kindsReadSortAgainBesideAnotherOrder_data()
{
    // The pane that lists the folder first gives the listing its order.
    QTest::addColumn<bool>("isKindFirst");
    QTest::newRow("listed by name") << false;
    QTest::newRow("listed by kind") << true;
}

void PaneViewControllerTest::kindsReadSortAgainBesideAnotherOrder()
{
    QFETCH(bool, isKindFirst);
    QTemporaryDir dir;
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0');
    // By name the images and the unknown files alternate.
    QStringList images;
    for (int i = 0; i < 12; ++i) {
        const QString name = u"%1.dat"_s.arg(i, 2, 10, QChar(u'0'));
        QVERIFY(writeFile(dir.filePath(name), i % 2 == 1 ? png : QByteArray(64, '\0')));
        if (i % 2 == 1)
            images.append(name);
    }
    std::unique_ptr<PaneViewController> byName;
    if (!isKindFirst) {
        byName = makePane(urlOf(dir));
        QVERIFY(waitForLoad(*byName));
    }
    auto byKind = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*byKind));
    byKind->setSort(SortKey::Kind, true);
    QTRY_VERIFY_WITH_TIMEOUT(byKind->isSorted(), 10000);
    if (isKindFirst) {
        byName = makePane(urlOf(dir));
        QVERIFY(waitForLoad(*byName));
    }
    QCOMPARE(byName->folderModel(), byKind->folderModel());
    QVERIFY(shownItemNamed(*byKind, images.first()).isTypeOpen());
    byKind->move(0, 0);
    byName->move(820, 0);
    byKind->show();
    byName->show();
    QVERIFY(QTest::qWaitForWindowExposed(byKind.get()));
    QVERIFY(QTest::qWaitForWindowExposed(byName.get()));
    for (const QString &name : std::as_const(images))
        QTRY_COMPARE_WITH_TIMEOUT(shownItemNamed(*byKind, name).contentType(),
                                  std::optional<QString>(u"image/png"_s), 10000);
    // The rows the view shows, top to bottom.
    const auto rowNames = [&byKind] {
        const auto *view = qobject_cast<const QAbstractItemView *>(byKind->content()->focusView());
        QStringList names;
        for (int row = 0; view != nullptr && row < view->model()->rowCount(); ++row)
            names.append(view->model()->index(row, 0).data().toString());
        return names;
    };
    const auto sortedNames = [&byKind] {
        QList<FileItem> sorted = byKind->visibleItems();
        std::stable_sort(sorted.begin(), sorted.end(), [&](const FileItem &a, const FileItem &b) {
            return sortsBefore(a, b, byKind->sortOrder());
        });
        return namesOf(sorted);
    };
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(), sortedNames(), 10000);
    // The images stand together.
    const QStringList shown = rowNames();
    const qsizetype firstImage = shown.indexOf(images.first());
    QVERIFY(firstImage >= 0);
    QVERIFY(firstImage + images.size() <= shown.size());
    QCOMPARE(QSet<QString>(shown.begin() + firstImage, shown.begin() + firstImage + images.size()),
             QSet<QString>(images.cbegin(), images.cend()));
    // The other pane keeps its order by name.
    QCOMPARE(namesOf(byName->visibleItems()).first(), u"00.dat"_s);
    QCOMPARE(namesOf(byName->visibleItems()).at(1), u"01.dat"_s);
}

// On a mount that may stall every read (a FUSE or network file system) a row seen is
// not read for its type; a row selected is.
void PaneViewControllerTest::slowMountReadsOnlyTheSelected()
{
    QTemporaryDir source;
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0');
    QVERIFY(writeFile(source.filePath(u"seen.apng"_s), png));
    QVERIFY(writeFile(source.filePath(u"selected.apng"_s), png));
    GatedFuseMount mount(source.path());
    if (!mount.isMounted())
        QSKIP(qPrintable(u"no FUSE mount: "_s + mount.failure()));
    auto pane = makePane(QUrl::fromLocalFile(mount.path()));
    QVERIFY(waitForLoad(*pane));
    const auto itemNamed = [&pane](const QString &name) { return shownItemNamed(*pane, name); };
    QVERIFY(itemNamed(u"seen.apng"_s).isTypeOpen());
    // Seen first, in a read of its own or in the selection's: either is done once the
    // selected file's type has arrived.
    FolderModel::decideTypeOnceSeen(itemNamed(u"seen.apng"_s));
    pane->selectURLs({QUrl::fromLocalFile(mount.filePath(u"selected.apng"_s))});
    QTRY_COMPARE_WITH_TIMEOUT(itemNamed(u"selected.apng"_s).contentType(),
                              std::optional<QString>(u"image/png"_s), 10000);
    QVERIFY(itemNamed(u"seen.apng"_s).isTypeOpen());
    QCOMPARE(itemNamed(u"seen.apng"_s).contentType(),
             std::optional<QString>(u"application/octet-stream"_s));
}

// A row on screen shows the kind its content gives wherever its name leaves the kind
// open: a name without an extension, and a name two types claim whose content is
// neither.
void PaneViewControllerTest::shownRowsShowTheKindTheirContentGives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("contentType");
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(64, '\0');
    QTest::newRow("text without extension")
        << u"notes"_s << QByteArray("plain words, nothing more\n") << u"text/plain"_s;
    QTest::newRow("picture without extension") << u"picture"_s << png << u"image/png"_s;
    QTest::newRow("text named like a font or a template")
        << u"table.otf"_s << QByteArray("plain words, nothing more\n") << u"text/plain"_s;
}

void PaneViewControllerTest::shownRowsShowTheKindTheirContentGives()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, contentType);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(name), bytes));
    QVERIFY(writeFile(dir.filePath(u"other.txt"_s), "plain words\n"));
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    const QString kind = QMimeDatabase().mimeTypeForName(contentType).comment();
    QVERIFY(!kind.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(shownKind(*pane, name).toLower(), kind.toLower(), 10000);
    QVERIFY(selectedNames(*pane).isEmpty());
}

// Another program overwrites a shown file of an extension no type claims with a
// picture: the row, never selected, shows a picture's kind.
void PaneViewControllerTest::aShownRowIsDecidedAgainWhenItsFileChanges()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"blob.dat"_s);
    QVERIFY(writeFile(path, QByteArray(64, '\0')));
    QVERIFY(writeFile(dir.filePath(u"other.txt"_s), "plain words\n"));
    OpenWatch watch(dir.path());
    QVERIFY(watch.isValid());
    auto pane = makePane(urlOf(dir));
    QVERIFY(waitForLoad(*pane));
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    const QString unknown =
        QMimeDatabase().mimeTypeForName(u"application/octet-stream"_s).comment().toLower();
    // Read once seen: still nothing the content tells.
    QStringList opened;
    QTRY_VERIFY_WITH_TIMEOUT((opened += watch.takeOpened()).contains(u"blob.dat"_s), 10000);
    QCOMPARE(shownKind(*pane, u"blob.dat"_s).toLower(), unknown);

    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(200, '\0');
    QVERIFY(writeFile(path, png));
    const QString picture = QMimeDatabase().mimeTypeForName(u"image/png"_s).comment().toLower();
    QTRY_COMPARE_WITH_TIMEOUT(shownKind(*pane, u"blob.dat"_s).toLower(), picture, 10000);
    QVERIFY(selectedNames(*pane).isEmpty());
}

QTEST_MAIN(PaneViewControllerTest)
#include "PaneViewControllerTest.moc"
