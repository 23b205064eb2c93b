#include "browser/NeighbourServices.h"
#include "browser/PaneViewController.h"
#include "model/FolderSizeCalculator.h"
#include "model/Settings.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

constexpr int timeout = 20000;

// What the pane must show for a folder: every block below it and its own.
qint64 blocksBelow(const QString &folder)
{
    qint64 total = 0;
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0)
        total += qint64(st.st_blocks) * 512;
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
    void sizeSortFollowsTheResult();
    void otherModesComputeNothing_data();
    void otherModesComputeNothing();
    void settingOffComputesNothing();
    void leavingDropsTheJobAndComingBackRestarts();
    void unreadableSubfolderGetsNoSize();

private:
    std::unique_ptr<PaneViewController> makePane(ViewMode mode);
    QUrl urlOf(const QString &relative) const
    {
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
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void PaneFolderSizesTest::init()
{
    m_settings = std::make_unique<Settings>(u"pane-sizes-test-%1"_s.arg(++m_domain));
    m_settings->registerDefaultSettings();
    m_settings->setCalculateFolderSizes(true);
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    m_calculator = std::make_unique<FolderSizeCalculator>();
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"big/a.bin"_s), QByteArray(300000, 'a')));
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"big/deeper/b.bin"_s), QByteArray(200000, 'b')));
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"small/c.txt"_s), QByteArray(10, 'c')));
    QVERIFY(QDir(m_dir.path()).mkdir(u"empty"_s));
    QVERIFY(writeFile(QDir(m_dir.path()).filePath(u"file.txt"_s), "x"));
}

void PaneFolderSizesTest::cleanup()
{
    m_calculator.reset();
    m_shell.reset();
    m_settings.reset();
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    QVERIFY(QDir().mkpath(m_dir.path()));
}

std::unique_ptr<PaneViewController> PaneFolderSizesTest::makePane(ViewMode mode)
{
    PaneServices services;
    services.settings = m_settings.get();
    services.shell = m_shell.get();
    services.fileOperations = &m_fileOperations;
    services.viewer = &m_viewer;
    services.folderSizes = m_calculator.get();
    auto pane = std::make_unique<PaneViewController>(
        QUrl::fromLocalFile(QDir::cleanPath(m_dir.path())), mode, services);
    if (!QTest::qWaitFor([&pane] { return !pane->isLoading(); }, timeout))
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
    QVERIFY(!pane->cachedFolderSize(urlOf(u"file.txt"_s)));
}

void PaneFolderSizesTest::sizeSortFollowsTheResult()
{
    m_settings->setValue(SettingsKey::foldersFirst, false);
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    pane->setSort(SortKey::Size, false);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isComputingFolderSizes(), timeout);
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
    QTest::qWait(300);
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
    QTest::qWait(300);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"big"_s)));
    // Turned on, the sizes come.
    m_settings->setCalculateFolderSizes(true);
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"big"_s)).has_value(), timeout);
}

void PaneFolderSizesTest::leavingDropsTheJobAndComingBackRestarts()
{
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    // Gone at once, before the scan can have reported.
    pane->navigateTo(urlOf(u"big"_s));
    QVERIFY(!pane->isComputingFolderSizes());
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), timeout);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"small"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"big/deeper"_s)).has_value(), timeout);
    pane->goBack();
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"small"_s)).has_value(), timeout);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"big/deeper"_s)));
}

void PaneFolderSizesTest::unreadableSubfolderGetsNoSize()
{
    if (::geteuid() == 0)
        QSKIP("Runs as root, which opens a folder of mode 000 all the same");
    const QString locked = QDir(m_dir.path()).filePath(u"locked"_s);
    QVERIFY(writeFile(QDir(locked).filePath(u"inside.txt"_s), "secret"));
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    auto pane = makePane(ViewMode::List);
    QVERIFY(pane);
    QTRY_VERIFY_WITH_TIMEOUT(pane->cachedFolderSize(urlOf(u"big"_s)).has_value(), timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isComputingFolderSizes(), timeout);
    QVERIFY(!pane->cachedFolderSize(urlOf(u"locked"_s)));
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0700) == 0);
}

QTEST_MAIN(PaneFolderSizesTest)
#include "PaneFolderSizesTest.moc"
