#include "browser/NeighbourServices.h"
#include "browser/PaneDelegate.h"
#include "browser/PaneViewController.h"
#include "model/FolderModel.h"
#include "model/Settings.h"
#include "support/RenamingWindow.h"
#include "support/TestFiles.h"
#include "views/ColumnViewController.h"
#include "views/FileCollectionView.h"
#include "views/FileOutlineView.h"
#include "views/FileTreeModel.h"
#include "views/ListViewController.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

// The folders opened in the list (and the column view's columns) follow their folder's
// changes while they are open, whoever makes them, row by row: the rows never name a
// file that went or miss one that came, and the selection, the open folders and the
// cursor stay where they were.
class ListOpenFoldersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void changesFromElsewhereShow_data();
    void changesFromElsewhereShow();
    void ownRenameKeepsItsRowSelected_data();
    void ownRenameKeepsItsRowSelected();
    void moveBetweenOpenFoldersShowsInBoth();
    void touchedFileMovesInDateOrder_data();
    void touchedFileMovesInDateOrder();
    void removedOpenFolderCloses_data();
    void removedOpenFolderCloses();
    void closedFolderReadsAgainWhenOpened();

private:
    QUrl urlOf(const QString &name = QString()) const;
    // Opens the folder at `name` and waits for its rows.
    void open(const QString &name);
    // The folder's row in the list; none in columns.
    QModelIndex indexOf(const QString &name) const;
    // The model whose rows show the folder at `name`: the list's, or its column's.
    QAbstractItemModel *modelShowing(const QString &name) const;
    QModelIndex currentIndex() const;
    // The names shown under the folder at `name`, in the order shown.
    QStringList shownIn(const QString &name) const;
    // The names on disk in the folder at `name`, in the pane's order.
    QStringList onDisk(const QString &name) const;
    QStringList selectedNames() const;
    QString currentName() const;

    QTemporaryDir m_config;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<BasicShellServices> m_shell;
    BasicFileOperations m_fileOperations;
    BasicViewerServices m_viewer;
    std::unique_ptr<PaneViewController> m_pane;
    ListViewController *m_list = nullptr;
    int m_domain = 0;
};

void ListOpenFoldersTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void ListOpenFoldersTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const QString &name : {u"sub/one.txt"_s, u"sub/two.txt"_s, u"sub/deeper/x.txt"_s,
                                u"sub/deeper/y.txt"_s, u"top.txt"_s})
        QVERIFY(writeFile(m_dir->filePath(name)));
    m_settings = std::make_unique<Settings>(u"open-folders-test-%1"_s.arg(++m_domain));
    m_settings->registerDefaultSettings();
    m_shell = std::make_unique<BasicShellServices>(*m_settings);
    PaneServices services;
    services.settings = m_settings.get();
    services.shell = m_shell.get();
    services.fileOperations = &m_fileOperations;
    services.viewer = &m_viewer;
    m_pane = std::make_unique<PaneViewController>(urlOf(), ViewMode::List, services);
    m_pane->resize(800, 500);
    QSignalSpy loaded(m_pane.get(), &PaneViewController::folderLoaded);
    QVERIFY(loaded.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->isLoading(), 10000);
    m_list = dynamic_cast<ListViewController *>(m_pane->content());
    QVERIFY(m_list != nullptr);
    open(u"sub"_s);
    open(u"sub/deeper"_s);
}

void ListOpenFoldersTest::cleanup()
{
    m_list = nullptr;
    m_pane.reset();
    m_shell.reset();
    m_settings.reset();
    m_dir.reset();
    // Every folder the pane followed was let go with it.
    QCOMPARE(FolderModel::liveCount(), 0);
}

QUrl ListOpenFoldersTest::urlOf(const QString &name) const
{
    return QUrl::fromLocalFile(name.isEmpty() ? QDir::cleanPath(m_dir->path())
                                              : m_dir->filePath(name));
}

void ListOpenFoldersTest::open(const QString &name)
{
    FileTreeModel *model = m_list->model();
    FileNode *node = model->nodeForUrl(urlOf(name));
    QVERIFY2(node != nullptr, qPrintable(name));
    m_list->outlineView()->expand(model->indexForNode(node));
    QTRY_VERIFY_WITH_TIMEOUT(node->children.has_value(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(name), onDisk(name), 10000);
}

QModelIndex ListOpenFoldersTest::indexOf(const QString &name) const
{
    if (m_list == nullptr)
        return {}; // a column's rows have no parent
    FileTreeModel *model = m_list->model();
    return model->indexForNode(model->nodeForUrl(urlOf(name)));
}

QAbstractItemModel *ListOpenFoldersTest::modelShowing(const QString &name) const
{
    if (m_list != nullptr)
        return m_list->model();
    const auto *columns = dynamic_cast<ColumnViewController *>(m_pane->content());
    for (int column = 0; columns != nullptr && column < columns->columnCount(); ++column) {
        if (columns->columnFolderUrl(column).adjusted(QUrl::StripTrailingSlash) == urlOf(name))
            return columns->columnList(column)->model();
    }
    return nullptr;
}

QStringList ListOpenFoldersTest::shownIn(const QString &name) const
{
    const QModelIndex parent = indexOf(name);
    const QAbstractItemModel *model = modelShowing(name);
    QStringList names;
    if ((m_list != nullptr && !parent.isValid()) || model == nullptr)
        return {u"(no row)"_s};
    for (int row = 0; row < model->rowCount(parent); ++row)
        names.append(model->data(model->index(row, 0, parent)).toString());
    return names;
}

QStringList ListOpenFoldersTest::onDisk(const QString &name) const
{
    const Result<QList<FileItem>> items =
        readSortedListing(urlOf(name), false, m_pane->sortOrder(), {});
    QStringList names;
    if (items) {
        for (const FileItem &item : *items)
            names.append(item.name);
    }
    return names;
}

QStringList ListOpenFoldersTest::selectedNames() const
{
    QStringList names;
    for (const FileItem &item : m_pane->content()->selectedItems())
        names.append(item.name);
    return names;
}

QModelIndex ListOpenFoldersTest::currentIndex() const
{
    if (m_list != nullptr)
        return m_list->outlineView()->currentIndex().siblingAtColumn(0);
    const auto *columns = dynamic_cast<ColumnViewController *>(m_pane->content());
    const int column = columns != nullptr ? columns->selectedColumn() : -1;
    return column >= 0 ? columns->columnList(column)->currentIndex() : QModelIndex();
}

QString ListOpenFoldersTest::currentName() const { return currentIndex().data().toString(); }

void ListOpenFoldersTest::changesFromElsewhereShow_data()
{
    QTest::addColumn<ViewMode>("view");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("change"); // "add", "remove" or "rename" `changed`
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("selected"); // a row that stays
    // In the list, the folder open in the list; in columns, the column showing it, with
    // the folder inside it (or a file) selected.
    for (const auto &[view, folder, changed, selected] :
         {std::tuple{ViewMode::List, u"sub"_s, u"one.txt"_s, u"two.txt"_s},
          std::tuple{ViewMode::List, u"sub/deeper"_s, u"x.txt"_s, u"y.txt"_s},
          std::tuple{ViewMode::Columns, u"sub"_s, u"one.txt"_s, u"deeper"_s},
          std::tuple{ViewMode::Columns, u"sub/deeper"_s, u"x.txt"_s, u"y.txt"_s}}) {
        for (const QString &change : {u"add"_s, u"remove"_s, u"rename"_s})
            QTest::addRow("%s: %s in %s", view == ViewMode::List ? "list" : "columns",
                          qPrintable(change), qPrintable(folder))
                << view << folder << change << changed << selected;
    }
}

// Another program changes an open sub-folder: the rows follow, one by one, where they
// stand, and the selection, the current row and the folders open below stay.
void ListOpenFoldersTest::changesFromElsewhereShow()
{
    QFETCH(ViewMode, view);
    QFETCH(QString, folder);
    QFETCH(QString, change);
    QFETCH(QString, changed);
    QFETCH(QString, selected);
    if (view == ViewMode::Columns) {
        m_pane->setViewMode(ViewMode::Columns);
        m_list = nullptr;
    }
    m_pane->selectURLs({urlOf(folder + u'/' + selected)});
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(), QStringList{selected}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(folder), onDisk(folder), 10000);
    QCOMPARE(currentName(), selected);
    QAbstractItemModel *model = modelShowing(folder);
    QVERIFY(model != nullptr);
    const QPersistentModelIndex parent = indexOf(folder);
    const QPersistentModelIndex current = currentIndex();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

    const QString path = m_dir->filePath(folder + u'/' + changed);
    if (change == u"add")
        QVERIFY(writeFile(m_dir->filePath(folder + u"/new.txt"_s)));
    else if (change == u"remove")
        QVERIFY(QFile::remove(path));
    else
        QVERIFY(QFile::rename(path, m_dir->filePath(folder + u"/zz-renamed.txt"_s)));
    QVERIFY(onDisk(folder) != shownIn(folder));
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(folder), onDisk(folder), 10000);

    QCOMPARE(resets.size(), 0);
    QCOMPARE(modelShowing(folder), model);
    QCOMPARE(inserted.isEmpty(), change == u"remove");
    QCOMPARE(removed.isEmpty(), change == u"add");
    // Under the folder's own row.
    for (const QSignalSpy *spy : {&inserted, &removed}) {
        for (const QList<QVariant> &signal : *spy)
            QCOMPARE(signal.at(0).toModelIndex(), QModelIndex(parent));
    }
    QCOMPARE(selectedNames(), QStringList{selected});
    QVERIFY(current.isValid());
    QCOMPARE(currentIndex(), QModelIndex(current));
    QCOMPARE(currentName(), selected);
    // The open folders stay open, the other one as it was.
    QCOMPARE(shownIn(u"sub"_s), onDisk(u"sub"_s));
    QCOMPARE(shownIn(u"sub/deeper"_s), onDisk(u"sub/deeper"_s));
    if (m_list != nullptr) {
        QVERIFY(m_list->outlineView()->isExpanded(indexOf(u"sub"_s)));
        QVERIFY(m_list->outlineView()->isExpanded(indexOf(u"sub/deeper"_s)));
    }
}

void ListOpenFoldersTest::ownRenameKeepsItsRowSelected_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("open folder") << u"sub"_s << u"one.txt"_s;
    QTest::newRow("folder inside it") << u"sub/deeper"_s << u"x.txt"_s;
}

// F2 on a row inside an open folder: the row takes its new name and stays selected,
// and renaming it back (what undo does) brings the old name back the same way.
void ListOpenFoldersTest::ownRenameKeepsItsRowSelected()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    RenamingWindow window;
    m_pane->setDelegate(&window);
    m_pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    QSignalSpy resets(m_list->model(), &QAbstractItemModel::modelAboutToBeReset);

    m_pane->selectURLs({urlOf(folder + u'/' + name)});
    QCOMPARE(selectedNames(), QStringList{name});
    FileOutlineView *outline = m_list->outlineView();
    outline->setFocus();
    m_pane->renameSelectedItems();
    auto *editor = outline->findChild<QLineEdit *>();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->selectedText(), QFileInfo(name).completeBaseName());
    QTest::keyClicks(editor, u"renamed"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir->filePath(folder + u"/renamed.txt"_s)),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(folder), onDisk(folder), 10000);
    QVERIFY(!shownIn(folder).contains(name));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(), QStringList{u"renamed.txt"_s}, 10000);
    QCOMPARE(currentName(), u"renamed.txt"_s);
    QVERIFY(outline->hasFocus());

    // Back to the old name through the same path.
    const FileNode *renamed = m_list->model()->nodeForUrl(urlOf(folder + u"/renamed.txt"_s));
    QVERIFY(renamed != nullptr);
    m_pane->commitRename(renamed->item, name);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir->filePath(folder + u'/' + name)), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(folder), onDisk(folder), 10000);
    QVERIFY(shownIn(folder).contains(name));
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(), QStringList{name}, 10000);
    QCOMPARE(currentName(), name);
    QCOMPARE(resets.size(), 0);
    QVERIFY(outline->isExpanded(indexOf(u"sub/deeper"_s)));
    m_pane->setDelegate(nullptr);
}

// A file moved from one open folder into another open inside it leaves the first
// and shows in the second.
void ListOpenFoldersTest::moveBetweenOpenFoldersShowsInBoth()
{
    QSignalSpy resets(m_list->model(), &QAbstractItemModel::modelAboutToBeReset);
    QVERIFY(QFile::rename(m_dir->filePath(u"sub/one.txt"_s),
                          m_dir->filePath(u"sub/deeper/one.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub/deeper"_s), onDisk(u"sub/deeper"_s), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub"_s), onDisk(u"sub"_s), 10000);
    QVERIFY(!shownIn(u"sub"_s).contains(u"one.txt"_s));
    QCOMPARE(resets.size(), 0);
}

void ListOpenFoldersTest::touchedFileMovesInDateOrder_data()
{
    QTest::addColumn<ViewMode>("view");
    QTest::newRow("list") << ViewMode::List;
    QTest::newRow("columns") << ViewMode::Columns;
}

// In date order a file written anew moves to its new place, selected as it was.
void ListOpenFoldersTest::touchedFileMovesInDateOrder()
{
    QFETCH(ViewMode, view);
    const auto setModified = [this](const QString &name, qint64 seconds) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds),
                                 QFileDevice::FileModificationTime));
    };
    setModified(u"sub/deeper/x.txt"_s, 1'000'000'000);
    setModified(u"sub/deeper/y.txt"_s, 1'100'000'000);
    m_pane->setSort(SortKey::Modified, false); // newest first
    if (view == ViewMode::Columns) {
        m_pane->setViewMode(ViewMode::Columns);
        m_list = nullptr;
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub/deeper"_s),
                                  (QStringList{u"y.txt"_s, u"x.txt"_s}), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_list->outlineView()->isExpanded(indexOf(u"sub/deeper"_s)),
                                 10000);
    }
    m_pane->selectURLs({urlOf(u"sub/deeper/x.txt"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(selectedNames(), QStringList{u"x.txt"_s}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub/deeper"_s), (QStringList{u"y.txt"_s, u"x.txt"_s}),
                              10000);
    QAbstractItemModel *model = modelShowing(u"sub/deeper"_s);
    QVERIFY(model != nullptr);
    QSignalSpy resets(model, &QAbstractItemModel::modelAboutToBeReset);

    setModified(u"sub/deeper/x.txt"_s, 1'200'000'000);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub/deeper"_s), (QStringList{u"x.txt"_s, u"y.txt"_s}),
                              10000);
    QCOMPARE(selectedNames(), QStringList{u"x.txt"_s});
    QCOMPARE(currentName(), u"x.txt"_s);
    QCOMPARE(resets.size(), 0);
}

void ListOpenFoldersTest::removedOpenFolderCloses_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("parent"); // empty: the pane's own folder
    QTest::newRow("inside an open folder") << u"sub/deeper"_s << u"sub"_s;
    QTest::newRow("in the pane's folder") << u"sub"_s << QString();
}

// An open folder removed by another program goes with its rows and open folders,
// and nothing follows it any more.
void ListOpenFoldersTest::removedOpenFolderCloses()
{
    QFETCH(QString, removed);
    QFETCH(QString, parent);
    m_pane->selectURLs({urlOf(u"top.txt"_s)});
    QSignalSpy resets(m_list->model(), &QAbstractItemModel::modelAboutToBeReset);
    QVERIFY(m_pane->subfolderModel(urlOf(u"sub/deeper"_s)) != nullptr);

    QVERIFY(QDir(m_dir->filePath(removed)).removeRecursively());
    if (parent.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->visibleItems().size(), 1, 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(parent), onDisk(parent), 10000);
    QCOMPARE(m_list->model()->nodeForUrl(urlOf(removed)), nullptr);
    QCOMPARE(m_list->model()->nodeForUrl(urlOf(u"sub/deeper/x.txt"_s)), nullptr);
    QCOMPARE(m_pane->subfolderModel(urlOf(removed)), nullptr);
    QCOMPARE(m_pane->subfolderModel(urlOf(u"sub/deeper"_s)), nullptr);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(selectedNames(), QStringList{u"top.txt"_s});
    if (!parent.isEmpty())
        QVERIFY(m_list->outlineView()->isExpanded(indexOf(parent)));
}

// A closed folder is followed no more; opened again, it and the folder open inside it
// show what they hold now.
void ListOpenFoldersTest::closedFolderReadsAgainWhenOpened()
{
    FileOutlineView *outline = m_list->outlineView();
    outline->collapse(indexOf(u"sub"_s));
    QCOMPARE(m_pane->subfolderModel(urlOf(u"sub"_s)), nullptr);
    QCOMPARE(m_pane->subfolderModel(urlOf(u"sub/deeper"_s)), nullptr);

    QVERIFY(writeFile(m_dir->filePath(u"sub/three.txt"_s)));
    QVERIFY(QFile::remove(m_dir->filePath(u"sub/deeper/x.txt"_s)));
    QVERIFY(writeFile(m_dir->filePath(u"sub/deeper/z.txt"_s)));
    QVERIFY(QFile::remove(m_dir->filePath(u"sub/two.txt"_s)));

    QSignalSpy resets(m_list->model(), &QAbstractItemModel::modelAboutToBeReset);
    outline->expand(indexOf(u"sub"_s));
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub"_s), onDisk(u"sub"_s), 10000);
    QVERIFY(outline->isExpanded(indexOf(u"sub/deeper"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub/deeper"_s), onDisk(u"sub/deeper"_s), 10000);
    QCOMPARE(resets.size(), 0);
    QVERIFY(m_pane->subfolderModel(urlOf(u"sub/deeper"_s)) != nullptr);

    // Followed again from then on.
    QVERIFY(writeFile(m_dir->filePath(u"sub/deeper/w.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(u"sub/deeper"_s), onDisk(u"sub/deeper"_s), 10000);
}

QTEST_MAIN(ListOpenFoldersTest)
#include "ListOpenFoldersTest.moc"
