#include "views/FileTreeModel.h"

#include "model/RowDiff.h"
#include "platform/LocalPath.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace Vorel;
using namespace Qt::StringLiterals;

class FileTreeModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editsChangeOnlyTheirRows();
    void editsRefuseAnotherList();
    void topLevelRowsAnswerFromTheirItems_data();
    void topLevelRowsAnswerFromTheirItems();
    void folderRowsFollowTheirFolder_data();
    void folderRowsFollowTheirFolder();
    void goneOpenFolderTakesItsRows();
    void rowsWhoseNamesShowAlikeKeepTheirNodes();
    void scatteredRowsAnswerRightAtEveryStep_data();
    void scatteredRowsAnswerRightAtEveryStep();
    void manyRunsAreTakenAsSteps_data();
    void manyRunsAreTakenAsSteps();
};

namespace {

FileItem make(const QString &name, qint64 size = 1)
{
    FileItem item;
    item.name = name;
    item.setUrl(QUrl::fromLocalFile(u"/f/"_s + name));
    item.size = size;
    return item;
}

FileItem makeFolder(const QString &name)
{
    FileItem folder = make(name);
    folder.isFolder = true;
    folder.size = {};
    return folder;
}

// A record in the folder `/f/<folder>`, a folder when its name starts with "d".
FileItem makeIn(const QString &folder, const QString &name, qint64 size = 1)
{
    FileItem item;
    item.name = name;
    item.setUrl(QUrl::fromLocalFile(u"/f/"_s + folder + u'/' + name));
    item.isFolder = name.startsWith(u'd');
    if (!item.isFolder)
        item.size = size;
    return item;
}

QList<FileItem> itemsIn(const QString &folder, const QStringList &names)
{
    QList<FileItem> items;
    for (const QString &name : names)
        items.append(makeIn(folder, name));
    return items;
}

QStringList childNames(const FileTreeModel &model, const QModelIndex &parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names.append(model.data(model.index(row, 0, parent)).toString());
    return names;
}

QStringList rowNames(const FileTreeModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.nodeAt(model.index(row, 0))->item.name);
    return names;
}

// Names "d000", "f001", …: every third a folder.
QStringList numberedNames(int count, int step = 1, int from = 0)
{
    QStringList names;
    for (int n = from; n < count; n += step)
        names.append(u"%1%2"_s.arg(QChar(n % 3 == 0 ? u'd' : u'f')).arg(n, 3, 10, QChar(u'0')));
    return names;
}

// Whether every row under `parent` is found again from its node, and every open
// folder's rows lead back to it: what a view or selection model may ask at any
// signal. Empty when so, else the first row that does not.
QString firstInconsistentRow(const FileTreeModel &model, const QModelIndex &parent)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const FileNode *node = model.nodeAt(index);
        if (node == nullptr)
            return u"row %1 has no node"_s.arg(row);
        if (model.indexForNode(node) != index)
            return u"%1 in row %2 answers row %3"_s.arg(node->item.name)
                .arg(row)
                .arg(model.indexForNode(node).row());
        if (model.rowCount(index) > 0 && model.parent(model.index(0, 0, index)) != index)
            return u"the rows of %1 in row %2 lead to row %3"_s.arg(node->item.name)
                .arg(row)
                .arg(model.parent(model.index(0, 0, index)).row());
    }
    return {};
}

} // namespace

void FileTreeModelTest::editsChangeOnlyTheirRows()
{
    FileTreeModel model;
    // Reads the rows around each step as it goes: each must be the one that stands there.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<FileItem> items{make(u"a"_s), make(u"c"_s), make(u"e"_s), make(u"g"_s)};
    model.setRoots(items);
    QItemSelectionModel selection(&model);
    selection.select(model.index(2, 0),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows); // "e"
    const QPersistentModelIndex current = model.index(3, 0);                   // "g"
    FileNode *keptNode = model.nodeAt(model.index(2, 0));                      // "e", made now

    const FileSortOrder order;
    const ReadEntries entries{{make(u"b"_s).url(), make(u"b"_s)},
                              {make(u"a"_s).url(), std::nullopt},
                              {make(u"e"_s).url(), make(u"e"_s, 40)},
                              {make(u"f"_s).url(), make(u"f"_s)}};
    const ListingEdits edits = listingEdits(items, entries, order, {});
    QList<FileItem> changed = items;
    applyListingEdits(changed, edits);
    QVERIFY(model.changeRoots(changed, rowChangesOf(edits)));

    QCOMPARE(rowNames(model), (QStringList{u"b"_s, u"c"_s, u"e"_s, u"f"_s, u"g"_s}));
    // The model shows the list it was given, not a copy of its own.
    QCOMPARE(changed.constData(), model.rootItems().constData());
    QCOMPARE(model.rowCount(), 5);
    // A row changed where it stands keeps its node (and an editor open on it).
    QCOMPARE(model.nodeAt(model.index(2, 0)), keptNode);
    QCOMPARE(keptNode->item.size, std::optional<qint64>(40));
    QCOMPARE(keptNode->row, 2);
    // Rows that stay keep their selection and follow the rows that came and went.
    QCOMPARE(selection.selectedRows(), (QModelIndexList{model.index(2, 0)}));
    QCOMPARE(current.row(), 4);
    QCOMPARE(model.nodeForUrl(make(u"f"_s).url()), model.nodeAt(model.index(3, 0)));
    QCOMPARE(model.nodeForUrl(make(u"a"_s).url()), nullptr);
}

void FileTreeModelTest::editsRefuseAnotherList()
{
    FileTreeModel model;
    const QList<FileItem> shown{make(u"a"_s), make(u"c"_s)};
    model.setRoots(shown);
    // Rows that do not fit the steps (made from other rows), and a new order, which
    // is a new tree, change nothing.
    QList<FileItem> other{make(u"a"_s), make(u"c"_s), make(u"d"_s)};
    const ListingEdits edits =
        listingEdits(other, {{make(u"b"_s).url(), make(u"b"_s)}}, FileSortOrder{}, {});
    applyListingEdits(other, edits);
    QVERIFY(!model.changeRoots(other, rowChangesOf(edits)));
    RowChanges reorder;
    reorder.placeOf = {1, 0};
    QVERIFY(!model.changeRoots({make(u"c"_s), make(u"a"_s)}, reorder));
    QCOMPARE(rowNames(model), (QStringList{u"a"_s, u"c"_s}));
}

void FileTreeModelTest::topLevelRowsAnswerFromTheirItems_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("hasNode"); // a view asked for the row's node before
    QTest::newRow("file") << false << false;
    QTest::newRow("file with a node") << false << true;
    QTest::newRow("folder") << true << false;
    QTest::newRow("folder with a node") << true << true;
}

// A top-level row is answered without a node of its own; the answers are the
// same whether or not one was made.
void FileTreeModelTest::topLevelRowsAnswerFromTheirItems()
{
    QFETCH(bool, isFolder);
    QFETCH(bool, hasNode);
    FileTreeModel model;
    FileItem item = make(u"d"_s);
    item.isFolder = isFolder;
    model.setRoots({make(u"a"_s), item});
    const QModelIndex index = model.index(1, 0);
    if (hasNode)
        QCOMPARE(model.nodeAt(index)->item.name, u"d"_s);
    QCOMPARE(model.data(index, Qt::DisplayRole).toString(), u"d"_s);
    QCOMPARE(model.data(index, Qt::EditRole).toString(), u"d"_s);
    QCOMPARE(model.hasChildren(index), isFolder);
    QCOMPARE(model.hasChildren(model.index(1, 1)), false);
    QCOMPARE(model.canFetchMore(index), isFolder);
    QCOMPARE(bool(model.flags(index) & Qt::ItemIsDropEnabled), isFolder);
    // An outline never offers to open a row marked so: only files are.
    QCOMPARE(bool(model.flags(index) & Qt::ItemNeverHasChildren), !isFolder);
    QVERIFY(model.flags(index) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(1, 1)) & Qt::ItemIsEditable));
    QCOMPARE(model.flags(model.index(5, 0)), Qt::ItemIsDropEnabled); // no such row
    QCOMPARE(model.data(model.index(5, 0), Qt::DisplayRole), QVariant());
    if (!isFolder)
        return;
    // Once its children are read (none, with no host), there is nothing more to fetch.
    QVERIFY(model.loadChildren(model.nodeAt(index)));
    QCOMPARE(model.canFetchMore(index), false);
    QCOMPARE(model.hasChildren(index), true);
}

void FileTreeModelTest::folderRowsFollowTheirFolder_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("grown"); // a file whose size changed, kept where it stands
    // Taken as the runs of rows the folder's arrangement gives, or whole (compared with
    // the rows shown); a new order only whole.
    QTest::addColumn<bool>("byRuns");
    const auto addBothWays = [](const char *name, const QStringList &before,
                                const QStringList &after, const QString &grown) {
        for (const bool byRuns : {false, true})
            QTest::addRow("%s, %s", name, byRuns ? "by runs" : "whole")
                << before << after << grown << byRuns;
    };
    addBothWays("added", QStringList{u"a"_s, u"c"_s, u"dir"_s},
                QStringList{u"a"_s, u"b"_s, u"c"_s, u"dir"_s, u"e"_s}, QString());
    addBothWays("removed", QStringList{u"a"_s, u"b"_s, u"c"_s, u"dir"_s},
                QStringList{u"b"_s, u"dir"_s}, QString());
    addBothWays("renamed", QStringList{u"a"_s, u"b"_s, u"dir"_s},
                QStringList{u"a"_s, u"dir"_s, u"f"_s}, QString());
    addBothWays("open folder goes", QStringList{u"a"_s, u"dir"_s, u"e"_s},
                QStringList{u"a"_s, u"e"_s}, QString());
    QTest::newRow("first goes last")
        << QStringList{u"a"_s, u"b"_s, u"dir"_s, u"e"_s}
        << QStringList{u"b"_s, u"dir"_s, u"e"_s, u"a"_s} << QString() << false;
    QTest::newRow("open folder goes first")
        << QStringList{u"a"_s, u"b"_s, u"dir"_s, u"e"_s}
        << QStringList{u"dir"_s, u"a"_s, u"b"_s, u"e"_s} << QString() << false;
    QTest::newRow("reversed") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"dir"_s, u"e"_s}
                              << QStringList{u"e"_s, u"dir"_s, u"c"_s, u"b"_s, u"a"_s}
                              << QString() << false;
    QTest::newRow("all at once") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"dir"_s, u"e"_s}
                                 << QStringList{u"g"_s, u"e"_s, u"a"_s, u"dir"_s, u"h"_s}
                                 << u"a"_s << false;
    addBothWays("changed in place", QStringList{u"a"_s, u"b"_s, u"dir"_s},
                QStringList{u"a"_s, u"b"_s, u"dir"_s}, u"b"_s);
    addBothWays("grown among others", QStringList{u"a"_s, u"b"_s, u"dir"_s, u"e"_s},
                QStringList{u"b"_s, u"c"_s, u"dir"_s, u"e"_s}, u"e"_s);
    addBothWays("emptied", QStringList{u"a"_s, u"dir"_s}, QStringList{}, QString());
}

// An open folder's rows read again are taken row by row: every row still there
// keeps its node, its selection and its place in the eyes of the views, and an
// open folder among them keeps its own rows, wherever it moves.
void FileTreeModelTest::folderRowsFollowTheirFolder()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, grown);
    QFETCH(bool, byRuns);
    FileTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const FileItem top = makeFolder(u"top"_s);
    model.setRoots({make(u"a"_s), top});
    const QModelIndex topIndex = model.index(1, 0);
    QVERIFY(model.loadChildren(model.nodeAt(topIndex))); // none, with no host
    const QList<FileItem> shown = itemsIn(u"top"_s, before);
    model.setFolderChildren(top.url(), shown);
    QCOMPARE(childNames(model, topIndex), before);
    // The folder inside is open too, with rows of its own.
    const qsizetype innerRow = before.indexOf(u"dir"_s);
    QPersistentModelIndex innerRows;
    if (innerRow >= 0) {
        FileNode *inner = model.nodeAt(model.index(int(innerRow), 0, topIndex));
        QVERIFY(model.loadChildren(inner));
        model.setFolderChildren(inner->item.url(), itemsIn(u"top/dir"_s, {u"x"_s}));
        innerRows = model.index(0, 0, model.indexForNode(inner));
        QVERIFY(innerRows.isValid());
    }

    // Every row selected, each followed by a persistent index and its node.
    QItemSelectionModel selection(&model);
    QList<QPersistentModelIndex> rows;
    QList<FileNode *> nodes;
    for (int row = 0; row < before.size(); ++row) {
        const QModelIndex index = model.index(row, 0, topIndex);
        selection.select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        rows.append(index);
        nodes.append(model.nodeAt(index));
    }
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Rows not read again are the records shown; the others are read anew.
    QList<FileItem> children;
    QSet<QUrl> named;
    for (const QString &name : after) {
        const qsizetype old = before.indexOf(name);
        children.append(old >= 0 && name != grown ? shown[old] : makeIn(u"top"_s, name));
        if (name == grown)
            children.last().size = 99;
        if (old < 0 || name == grown)
            named.insert(children.last().url());
    }
    for (const FileItem &old : shown) {
        if (!after.contains(old.name))
            named.insert(old.url());
    }
    if (byRuns) {
        const std::optional<RowChanges> changes = rowChangesBetween(shown, children, named);
        QVERIFY(changes.has_value());
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QVERIFY(model.changeFolderChildren(top.url(), children, *changes));
        QCOMPARE(moved.size(), 0);
    } else {
        model.setFolderChildren(top.url(), children);
    }

    QCOMPARE(childNames(model, topIndex), after);
    QCOMPARE(resets.size(), 0);
    QStringList selected;
    for (int row = 0; row < after.size(); ++row) {
        const QModelIndex index = model.index(row, 0, topIndex);
        if (selection.isRowSelected(row, topIndex))
            selected.append(index.data().toString());
        QCOMPARE(model.nodeAt(index)->row, row);
        QCOMPARE(model.nodeForUrl(children[row].url()), model.nodeAt(index));
    }
    QStringList stayed;
    for (qsizetype old = 0; old < before.size(); ++old) {
        const QString &name = before[old];
        if (!after.contains(name)) {
            QVERIFY2(!rows[old].isValid(), qPrintable(name));
            QCOMPARE(model.nodeForUrl(makeIn(u"top"_s, name).url()), nullptr);
            continue;
        }
        stayed.append(name);
        QVERIFY2(rows[old].isValid(), qPrintable(name));
        QCOMPARE(rows[old].data().toString(), name);
        QCOMPARE(model.nodeAt(rows[old]), nodes[old]);
    }
    // Kept rows stay selected, in their new order; rows that came are not.
    QStringList keptInOrder;
    for (const QString &name : after) {
        if (stayed.contains(name))
            keptInOrder.append(name);
    }
    QCOMPARE(selected, keptInOrder);
    if (!grown.isEmpty() && stayed.contains(grown)) {
        const QModelIndex index = model.index(int(after.indexOf(grown)), 0, topIndex);
        QCOMPARE(model.nodeAt(index)->item.size, std::optional<qint64>(99));
        QVERIFY(std::any_of(changed.cbegin(), changed.cend(), [&index](const QList<QVariant> &args) {
            return args.at(0).toModelIndex() == index;
        }));
    } else {
        QCOMPARE(changed.size(), 0);
    }
    // The open folder inside keeps its rows where it stays, and they go with it.
    if (innerRow >= 0) {
        QCOMPARE(innerRows.isValid(), after.contains(u"dir"_s));
        const bool innerKnown = model.nodeForUrl(makeIn(u"top/dir"_s, u"x"_s).url()) != nullptr;
        QCOMPARE(innerKnown, after.contains(u"dir"_s));
    }
}

// An open folder that goes from the pane's own rows takes its rows, and theirs, along:
// nothing else changes, and nothing of it can be found by URL any more.
void FileTreeModelTest::goneOpenFolderTakesItsRows()
{
    FileTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const FileItem folder = makeFolder(u"dir"_s);
    QList<FileItem> items{make(u"a"_s), folder, make(u"e"_s)};
    model.setRoots(items);
    FileNode *node = model.nodeAt(model.index(1, 0));
    QVERIFY(model.loadChildren(node));
    model.setFolderChildren(folder.url(), itemsIn(u"dir"_s, {u"dinner"_s, u"x"_s}));
    FileNode *inner = model.nodeAt(model.index(0, 0, model.indexForNode(node)));
    QVERIFY(model.loadChildren(inner));
    model.setFolderChildren(inner->item.url(), itemsIn(u"dir/dinner"_s, {u"y"_s}));
    QCOMPARE(model.nodesWithChildren().size(), size_t(2));
    const QPersistentModelIndex e = model.index(2, 0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);

    const ListingEdits edits =
        listingEdits(items, {{folder.url(), std::nullopt}}, FileSortOrder{}, {});
    QList<FileItem> changed = items;
    applyListingEdits(changed, edits);
    QVERIFY(model.changeRoots(changed, rowChangesOf(edits)));

    QCOMPARE(rowNames(model), (QStringList{u"a"_s, u"e"_s}));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(e.row(), 1);
    QVERIFY(model.nodesWithChildren().empty());
    QCOMPARE(model.nodeForUrl(makeIn(u"dir"_s, u"x"_s).url()), nullptr);
    QCOMPARE(model.nodeForUrl(makeIn(u"dir/dinner"_s, u"y"_s).url()), nullptr);
}

// Two names whose bytes are no text show alike: read again, each row is still
// told from the other by its URL, and keeps its node and its selection.
void FileTreeModelTest::rowsWhoseNamesShowAlikeKeepTheirNodes()
{
    FileTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const FileItem top = makeFolder(u"top"_s);
    model.setRoots({top});
    const QModelIndex topIndex = model.index(0, 0);
    QVERIFY(model.loadChildren(model.nodeAt(topIndex)));
    const auto alike = [](const QByteArray &name) {
        FileItem item;
        item.name = QFile::decodeName(name);
        item.setUrl(urlFromLocalPath("/f/top/" + name));
        item.size = 1;
        return item;
    };
    const QList<FileItem> before{alike("a\xfe"), alike("a\xff")};
    QCOMPARE(before[0].name, before[1].name);
    QVERIFY(before[0].url() != before[1].url());
    model.setFolderChildren(top.url(), before);
    QItemSelectionModel selection(&model);
    const QPersistentModelIndex second = model.index(1, 0, topIndex);
    const FileNode *secondNode = model.nodeAt(second);
    selection.select(second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.setFolderChildren(top.url(), {before[0], makeIn(u"top"_s, u"b"_s), before[1]});

    QCOMPARE(removed.size(), 0);
    QVERIFY(second.isValid());
    QCOMPARE(second.row(), 2);
    QCOMPARE(model.nodeAt(second), secondNode);
    QVERIFY(selection.isRowSelected(2, topIndex));
    QCOMPARE(model.nodeForUrl(before[1].url()), secondNode);
}

void FileTreeModelTest::scatteredRowsAnswerRightAtEveryStep_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("every other goes") << numberedNames(60) << numberedNames(60, 2);
    QTest::newRow("every other comes") << numberedNames(60, 2) << numberedNames(60);
    QTest::newRow("half go, others come") << numberedNames(60, 2) << numberedNames(60, 2, 1);
    QTest::newRow("every third stays") << numberedNames(60) << numberedNames(60, 3);
    QTest::newRow("one goes from each end") << numberedNames(60) << numberedNames(59, 1, 1);
}

// Rows that go and come all over an open folder: between every two steps the views
// are told of, each row is where its node says, and the rows of the folders open
// inside lead back to their folder's row, however many rows went or came above it.
void FileTreeModelTest::scatteredRowsAnswerRightAtEveryStep()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    FileTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const FileItem top = makeFolder(u"top"_s);
    model.setRoots({top});
    const QPersistentModelIndex topIndex = model.index(0, 0);
    QVERIFY(model.loadChildren(model.nodeAt(topIndex)));
    model.setFolderChildren(top.url(), itemsIn(u"top"_s, before));
    // Every folder inside is open, with a row of its own; the lowest of those is current.
    QHash<QString, QPersistentModelIndex> innerRows;
    for (int row = 0; row < model.rowCount(topIndex); ++row) {
        FileNode *inner = model.nodeAt(model.index(row, 0, topIndex));
        if (!inner->item.isFolder)
            continue;
        QVERIFY(model.loadChildren(inner));
        model.setFolderChildren(inner->item.url(),
                                itemsIn(u"top/"_s + inner->item.name, {u"x"_s}));
        innerRows.insert(inner->item.name, model.index(0, 0, model.indexForNode(inner)));
    }
    QItemSelectionModel selection(&model);
    QModelIndex current;
    for (auto it = innerRows.cbegin(); it != innerRows.cend(); ++it) {
        if (!current.isValid() || it.value().parent().row() > current.parent().row())
            current = it.value();
    }
    selection.setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    const QString currentFolder = current.parent().data().toString();

    QString inconsistent;
    int steps = 0;
    const auto check = [&] {
        ++steps;
        if (inconsistent.isEmpty())
            inconsistent = firstInconsistentRow(model, topIndex);
    };
    for (const auto signal :
         {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsRemoved,
          &QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsInserted})
        connect(&model, signal, this, check);
    connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, this, check);
    connect(&model, &QAbstractItemModel::rowsMoved, this, check);

    model.setFolderChildren(top.url(), itemsIn(u"top"_s, after));

    QVERIFY(steps > 0);
    QVERIFY2(inconsistent.isEmpty(), qPrintable(inconsistent));
    QCOMPARE(childNames(model, topIndex), after);
    QCOMPARE(firstInconsistentRow(model, topIndex), QString());
    for (int row = 0; row < model.rowCount(topIndex); ++row)
        QCOMPARE(model.nodeAt(model.index(row, 0, topIndex))->row, row);
    // The open folders that stayed keep their rows; those that went take theirs along.
    for (auto it = innerRows.cbegin(); it != innerRows.cend(); ++it) {
        QCOMPARE(it.value().isValid(), after.contains(it.key()));
        if (it.value().isValid())
            QCOMPARE(it.value().parent().data().toString(), it.key());
    }
    // The current row inside the last open folder stays current while that folder stays.
    if (after.contains(currentFolder))
        QCOMPARE(selection.currentIndex().parent().data().toString(), currentFolder);
}

void FileTreeModelTest::manyRunsAreTakenAsSteps_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("taken");
    QTest::newRow("100 runs on 1,000 rows") << 1000 << 100 << true;
    // Each run would have the view go over every row: the rows are shown whole instead.
    QTest::newRow("20,000 runs on 100,000 rows") << 100000 << 20000 << false;
}

// Rows that come between the rows shown in many runs, as a search's hits do: the model
// takes them run by run, the rows shown keeping their selection and the current row;
// past what so many runs over so many rows would cost, it changes nothing.
void FileTreeModelTest::manyRunsAreTakenAsSteps()
{
    QFETCH(int, rows);
    QFETCH(int, runs);
    QFETCH(bool, taken);
    const auto row = [](int number) { return make(u"r%1"_s.arg(number, 6, 10, QChar(u'0'))); };
    QList<FileItem> before;
    QList<FileItem> after;
    for (int n = 0; n < rows; ++n) {
        before.append(row(2 * n));
        after.append(before.last());
        if (n % (rows / runs) == 0)
            after.append(row(2 * n + 1));
    }
    const RowChanges changes = rowChangesOf(rowDiff(before, after), after);
    QCOMPARE(changes.inserted.size(), runs);

    FileTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRoots(before);
    QItemSelectionModel selection(&model);
    const FileItem selected = before.at(rows / 2);
    const FileItem current = before.at(rows / 2 + 1);
    selection.select(model.index(rows / 2, 0),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.setCurrentIndex(model.index(rows / 2 + 1, 0), QItemSelectionModel::NoUpdate);
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    QCOMPARE(model.changeRoots(after, changes), taken);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), taken ? runs : 0);
    QCOMPARE(model.rowCount(), taken ? after.size() : before.size());
    QCOMPARE(model.rootItems().constData(), (taken ? after : before).constData());
    const QModelIndexList selectedRows = selection.selectedRows();
    QCOMPARE(selectedRows.size(), 1);
    QCOMPARE(model.nodeAt(selectedRows.first())->item.name, selected.name);
    QCOMPARE(model.nodeAt(selection.currentIndex())->item.name, current.name);
}

QTEST_MAIN(FileTreeModelTest)
#include "FileTreeModelTest.moc"
