#include "views/ColumnViewController.h"
#include "views/GalleryViewController.h"
#include "views/IconViewController.h"

#include "RecordingHost.h"
#include "model/RowChanges.h"
#include "model/RowDiff.h"
#include "support/ItemShapes.h"
#include "views/FileCollectionView.h"
#include "views/FileItemListModel.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

enum class Kind
{
    Icons,
    Gallery,
    Columns
};

// One of the views over a flat list, shown in a window of its own with a host.
struct Shown
{
    RecordingHost host{QUrl::fromLocalFile(u"/f"_s)};
    std::unique_ptr<QWidget> widget;
    FileContentView *view = nullptr;
    FileCollectionView *list = nullptr;
    FileItemListModel *model = nullptr;

    explicit Shown(Kind kind)
    {
        switch (kind) {
        case Kind::Icons: {
            auto *icons = new IconViewController;
            widget.reset(icons);
            view = icons;
            break;
        }
        case Kind::Gallery: {
            auto *gallery = new GalleryViewController;
            widget.reset(gallery);
            view = gallery;
            break;
        }
        case Kind::Columns: {
            auto *columns = new ColumnViewController;
            widget.reset(columns);
            view = columns;
            break;
        }
        }
        host.view = view;
        view->setHost(&host);
        widget->resize(420, 360);
        widget->show();
    }
    ~Shown() { view->setHost(nullptr); }

    // The list of the folder's own rows: made by showItems in the column view.
    void takeList()
    {
        if (auto *icons = dynamic_cast<IconViewController *>(view))
            list = icons->collectionView();
        else if (auto *gallery = dynamic_cast<GalleryViewController *>(view))
            list = gallery->collectionView();
        else
            list = static_cast<ColumnViewController *>(view)->columnList(0);
        model = list->fileModel();
    }
    QStringList selectedNames() const
    {
        QStringList names;
        for (const FileItem &item : view->selectedItems())
            names.append(item.name);
        return names;
    }
    QString currentName() const
    {
        const FileItem *item = model->itemAt(list->selectionModel()->currentIndex().row());
        return item != nullptr ? item->name : QString();
    }
    QModelIndex indexOf(const QString &name) const
    {
        return model->index(model->rowForUrl(itemOfShape(name).url()), 0);
    }
};

QStringList numbered(const QString &prefix, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(prefix + u"%1"_s.arg(i, 3, 10, QChar(u'0')));
    return names;
}

} // namespace

class CollectionViewChangesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsChangeAroundTheSelection_data();
    void rowsChangeAroundTheSelection();
    void anOpenNameEditorStaysWithItsItem();
    void manyRunsAreTakenAsSteps_data();
    void manyRunsAreTakenAsSteps();
};

void CollectionViewChangesTest::rowsChangeAroundTheSelection_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("icons") << int(Kind::Icons);
    QTest::newRow("gallery") << int(Kind::Gallery);
    QTest::newRow("columns") << int(Kind::Columns);
}

// Rows that come, go and change around the selection leave it, the current item and the
// rows in sight with their items; a selected row that goes leaves the selection, which
// the host hears of.
void CollectionViewChangesTest::rowsChangeAroundTheSelection()
{
    QFETCH(int, kind);
    Shown shown{Kind(kind)};
    QVERIFY(QTest::qWaitForWindowExposed(shown.widget.get()));
    const QList<FileItem> before = itemsOfShapes(numbered(u"n"_s, 200));
    shown.view->showItems(before, shown.host.folder);
    shown.takeList();
    QAbstractItemModelTester tester(shown.model,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    shown.view->selectItems({itemOfShape(u"n120"_s).url(), itemOfShape(u"n122"_s).url()});
    shown.list->scrollTo(shown.indexOf(u"n120"_s), QAbstractItemView::PositionAtTop);
    QCOMPARE(shown.selectedNames(), (QStringList{u"n120"_s, u"n122"_s}));
    QCOMPARE(shown.currentName(), u"n120"_s);
    const auto inSight = [&shown](const QString &name) {
        shown.list->doItemsLayout();
        return shown.list->viewport()->rect().intersects(
            shown.list->visualRect(shown.indexOf(name)));
    };
    QVERIFY(inSight(u"n120"_s));

    // Many rows come above, some go above, between and below, one comes between the
    // selected ones and the second selected one changes in place.
    QList<FileItem> after = itemsOfShapes(numbered(u"a"_s, 80));
    for (const FileItem &item : before) {
        if (item.name == u"n005"_s || item.name == u"n121"_s
            || (item.name >= u"n150"_s && item.name <= u"n152"_s))
            continue;
        after.append(item.name == u"n122"_s ? itemOfShape(u"n122:77"_s) : item);
        if (item.name == u"n120"_s)
            after.append(itemOfShape(u"n120b"_s));
    }
    QSet<QUrl> named;
    for (const QString &name : numbered(u"a"_s, 80)
                                   + QStringList{u"n005"_s, u"n121"_s, u"n150"_s, u"n151"_s,
                                                 u"n152"_s, u"n122"_s, u"n120b"_s})
        named.insert(itemOfShape(name).url());
    const std::optional<RowChanges> changes = rowChangesBetween(before, after, named);
    QVERIFY(changes);
    QCOMPARE(changes->changed.size(), 1);
    const int selectionChanges = shown.host.selectionChanges;
    QVERIFY(shown.view->changeItems(after, *changes));
    QCOMPARE(shapesOfItems(shown.model->items()), shapesOfItems(after));
    QCOMPARE(shown.model->rowCount(), after.size());
    QCOMPARE(shown.selectedNames(), (QStringList{u"n120"_s, u"n122"_s}));
    QCOMPARE(shown.currentName(), u"n120"_s);
    QCOMPARE(*shown.model->itemAt(shown.indexOf(u"n122"_s).row())->size, 77);
    QVERIFY(inSight(u"n120"_s));
    QCOMPARE(shown.host.selectionChanges, selectionChanges);

    // The current item goes: the selection keeps the other one, and the host is told.
    QList<FileItem> fewer = after;
    fewer.removeIf([](const FileItem &item) { return item.name == u"n120"_s; });
    const std::optional<RowChanges> removal =
        rowChangesBetween(after, fewer, {itemOfShape(u"n120"_s).url()});
    QVERIFY(removal);
    QVERIFY(shown.view->changeItems(fewer, *removal));
    QCOMPARE(shown.selectedNames(), QStringList{u"n122"_s});
    QVERIFY(shown.host.selectionChanges > selectionChanges);
}

// An edit of a name in place goes on through rows that come and go above it, its
// typed text and all.
void CollectionViewChangesTest::anOpenNameEditorStaysWithItsItem()
{
    Shown shown(Kind::Icons);
    QVERIFY(QTest::qWaitForWindowExposed(shown.widget.get()));
    const QList<FileItem> before = itemsOfShapes(numbered(u"n"_s, 20));
    shown.view->showItems(before, shown.host.folder);
    shown.takeList();
    QAbstractItemModelTester tester(shown.model,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    shown.view->beginRename(itemOfShape(u"n010"_s).url());
    QPointer<QLineEdit> editor =
        qobject_cast<QLineEdit *>(shown.list->indexWidget(shown.indexOf(u"n010"_s)));
    QVERIFY(editor != nullptr);
    editor->setText(u"typed"_s);
    editor->setModified(true);

    QList<FileItem> after = before;
    after.removeAt(3);
    after.prepend(itemOfShape(u"a000"_s));
    for (FileItem &item : after) {
        if (item.name == u"n010"_s)
            item = itemOfShape(u"n010:5"_s);
    }
    const std::optional<RowChanges> changes = rowChangesBetween(
        before, after,
        {itemOfShape(u"n003"_s).url(), itemOfShape(u"a000"_s).url(), itemOfShape(u"n010"_s).url()});
    QVERIFY(changes);
    QVERIFY(shown.view->changeItems(after, *changes));
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), u"typed"_s);
    shown.list->doItemsLayout();
    QVERIFY(editor->geometry().intersects(shown.list->visualRect(shown.indexOf(u"n010"_s))));
    // The typed name renames the item the editor was opened on.
    QTest::keyClick(editor.data(), Qt::Key_Return);
    QCOMPARE(shown.host.renames.size(), 1);
    QCOMPARE(shown.host.renames.first().first.name, u"n010"_s);
    QCOMPARE(shown.host.renames.first().second, u"typed"_s);
}

void CollectionViewChangesTest::manyRunsAreTakenAsSteps_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("taken");
    QTest::newRow("icons, 100 runs on 1,000 rows") << int(Kind::Icons) << 1000 << 100 << true;
    QTest::newRow("gallery, 100 runs on 1,000 rows") << int(Kind::Gallery) << 1000 << 100 << true;
    QTest::newRow("columns, 100 runs on 1,000 rows") << int(Kind::Columns) << 1000 << 100 << true;
    // Each run would have the view go over every row: the rows are shown whole instead.
    QTest::newRow("icons, 20,000 runs on 100,000 rows")
        << int(Kind::Icons) << 100000 << 20000 << false;
}

// Rows that come between the rows shown in many runs, as a search's hits do: the view
// takes them run by run, its selection and current item staying with their items; past
// what so many runs over so many rows would cost, it changes nothing.
void CollectionViewChangesTest::manyRunsAreTakenAsSteps()
{
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(int, runs);
    QFETCH(bool, taken);
    Shown shown{Kind(kind)};
    QVERIFY(QTest::qWaitForWindowExposed(shown.widget.get()));
    QList<FileItem> before;
    QList<FileItem> after;
    for (int n = 0; n < rows; ++n) {
        before.append(itemOfShape(u"r%1"_s.arg(2 * n, 6, 10, QChar(u'0'))));
        after.append(before.last());
        if (n % (rows / runs) == 0)
            after.append(itemOfShape(u"r%1"_s.arg(2 * n + 1, 6, 10, QChar(u'0'))));
    }
    const RowChanges changes = rowChangesOf(rowDiff(before, after), after);
    QCOMPARE(changes.inserted.size(), runs);
    shown.view->showItems(before, shown.host.folder);
    shown.takeList();
    QAbstractItemModelTester tester(shown.model,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString selected = before.at(rows / 2).name;
    shown.view->selectItems({before.at(rows / 2).url()});
    QCOMPARE(shown.currentName(), selected);
    QSignalSpy resets(shown.model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(shown.model, &QAbstractItemModel::rowsInserted);

    QCOMPARE(shown.view->changeItems(after, changes), taken);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), taken ? runs : 0);
    QCOMPARE(shown.model->items().constData(), (taken ? after : before).constData());
    QCOMPARE(shown.model->rowCount(), taken ? after.size() : before.size());
    QCOMPARE(shown.selectedNames(), QStringList{selected});
    QCOMPARE(shown.currentName(), selected);
}

QTEST_MAIN(CollectionViewChangesTest)
#include "CollectionViewChangesTest.moc"
