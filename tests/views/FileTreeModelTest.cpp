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
};

namespace {

FileItem make(const QString &name, qint64 size = 1)
{
    FileItem item;
    item.name = name;
    item.displayName = name;
    item.url = QUrl::fromLocalFile(u"/f/"_s + name);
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
    const ReadEntries entries{{make(u"b"_s).url, make(u"b"_s)},
                              {make(u"a"_s).url, std::nullopt},
                              {make(u"e"_s).url, make(u"e"_s, 40)},
                              {make(u"f"_s).url, make(u"f"_s)}};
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
    QCOMPARE(model.nodeForUrl(make(u"f"_s).url), model.nodeAt(model.index(3, 0)));
    QCOMPARE(model.nodeForUrl(make(u"a"_s).url), nullptr);
}

void FileTreeModelTest::editsRefuseAnotherList()
{
    FileTreeModel model;
    const QList<FileItem> shown{make(u"a"_s), make(u"c"_s)};
    model.setRoots(shown);
    QList<FileItem> other{make(u"a"_s), make(u"c"_s)}; // equal, not the same list
    const ListingEdits edits =
        listingEdits(other, {{make(u"b"_s).url, make(u"b"_s)}}, FileSortOrder{}, {});
    QVERIFY(!model.editRoots(other, edits));
    QCOMPARE(rowNames(model), (QStringList{u"a"_s, u"c"_s}));
    QCOMPARE(other.size(), 2);
}

QTEST_MAIN(FileTreeModelTest)
#include "FileTreeModelTest.moc"
