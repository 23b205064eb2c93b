/*
 * Checks which sub-folders a pane computes sizes for, when it does so and when the sizes appear. A
 * fresh set of settings, shell services and calculator is built around a small folder tree for
 * every test run, and services() hands pointers to them to the pane. Most tests get a loaded pane
 * from makePane, wait until it stops computing, then compare its cached sizes with blocksBelow,
 * which measures the same tree independently. Where nothing should happen, they check the
 * calculator's scan count at once and look for a size again after a pause.
 */
#include "browser/PaneFolderSizes.h"

#include "browser/NeighbourServices.h"
#include "browser/PaneViewController.h"
#include "model/FolderSizeCalculator.h"
#include "model/Settings.h"
#include "support/PaneLoading.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds, and only an upper bound: the waits end as soon as their condition holds.
constexpr int timeout = 20000;

// What the pane must show for a folder: every block below it and its own.
qint64 blocksBelow(const QString &folder)
{
    qint64 total = 0;
    struct stat st;
    // st_blocks counts units of 512 bytes whatever the file system's block size. With 4096-byte
    // blocks and no compression, a.bin's 300000 bytes take 74 blocks, so 592 units or 303104
    // bytes. lstat measures a symbolic link itself, not its target.
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0)
        total += qint64(st.st_blocks) * 512;
    // Hidden and System bring in dot files and broken links, which take up space too. Links to
    // folders are not followed, so nothing outside the tree is added.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0)
            total += qint64(st.st_blocks) * 512;
    }
    return total;
}

} // namespace

class PaneFolderSizesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listViewShowsSubfolderSizes();
    void sizesArriveProgressively();
    void expandingTwiceDuringTheScanStartsOneNestedScan();
    void sizeSortFollowsTheResult();
    void otherModesComputeNothing_data();
    void otherModesComputeNothing();
    void settingOffComputesNothing();
    void leavingDropsTheJobAndComingBackRestarts();
    void unreadableSubfolderGetsNoSize();

private:
    std::unique_ptr<PaneViewController> makePane(ViewMode mode);
    PaneServices services();
    QUrl urlOf(const QString &relative) const
    {
        // Cleaned just as makePane cleans the pane's own path, so that both spell a folder the
        // same way.
        return QUrl::fromLocalFile(QDir::cleanPath(QDir(m_dir.path()).filePath(relative)));
    }

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    std::unique_ptr<FolderSizeCalculator> m_calculator;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    int m_domain = 0;
};

void PaneFolderSizesTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set before init() builds the first Settings, so that configuration is looked up in the
    // temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void PaneFolderSizesTest::init()
{
    // The counter gives each run a name of its own, "pane-sizes-test-1", then "pane-sizes-test-2",
    // so a value changed in one test is not met in the next.
    m_settings = std::make_unique<Settings>(u"pane-sizes-test-%1"_s.arg(++m_domain));
    m_settings->registerDefaultSettings();
    m_settings->setCalculateFolderSizes(true);
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_calculator = std::make_unique<FolderSizeCalculator>();
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"big/a.bin"_s), QByteArray(300000, 'a')));
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"big/deeper/b.bin"_s), QByteArray(200000, 'b')));
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"small/c.txt"_s), QByteArray(10, 'c')));
    // Made by hand because it holds no file: the other folders come into being with the files
    // written into them.
    QVERIFY(QDir(m_dir.path()).mkdir(u"empty"_s));
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"file.txt"_s), "x"));
}

void PaneFolderSizesTest::cleanup()
{
    // The reverse of init(), since the shell services were built on the settings. The panes that
    // point to these objects are locals of the tests and are gone by now.
    m_calculator.reset();
    m_shell.reset();
    m_settings.reset();
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    // The QTemporaryDir lives as long as the test object, so its folder has to exist again, empty,
    // for the next init().
    QVERIFY(QDir().mkpath(m_dir.path()));
}

PaneServices PaneFolderSizesTest::services()
{
    PaneServices services;
    services.settings = m_settings.get();
    services.shell = m_shell.get();
    services.fileOperations = &m_fileOperations;
    services.viewer = &m_viewer;
    services.folderSizes = m_calculator.get();
    return services;
}

std::unique_ptr<PaneViewController> PaneFolderSizesTest::makePane(ViewMode mode)
{
    auto pane = std::make_unique<PaneViewController>(
        QUrl::fromLocalFile(QDir::cleanPath(m_dir.path())), mode, services());
    // QVERIFY returns without a value and so cannot be used here. A null pane tells the caller
    // that loading failed.
    if (!Test::waitForLoad(pane.get(), timeout))
        return nullptr;
    return pane;
}

void PaneFolderSizesTest::listViewShowsSubfolderSizes()
{
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isComputingFolderSizes(), timeout);
    for (const QString &folder : {u"big"_s, u"small"_s, u"empty"_s}) {
        const auto size = pane->cachedFolderSize(urlOf(folder));
        QVERIFY2(size, qPrintable(folder));
        QCOMPARE(*size, blocksBelow(QDir(m_dir.path()).filePath(folder)));
    }
    // A plain file gets no entry, even once the job has ended.
    QVERIFY(!pane->cachedFolderSize(urlOf(u"file.txt"_s)));
}

void PaneFolderSizesTest::sizesArriveProgressively()
{
    // Folders without sub-folders: the scan's first running report carries the one it
    // read first, while the others are still being read.
    const QString leaves = QDir(m_dir.path()).filePath(u"leaves"_s);
    const QStringList names{u"a"_s, u"b"_s, u"c"_s};
    for (const QString &name : names) {
        for (int i = 0; i < 30; ++i)
            QVERIFY(writeFile(QDir(leaves).filePath(u"%1/f%2"_s.arg(name).arg(i)),
                              QByteArray(5000, 'x')));
    }
    // Built directly and not by makePane, which waits for the load: reports could arrive during
    // that wait, before the connection below is made.
    PaneViewController pane(QUrl::fromLocalFile(leaves), ViewMode::List, services());
    auto *jobs = pane.findChild<PaneFolderSizes *>();
    QVERIFY(jobs);
    struct Report
    {
        bool isFinal;
        int shown; // sub-folders the pane shows a size for once the report is applied
        bool computing;
    };
    QList<Report> reports;
    // Connected after the pane's own receiver, so each entry sees the report applied.
    connect(
        jobs, &PaneFolderSizes::folderSizesArrived, this,
        [&](const QHash<QString, qint64> &, const QUrl &, bool isFinal) {
            int shown = 0;
            for (const QString &name : names)
                shown +=
                    pane.cachedFolderSize(QUrl::fromLocalFile(leaves + u'/' + name)).has_value();
            reports.append({isFinal, shown, pane.isComputingFolderSizes()});
        });
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.last().isFinal, timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isComputingFolderSizes(), timeout);
    QVERIFY(reports.size() >= 2);
    QVERIFY(!reports.first().isFinal);
    // Of the three folders, the first report shows 1 and the last shows 3. How many reports come
    // between them is left open.
    QCOMPARE(reports.first().shown, 1);
    QVERIFY(reports.first().computing);
    QCOMPARE(reports.last().shown, 3);
    for (const QString &name : names)
        QCOMPARE(*pane.cachedFolderSize(QUrl::fromLocalFile(leaves + u'/' + name)),
                 blocksBelow(QDir(leaves).filePath(name)));
}

void PaneFolderSizesTest::expandingTwiceDuringTheScanStartsOneNestedScan()
{
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isComputingFolderSizes(), timeout);
    auto *jobs = pane->findChild<PaneFolderSizes *>();
    QVERIFY(jobs);
    // The spies start after the pane's first job has ended, so they count only what the nested
    // scan sends.
    QSignalSpy ended(jobs, &PaneFolderSizes::jobEnded);
    QSignalSpy arrived(jobs, &PaneFolderSizes::nestedSizesArrived);

    // The rows below "big", as its expansion lists them.
    FileItem deeper;
    deeper.setUrl(urlOf(u"big/deeper"_s));
    deeper.name = u"deeper"_s;
    deeper.isFolder = true;
    FileItem file;
    file.setUrl(urlOf(u"big/a.bin"_s));
    file.name = u"a.bin"_s;
    file.size = 300000;
    // Expanded, collapsed and expanded again before the first scan has reported: the
    // results of a scan only come through the event loop, which has not run yet.
    pane->startNestedFolderSizes({file, deeper}, urlOf(u"big"_s));
    pane->startNestedFolderSizes({file, deeper}, urlOf(u"big"_s));
    QVERIFY(pane->isComputingFolderSizes());
    // The second call must join the running scan: two calls, yet a count of 1.
    QCOMPARE(m_calculator->runningScanCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isComputingFolderSizes(), timeout);
    QCOMPARE(*pane->cachedFolderSize(deeper.url()),
             blocksBelow(QDir(m_dir.path()).filePath(u"big/deeper"_s)));
    // A second scan would end a little later than the first, so the count of ended jobs is read
    // only after a pause.
    Test::watchNothingHappens(200);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!arrived.isEmpty());
    // Once it has ended, expanding again finds the size known and starts nothing.
    pane->startNestedFolderSizes({file, deeper}, urlOf(u"big"_s));
    QVERIFY(!pane->isComputingFolderSizes());
    QCOMPARE(m_calculator->runningScanCount(), 0);
}

void PaneFolderSizesTest::sizeSortFollowsTheResult()
{
    // With folders kept first, file.txt could not compete with them and the order would say less
    // about size.
    m_settings->setValue(SettingsKey::foldersFirst, false);
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    pane->setSort(SortKey::Size, false);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isComputingFolderSizes(), timeout);
    // Polled, as the rows may be sorted anew only after the job has ended. The largest comes
    // first: big holds 500000 bytes, small holds 10.
    QTRY_COMPARE_WITH_TIMEOUT(pane->visibleItems().first().name, u"big"_s, timeout);
    QStringList names;
    for (const FileItem &item : pane->visibleItems())
        names.append(item.name);
    QVERIFY(names.indexOf(u"big"_s) < names.indexOf(u"small"_s));
}

void PaneFolderSizesTest::otherModesComputeNothing_data()
{
    QTest::addColumn<ViewMode>("mode");
    QTest::newRow("icons") << ViewMode::Icons;
    QTest::newRow("columns") << ViewMode::Columns;
    QTest::newRow("gallery") << ViewMode::Gallery;
}

void PaneFolderSizesTest::otherModesComputeNothing()
{
    QFETCH(ViewMode, mode);
    auto pane = makePane(mode);
    QVERIFY(pane);
    QVERIFY(!pane->isComputingFolderSizes());
    QCOMPARE(m_calculator->runningScanCount(), 0);
    // Gives a scan that starts late the time to show itself; the checks above only see this
    // moment.
    Test::watchNothingHappens(300);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"big"_s)));
    // Switching to the list starts the job for what still lacks a size.
    pane->setViewMode(ViewMode::List);
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"big"_s)).has_value(), timeout);
}

void PaneFolderSizesTest::settingOffComputesNothing()
{
    m_settings->setCalculateFolderSizes(false);
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    QVERIFY(!pane->isComputingFolderSizes());
    QCOMPARE(m_calculator->runningScanCount(), 0);
    Test::watchNothingHappens(300);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"big"_s)));
    // Turned on, the sizes come.
    m_settings->setCalculateFolderSizes(true);
    // The same pane has to notice the setting by itself: nothing reloads it here.
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"big"_s)).has_value(), timeout);
}

void PaneFolderSizesTest::leavingDropsTheJobAndComingBackRestarts()
{
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    // Gone at once, before the scan can have reported.
    pane->navigateTo(urlOf(u"big"_s));
    // No event loop has run since navigateTo, so the old job must be dropped within that call.
    QVERIFY(!pane->isComputingFolderSizes());
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), timeout);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"small"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"big/deeper"_s)).has_value(), timeout);
    pane->goBack();
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"small"_s)).has_value(), timeout);
    // Sizes last only as long as the folder they were shown in: going back drops those found
    // inside big.
    QVERIFY(!pane->cachedFolderSize(urlOf(u"big/deeper"_s)));
}

void PaneFolderSizesTest::unreadableSubfolderGetsNoSize()
{
    if (::geteuid() == 0)
        QSKIP("Runs as root, which opens a folder of mode 000 all the same");
    const QString locked = QDir(m_dir.path()).filePath(u"locked"_s);
    QVERIFY(writeFile(QDir(locked).filePath(u"inside.txt"_s), "secret"));
    // Closed only after the file is inside, as nothing could be written there afterwards.
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    // A size for big proves that the job really ran, so the missing size of locked is a result and
    // not just early.
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"big"_s)).has_value(), timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isComputingFolderSizes(), timeout);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"locked"_s)));
    // cleanup() cannot empty a folder it may not open, so the mode is put back first.
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0700) == 0);
}

QTEST_MAIN(PaneFolderSizesTest)
#include "PaneFolderSizesTest.moc"
