#include "views/FileTreeModel.h"

#include <QItemSelectionModel>
#include <QTest>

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

QStringList rowNames(const FileTreeModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.nodeAt(model.index(row, 0))->item.name);
    return names;
}

} // namespace

void FileTreeModelTest::editsChangeOnlyTheirRows()
{
    FileTreeModel model;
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
    QVERIFY(model.editRoots(items, edits));

    QCOMPARE(rowNames(model), (QStringList{u"b"_s, u"c"_s, u"e"_s, u"f"_s, u"g"_s}));
    // The pane's list is the model's, changed in place, not a copy.
    QCOMPARE(items.constData(), model.rootItems().constData());
    QCOMPARE(items.size(), 5);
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
    QList<FileItem> other{make(u"a"_s), make(u"c"_s)}; // equal, not the same list
    const ListingEdits edits =
        listingEdits(other, {{make(u"b"_s).url(), make(u"b"_s)}}, FileSortOrder{}, {});
    QVERIFY(!model.editRoots(other, edits));
    QCOMPARE(rowNames(model), (QStringList{u"a"_s, u"c"_s}));
    QCOMPARE(other.size(), 2);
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

QTEST_MAIN(FileTreeModelTest)
#include "FileTreeModelTest.moc"
