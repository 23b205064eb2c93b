/*
 * Opens CSV and TSV files in the table view, edits them through the model or a cell editor, saves,
 * and compares the bytes on disk. The helpers write a file into the test's temporary folder, hand
 * back a view once its load has ended, and read the result. Column 0 of the model holds the row
 * number, which puts a record's first field in column 1, and the header record is not counted as a
 * row.
 */
#include "viewerui/TableViewerView.h"

#include "support/SaveAndWait.h"
#include "viewerui/CsvTableModel.h"
#include "viewerui/ViewerFactory.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Gives an empty path when the file can't be opened or written in full. The QFile closes on
// return, so the bytes are flushed before a view reads them.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A file that can't be opened gives a marker instead of nothing, so it can't pass for an empty
// file in a comparison.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The spy is attached after the constructor and so relies on the load ending later, from the event
// loop. A load that fails to read still hands back a view; nullptr means only that no signal came
// within 20 seconds.
std::unique_ptr<TableViewerView> open(const QString &path)
{
    auto view = std::make_unique<TableViewerView>(QUrl::fromLocalFile(path));
    QSignalSpy loaded(view.get(), &TableViewerView::loaded);
    if (!loaded.wait(20000))
        return nullptr;
    return view;
}

// Writes a header and then the given number of records, so the result has one line more than rows.
QByteArray manyRows(int rows)
{
    QByteArray text = "id,name\n";
    // The longest record used here, "100000,row" with its line feed, takes 11 bytes.
    text.reserve(rows * 12);
    for (int i = 0; i < rows; ++i)
        text += QByteArray::number(i) + ",row\n";
    return text;
}

} // namespace

class TableViewerViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void savedUnchangedKeepsDialect_data();
    void savedUnchangedKeepsDialect();
    void editingAndSaving();
    void deletedWhileEditingCallsNoOneBack();
    void editPastShortRecordPadsWithoutEdit();
    void insertAndDeleteRows();
    void rowLimit_data();
    void rowLimit();
    void columnWidths();
    void cannotEncodeLeavesFileUnchanged();
    void unreadableFileSaysSo();
    void factoryMakesTheTable();
};

void TableViewerViewTest::savedUnchangedKeepsDialect_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("LF file gains a final line feed")
        << u"a.csv"_s << QByteArray("a,b\n1,2") << QByteArray("a,b\n1,2\n");
    // The last record has no ending of its own and gets CR LF like the others.
    QTest::newRow("one CR LF makes every ending CR LF")
        << u"a.csv"_s << QByteArray("a,b\r\n1,2\n3,4") << QByteArray("a,b\r\n1,2\r\n3,4\r\n");
    QTest::newRow("quotes only where needed")
        << u"a.csv"_s << QByteArray("\"a\",\"b c\"\n\"x,y\",\"say \"\"hi\"\"\"\n")
        << QByteArray("a,b c\n\"x,y\",\"say \"\"hi\"\"\"\n");
    // With semicolons as separators, "1,5" is a single field and needs no quotes.
    QTest::newRow("semicolon file keeps semicolons")
        << u"a.csv"_s << QByteArray("a;b;c\n1,5;2;3\n") << QByteArray("a;b;c\n1,5;2;3\n");
    // Two commas stand against one tab, and the extension is in upper case; the tab still has to
    // win.
    QTest::newRow("TSV keeps tabs though commas abound")
        << u"a.TSV"_s << QByteArray("a,1\tb,2\n") << QByteArray("a,1\tb,2\n");
    QTest::newRow("empty file is one line ending")
        << u"a.csv"_s << QByteArray() << QByteArray("\n");
    // The header has two fields, so 5 and 6 have no header above them, yet a save must write them
    // back.
    QTest::newRow("long record keeps its hidden fields")
        << u"a.csv"_s << QByteArray("a,b\n1,2\n3,4,5,6\n") << QByteArray("a,b\n1,2\n3,4,5,6\n");
    // 0xE9 followed by a semicolon is not valid UTF-8. The last letter is spelled \x65 because a
    // plain "e" would be read as one more digit of the escape before it.
    QTest::newRow("legacy encoding kept")
        << u"a.csv"_s << QByteArray("caf\xe9;cr\xe8me br\xfbl\xe9\x65\n")
        << QByteArray("caf\xe9;cr\xe8me br\xfbl\xe9\x65\n");
}

void TableViewerViewTest::savedUnchangedKeepsDialect()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    const QString path = write(dir, name, input);
    auto view = open(path);
    QVERIFY(view);
    QVERIFY(view->model()->isEditable());
    // Opening is no edit, even in rows where the save below writes other bytes than it read.
    QVERIFY(!view->hasUnsavedChanges());
    QVERIFY(Vorel::Test::saves(*view));
    QCOMPARE(read(path), output);
}

void TableViewerViewTest::editingAndSaving()
{
    QTemporaryDir dir;
    const QString path = write(dir, u"a.csv"_s, "name,city\nAda,London\n");
    auto view = open(path);
    QVERIFY(view);
    int changes = 0;
    view->setOnChange([&] { ++changes; });
    view->resize(600, 400);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));

    // The first keystroke marks the document edited before the cell is left.
    const QModelIndex cell = view->model()->index(0, 2);
    // Row 0, column 2 is "London": the header is no row and column 0 is the row number.
    view->table()->setCurrentIndex(cell);
    view->table()->edit(cell);
    // The delegate's editor is a descendant of the table, so a recursive search finds it.
    QLineEdit *editor = view->table()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // With the old text selected, the first key replaces "London" instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, u"Paris"_s);
    QVERIFY(view->hasUnsavedChanges());
    QVERIFY(changes > 0);

    // Saving stores the open cell first.
    QVERIFY(Vorel::Test::saves(*view));
    QVERIFY(!view->hasUnsavedChanges());
    QCOMPARE(read(path), QByteArray("name,city\nAda,Paris\n"));

    // Revert drops an edit and reads the file again.
    QVERIFY(view->model()->setData(view->model()->index(0, 1), u"Grace"_s, Qt::EditRole));
    QVERIFY(view->hasUnsavedChanges());
    // Attached before the revert, so that the reload's signal is not missed.
    QSignalSpy loaded(view.get(), &TableViewerView::loaded);
    view->revertChanges();
    QVERIFY(loaded.wait(20000));
    QVERIFY(!view->hasUnsavedChanges());
    QCOMPARE(view->model()->data(view->model()->index(0, 1), Qt::DisplayRole).toString(), u"Ada"_s);
}

void TableViewerViewTest::deletedWhileEditingCallsNoOneBack()
{
    // Closing the viewer with a cell open: the editor loses focus as the table goes, and
    // its delegate reports the closed editor to a view whose members are gone.
    QTemporaryDir dir;
    const QString path = write(dir, u"a.csv"_s, "name,city\nAda,London\n");
    auto view = open(path);
    QVERIFY(view);
    // Typing calls back as usual, so only calls made once destruction has begun are counted.
    bool isDying = false;
    int callsWhileDying = 0;
    view->setOnChange([&] { callsWhileDying += isDying ? 1 : 0; });
    view->resize(600, 400);
    view->show();
    // Keyboard focus needs an active window; an exposed one is not enough.
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    const QModelIndex cell = view->model()->index(0, 2);
    view->table()->setCurrentIndex(cell);
    view->table()->edit(cell);
    QLineEdit *editor = view->table()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Without focus in the editor, destroying the table would cause no focus loss and the test
    // would prove nothing.
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, u"Par"_s);
    isDying = true;
    // Destroyed here rather than at the end of the scope, while the variables the callback refers
    // to still exist.
    view.reset();
    QCOMPARE(callsWhileDying, 0);
}

void TableViewerViewTest::editPastShortRecordPadsWithoutEdit()
{
    QTemporaryDir dir;
    const QString path = write(dir, u"a.csv"_s, "a,b,c\n1\n");
    auto view = open(path);
    QVERIFY(view);
    // The row number and the three header fields; the record itself has one field.
    QCOMPARE(view->model()->columnCount(), 4);
    // Column 3 is the third field. Setting it to an empty string is accepted and pads the record
    // "1" to three fields, but the shown value stays empty, so no edit is counted. A save still
    // writes the padding, as "1,,".
    QVERIFY(view->model()->setData(view->model()->index(0, 3), QString(), Qt::EditRole));
    QCOMPARE(view->model()->edits(), 0);
    QVERIFY(!view->hasUnsavedChanges());
    QVERIFY(Vorel::Test::saves(*view));
    QCOMPARE(read(path), QByteArray("a,b,c\n1,,\n"));
}

void TableViewerViewTest::insertAndDeleteRows()
{
    QTemporaryDir dir;
    const QString path = write(dir, u"a.csv"_s, "h1,h2,h3\n1,2,3\n4,5,6\n");
    auto view = open(path);
    QVERIFY(view);
    CsvTableModel *model = view->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // A reset would make an attached view drop its selection and open editors, so rows have to
    // come in through rowsInserted.
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    view->insertRowAbove(-1); // no row clicked: at the top
    QCOMPARE(model->rowCount(), 3);
    // A new record gets one empty field for each of the three header fields.
    QCOMPARE(model->records().first().toStringList(), (QStringList{u""_s, u""_s, u""_s}));
    // Row numbers follow the position: the record that was row 1 is now row 2.
    QCOMPARE(model->data(model->index(1, 0), Qt::DisplayRole).toString(), u"2"_s);
    QCOMPARE(model->data(model->index(1, 1), Qt::DisplayRole).toString(), u"1"_s);

    view->insertRowBelow(-1); // no row clicked: at the bottom
    QCOMPARE(model->rowCount(), 4);
    QVERIFY(model->records().last().toStringList() == (QStringList{u""_s, u""_s, u""_s}));

    // The rows are now blank, "1,2,3", "4,5,6", blank. Inserting below index 1 moves "4,5,6" from
    // index 2 to index 3.
    view->insertRowBelow(1); // below the clicked row
    QCOMPARE(model->data(model->index(3, 1), Qt::DisplayRole).toString(), u"4"_s);
    view->deleteRow(0);
    view->deleteRow(99); // no such row
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(reset.size(), 0);
    // Three inserts and one delete; the delete of row 99 is ignored and not counted.
    QCOMPARE(model->edits(), 4);
    QVERIFY(Vorel::Test::saves(*view));
    QCOMPARE(read(path), QByteArray("h1,h2,h3\n1,2,3\n,,\n4,5,6\n,,\n"));
}

void TableViewerViewTest::rowLimit_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("editable");
    // The limit counts records without the header: exactly 100,000 is still whole and editable,
    // one more is cut.
    QTest::newRow("100,000 rows editable") << 100'000 << 100'000 << true;
    QTest::newRow("100,001 rows cut and read only") << 100'001 << 100'000 << false;
}

void TableViewerViewTest::rowLimit()
{
    QFETCH(int, rows);
    QFETCH(int, shown);
    QFETCH(bool, editable);
    QTemporaryDir dir;
    const QByteArray bytes = manyRows(rows);
    const QString path = write(dir, u"big.csv"_s, bytes);
    auto view = open(path);
    QVERIFY(view);
    QCOMPARE(view->model()->rowCount(), shown);
    QCOMPARE(view->model()->isEditable(), editable);
    if (!editable) {
        // Nothing a read-only table offers may change the file.
        view->insertRowAbove(-1);
        QVERIFY(!view->model()->setData(view->model()->index(0, 1), u"x"_s, Qt::EditRole));
        QVERIFY(!(view->model()->flags(view->model()->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!view->hasUnsavedChanges());
        QVERIFY(Vorel::Test::saves(*view));
        // The model lacks the last record here, so a save that wrote the model out would lose it.
        // The save reports success and leaves the file as it was.
        QCOMPARE(read(path), bytes);
    }
}

void TableViewerViewTest::columnWidths()
{
    QTemporaryDir dir;
    const QByteArray longText(400, 'W');
    const QString path = write(dir, u"a.csv"_s, "a,medium title here,c\n1,2," + longText + "\n");
    auto view = open(path);
    QVERIFY(view);
    QHeaderView *header = view->table()->horizontalHeader();
    // The row number column, then a one-letter column at the lower limit of 60, a title that fits
    // between the limits, and 400 wide letters held at the upper limit of 360.
    QCOMPARE(header->sectionSize(0), 54);
    QCOMPARE(header->sectionSize(1), 60);
    QVERIFY(header->sectionSize(2) > 60 && header->sectionSize(2) < 360);
    QCOMPARE(header->sectionSize(3), 360);
}

void TableViewerViewTest::cannotEncodeLeavesFileUnchanged()
{
    QTemporaryDir dir;
    const QByteArray bytes("caf\xe9;cr\xe8me br\xfbl\xe9\x65\n1;2\n");
    const QString path = write(dir, u"a.csv"_s, bytes);
    auto view = open(path);
    QVERIFY(view);
    QVERIFY(view->model()->setData(view->model()->index(0, 1), u"日本"_s, Qt::EditRole));
    const auto saved = Vorel::Test::saveAndWait(*view);
    // The outer check is that an answer came at all, the inner one that it is an error.
    QVERIFY(saved && !*saved);
    QVERIFY(saved->error().message.contains(u"encoding"_s));
    // The edit survives the failed save, so the user can change it and try again.
    QVERIFY(view->hasUnsavedChanges());
    QCOMPARE(read(path), bytes);
}

void TableViewerViewTest::unreadableFileSaysSo()
{
    QTemporaryDir dir;
    // The file was never written; open() still returns a view, because loaded is emitted for a
    // failed read too.
    auto view = open(dir.filePath(u"missing.csv"_s));
    QVERIFY(view);
    QVERIFY(view->message().startsWith(u"This file can\u2019t be read: "_s));
    // Only the row number column is left.
    QCOMPARE(view->model()->columnCount(), 1);
    QCOMPARE(view->model()->rowCount(), 0);
    QVERIFY(!view->model()->isEditable());
    // Saving succeeds by doing nothing: it must not create the missing file.
    QVERIFY(Vorel::Test::saves(*view));
    QVERIFY(!QFile::exists(dir.filePath(u"missing.csv"_s)));
}

void TableViewerViewTest::factoryMakesTheTable()
{
    QTemporaryDir dir;
    const QString path = write(dir, u"a.tsv"_s, "a\tb\n");
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(path));
    // The caller owns the widget that makeViewer returns.
    std::unique_ptr<QWidget> view(makeViewer(item, ViewerKind::table, ViewerContext{}));
    QVERIFY(qobject_cast<TableViewerView *>(view.get()));
    QVERIFY(findEditableViewer(view.get()));
}

QTEST_MAIN(TableViewerViewTest)
#include "TableViewerViewTest.moc"
