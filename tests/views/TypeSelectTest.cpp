/*
 * Sends key events and double clicks to the icon, gallery, column and list views and checks which
 * file ends up selected or opened. A test writes real files to a temporary folder, gives the view
 * a RecordingHost, shows the folder's items and then acts on the inner list widget. The key tests
 * first replace the clock of the view's type-select buffer, so pauses are numbers in the test and
 * not real waiting. The outcome is read back from the view's selection and from what the host
 * recorded, such as openings and preview toggles.
 */
#include "RecordingHost.h"
#include "support/TestFiles.h"
#include "views/ColumnViewController.h"
#include "views/FileCollectionView.h"
#include "views/FileItemListModel.h"
#include "views/FileOutlineView.h"
#include "views/FileTreeModel.h"
#include "views/GalleryViewController.h"
#include "views/IconViewController.h"
#include "views/ListColumn.h"
#include "views/ListViewController.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

// Type-select in the collection views, with a clock the test sets: keys are
// written as "a@0 S-b@1000 C-c@1010 SPC@0 S-SPC@0" (S- Shift, C- Ctrl, A- Alt,
// @ the time in milliseconds).
class TypeSelectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a function ending in _data first and then calls its partner once for each row
    // of the table.
    void typeSelect_data();
    void typeSelect();
    void doubleClick_data();
    void doubleClick();
    void listSearchesNames_data();
    void listSearchesNames();
    void listTakesWhatIsTyped_data();
    void listTakesWhatIsTyped();
    void refusedKeyEndsThePrefix_data();
    void refusedKeyEndsThePrefix();
};

namespace {

// Names that differ only in punctuation: typing one must never select another.
const QStringList punctuatedNames{u"a3.txt"_s,  u"a-3.txt"_s,        u"a_1.txt"_s,
                                  u"a_2.txt"_s, u"2023-01-15.log"_s, u"20230115.log"_s};

} // namespace

void TypeSelectTest::typeSelect_data()
{
    // Names are shown in the order of this list, so a row can decide which of several matches
    // comes first. An empty selectedBefore means nothing is selected before the keys.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("selectedBefore");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<int>("quickLooks");
    const QStringList ab{u"ab.txt"_s, u"b.txt"_s, u"zz.txt"_s};
    // With a gap of exactly 1000 ms the b still joins the a, and "ab" finds ab.txt. In the next
    // row 1010 ms have passed, so b stands alone and finds b.txt.
    QTest::newRow("1.0 s apart: one prefix")
        << ab << QString() << u"a@0 b@1000"_s << u"ab.txt"_s << 0;
    QTest::newRow("1.01 s apart: a new prefix")
        << ab << QString() << u"a@0 b@1010"_s << u"b.txt"_s << 0;
    // The selected file is the last one, so a fallback to the first row would show.
    QTest::newRow("no match keeps the selection")
        << ab << u"zz.txt"_s << u"q@0"_s << u"zz.txt"_s << 0;
    // The failed q must be forgotten after the pause: "qb" would match nothing, while b alone
    // finds b.txt.
    QTest::newRow("after the pause a new search")
        << ab << QString() << u"q@0 b@1500"_s << u"b.txt"_s << 0;
    QTest::newRow("full stop") << QStringList{u"a.txt"_s, u".profile"_s} << QString() << u".@0"_s
                               << u".profile"_s << 0;
    QTest::newRow("digits") << QStringList{u"a.txt"_s, u"2024 report"_s} << QString()
                            << u"2@0 0@10"_s << u"2024 report"_s << 0;
    // -x.txt would match if the hyphen were searched for, so the unmoved selection shows that the
    // key was refused.
    QTest::newRow("hyphen not taken")
        << QStringList{u"a.txt"_s, u"-x.txt"_s} << u"a.txt"_s << u"-@0"_s << u"a.txt"_s << 0;
    // b.txt is there to be found, so a shortcut wrongly read as typing would move the selection.
    QTest::newRow("Ctrl not taken")
        << QStringList{u"a.txt"_s, u"b.txt"_s} << u"a.txt"_s << u"C-b@0"_s << u"a.txt"_s << 0;
    QTest::newRow("Alt not taken")
        << QStringList{u"a.txt"_s, u"b.txt"_s} << u"a.txt"_s << u"A-b@0"_s << u"a.txt"_s << 0;
    // The typed text is a capital A and the file begins with a small one. b.txt stands first, so
    // the match can't come from picking the first row.
    QTest::newRow("Shift-A") << QStringList{u"b.txt"_s, u"ab.txt"_s} << QString() << u"S-a@0"_s
                             << u"ab.txt"_s << 0;
    // "RE" fits both names once case and accents are folded, and the S decides for résumé.txt.
    // Without folding é to e, "RES" would match nothing and readme would stay selected.
    QTest::newRow("accents folded") << QStringList{u"readme"_s, u"résumé.txt"_s} << QString()
                                    << u"S-r@0 S-e@10 S-s@20"_s << u"résumé.txt"_s << 0;
    // "a" fits ab.txt first; only the space in "a b" moves the selection on to the second name.
    QTest::newRow("Shift-Space adds a space") << QStringList{u"ab.txt"_s, u"a b.txt"_s} << QString()
                                              << u"a@0 S-SPC@10 b@20"_s << u"a b.txt"_s << 0;
    // No prefix has been started, so Space counts as the preview key: one toggle, and the
    // selection stays.
    QTest::newRow("Space is the preview")
        << QStringList{u"ab.txt"_s, u"a b.txt"_s} << u"ab.txt"_s << u"SPC@0"_s << u"ab.txt"_s << 1;
    // The pause is measured from the previous key: the keys fall at 0, 900 and 920 ms, so the
    // prefix grows to "a b".
    QTest::newRow("Space within the pause is part of the name")
        << QStringList{u"ab.txt"_s, u"a b.txt"_s} << QString() << u"a@0 SPC@900 b@20"_s
        << u"a b.txt"_s << 0;
    // After 1010 ms the prefix has lapsed. Space toggles the preview once and leaves ab.txt, found
    // by the a, selected.
    QTest::newRow("Space after the pause is the preview")
        << QStringList{u"ab.txt"_s, u"a b.txt"_s} << QString() << u"a@0 SPC@1010"_s << u"ab.txt"_s
        << 1;
}

void TypeSelectTest::typeSelect()
{
    QFETCH(QStringList, names);
    QFETCH(QString, selectedBefore);
    QFETCH(QString, keys);
    QFETCH(QString, selectedAfter);
    QFETCH(int, quickLooks);

    QTemporaryDir dir;
    for (const QString &name : names)
        QVERIFY(writeFile(dir.filePath(name), "x"));
    RecordingHost host(QUrl::fromLocalFile(dir.path()));
    IconViewController view;
    view.setHost(&host);
    // The pane's order: as the names are listed.
    QList<FileItem> items;
    // The dereference relies on the file having been written just above. The items are not sorted,
    // because rows such as Shift-A need their own order.
    for (const QString &name : names)
        items.append(*readFileItem(QUrl::fromLocalFile(dir.filePath(name))));
    view.showItems(items, host.folder);
    if (!selectedBefore.isEmpty())
        view.selectItems({QUrl::fromLocalFile(dir.filePath(selectedBefore))});

    // The clock reads this variable by reference, so changing it before a key sets the time at
    // which the view sees that key.
    qint64 now = 0;
    view.collectionView()->typeSelectBuffer().setClock([&now] { return now; });
    qint64 last = 0;
    for (const QString &key : keys.split(u' ')) {
        const QStringList parts = key.split(u'@');
        QString shape = parts[0];
        // The number after @ is the gap since the previous key, not a time from the start: "a@0
        // SPC@900 b@20" gives 0, 900 and 920.
        now = last + parts[1].toLongLong();
        last = now;
        Qt::KeyboardModifiers modifiers;
        // Peels off one modifier per turn, so "S-a" becomes Shift and "a". The size check keeps a
        // lone "-" as a key of its own, and "SPC" stops the loop because its second character is
        // no hyphen.
        while (shape.size() > 2 && shape[1] == u'-') {
            modifiers |= shape[0] == u'S'   ? Qt::ShiftModifier
                         : shape[0] == u'C' ? Qt::ControlModifier
                                            : Qt::AltModifier;
            shape = shape.mid(2);
        }
        // Space is spelt out because the key list itself is split at spaces.
        if (shape == u"SPC") {
            QTest::keyClick(view.collectionView(), Qt::Key_Space, modifiers);
            continue;
        }
        // The text has to agree with the modifiers as on a keyboard, since a view may read either:
        // Shift gives the capital letter.
        QString text = modifiers & Qt::ShiftModifier ? shape.toUpper() : shape;
        // Ctrl with a letter yields a control character: b is 0x62, and 0x62 & 0x1f is 0x02.
        if (modifiers & Qt::ControlModifier)
            text = QString(QChar(shape[0].unicode() & 0x1f));
        // Qt's key codes for letters are those of the capitals, with or without Shift. Digits and
        // full stops are unchanged by toUpper().
        const int code = shape[0].toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        // sendEvent() delivers before it returns, so the key is handled while the clock still
        // shows its time.
        QApplication::sendEvent(view.collectionView(), &press);
    }
    // An empty expected name has to become an empty list; a list holding one empty string would
    // not equal an empty selection.
    QCOMPARE(namesOf(view.selectedItems()),
             selectedAfter.isEmpty() ? QStringList() : QStringList{selectedAfter});
    QCOMPARE(host.quickLookToggles, quickLooks);
}

void TypeSelectTest::doubleClick_data()
{
    QTest::addColumn<bool>("onItem");
    QTest::newRow("on an item") << true;
    QTest::newRow("between items") << false;
}

void TypeSelectTest::doubleClick()
{
    QFETCH(bool, onItem);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s), "x"));
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s), "x"));
    RecordingHost host(QUrl::fromLocalFile(dir.path()));
    IconViewController view;
    view.setHost(&host);
    // The fixed size matters for the point between items below, which has to lie inside the
    // viewport.
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.showItems(sortedItems(dir.path()), host.folder);
    FileCollectionView *collection = view.collectionView();
    // Row 1 is b.txt in the sorted order. Using the second item tells a hit on the clicked item
    // from one that just opens the first.
    const QRect second = collection->visualRect(view.model()->index(1, 0));
    // (480, 280) is near the bottom right corner of the 500 by 300 view, away from the two items
    // at the start.
    const QPoint at = onItem ? second.center() : QPoint(480, 280);
    QTest::mouseDClick(collection->viewport(), Qt::LeftButton, {}, at);
    if (onItem) {
        // One double click has to count as one opening, holding just the item under the pointer.
        QCOMPARE(host.opened.size(), 1);
        QCOMPARE(namesOf(host.opened.first()), QStringList{u"b.txt"_s});
    } else {
        QVERIFY(host.opened.isEmpty());
    }
}

void TypeSelectTest::listSearchesNames_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<int>("quickLooks");
    // The current cell is a size: what is typed is still a name.
    QTest::newRow("a digit") << u"7@0"_s << u"7 wonders.txt"_s << 0;
    // The letter must find the file by its name although the current cell is in the size column.
    QTest::newRow("a letter") << u"b@0"_s << u"b.txt"_s << 0;
    // The keys fall at 0, 300 and 320 ms and form "7 w", which fits "7 wonders.txt" but not
    // "7wonders.txt". The next row leaves the space out and gets the other file.
    QTest::newRow("Space within the pause") << u"7@0 SPC@300 w@20"_s << u"7 wonders.txt"_s << 0;
    QTest::newRow("no Space") << u"7@0 w@20"_s << u"7wonders.txt"_s << 0;
    // The 7 has already selected the file, and 1500 ms later Space toggles the preview instead of
    // extending the prefix.
    QTest::newRow("Space after the pause") << u"7@0 SPC@1500"_s << u"7 wonders.txt"_s << 1;
}

// In the list view after a click on another column, as in the icon views.
void TypeSelectTest::listSearchesNames()
{
    QFETCH(QString, keys);
    QFETCH(QString, selectedAfter);
    QFETCH(int, quickLooks);
    QTemporaryDir dir;
    // This size begins with a 7, so a search through the current column would wrongly select a.txt
    // when 7 is typed.
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s), QByteArray(700, 'x'))); // "700 bytes"
    QVERIFY(writeFile(dir.filePath(u"b.txt"_s), "xx"));
    QVERIFY(writeFile(dir.filePath(u"7 wonders.txt"_s), "x"));
    QVERIFY(writeFile(dir.filePath(u"7wonders.txt"_s), "x"));
    RecordingHost host(QUrl::fromLocalFile(dir.path()));
    ListViewController view;
    view.setHost(&host);
    host.view = &view;
    view.resize(700, 300);
    view.showItems(sortedItems(dir.path()), host.folder);
    FileOutlineView *outline = view.outlineView();
    FileTreeModel *model = view.model();
    // A column's model index is its enum value.
    const int sizeColumn = int(ListColumn::Size);
    // Stays -1 if the file isn't listed, so the check after the loop fails before an index is made
    // from it. Looking the row up by name keeps the test free of the sort order.
    int bRow = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const FileItem *item = model->itemAt(row, QModelIndex());
        if (item && item->name == u"b.txt")
            bRow = row;
    }
    QVERIFY(bRow >= 0);
    // As a click on b.txt's size leaves it.
    outline->setCurrentIndex(model->index(bRow, sizeColumn));

    qint64 now = 0;
    outline->typeSelectBuffer().setClock([&now] { return now; });
    for (const QString &key : keys.split(u' ')) {
        const QStringList parts = key.split(u'@');
        // As in typeSelect(), the number is the gap since the previous key.
        now += parts[1].toLongLong();
        if (parts[0] == u"SPC") {
            QTest::keyClick(outline, Qt::Key_Space);
            continue;
        }
        QTest::keyClick(outline, parts[0].at(0).toLatin1());
    }
    QCOMPARE(namesOf(view.selectedItems()), QStringList{selectedAfter});
    QCOMPARE(host.quickLookToggles, quickLooks);
}

void TypeSelectTest::listTakesWhatIsTyped_data()
{
    // The names come in pairs that differ by punctuation, so losing one typed character would
    // select the partner: "a-3" without its hyphen is "a3".
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");
    QTest::newRow("hyphen") << u"a-3"_s << u"a-3.txt"_s;
    QTest::newRow("no hyphen") << u"a3"_s << u"a3.txt"_s;
    QTest::newRow("underscore") << u"a_2"_s << u"a_2.txt"_s;
    QTest::newRow("date with hyphens") << u"2023-01-15"_s << u"2023-01-15.log"_s;
    QTest::newRow("date without") << u"20230115"_s << u"20230115.log"_s;
}

// The list is an outline: its type-select takes every printable character.
void TypeSelectTest::listTakesWhatIsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    QTemporaryDir dir;
    for (const QString &name : punctuatedNames)
        QVERIFY(writeFile(dir.filePath(name), "x"));
    RecordingHost host(QUrl::fromLocalFile(dir.path()));
    ListViewController view;
    view.setHost(&host);
    host.view = &view;
    view.resize(700, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.showItems(sortedItems(dir.path()), host.folder);
    // Starting on a3.txt makes the hyphen row strict: if the hyphen were dropped, "a3" would leave
    // the selection where it is and the comparison would fail.
    view.selectItems({QUrl::fromLocalFile(dir.filePath(u"a3.txt"_s))});
    FileOutlineView *outline = view.outlineView();
    outline->setFocus();
    // All typed within the pause, however slow the machine.
    outline->typeSelectBuffer().setClock([] { return qint64(0); });
    QTest::keyClicks(outline, typed);
    QCOMPARE(namesOf(view.selectedItems()), QStringList{selected});
}

void TypeSelectTest::refusedKeyEndsThePrefix_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("afterPause"); // typed 1.5 s later
    QTest::addColumn<QString>("selected");
    // The pane's order: 2023-01-15.log 20230115.log a-3.txt a3.txt a_1.txt a_2.txt;
    // a_2.txt is selected before the keys.
    for (const QString &view : {u"icons"_s, u"gallery"_s, u"columns"_s}) {
        const QByteArray tag = view.toUtf8() + ": ";
        // "a" finds a-3.txt; the hyphen is not taken, and "3" must not make it "a3".
        QTest::newRow(tag + "hyphen") << view << u"a-3"_s << QString() << u"a-3.txt"_s;
        // The a moves the selection to a-3.txt and the underscore is refused. The 2 must then
        // neither extend the prefix nor start a new one, which would find 2023-01-15.log.
        QTest::newRow(tag + "underscore") << view << u"a_2"_s << QString() << u"a-3.txt"_s;
        // "2023" finds the first log. If the digits after the hyphen were still added, "202301"
        // would jump to 20230115.log.
        QTest::newRow(tag + "date") << view << u"2023-01-15"_s << QString() << u"2023-01-15.log"_s;
        // A refusal counts even with no prefix begun: the a after it is ignored, so a_2.txt stays
        // selected and not a-3.txt.
        QTest::newRow(tag + "refused first") << view << u"_a"_s << QString() << u"a_2.txt"_s;
        // The refusal lasts only until the pause: 1.5 s later "a3" is a fresh search and finds
        // a3.txt.
        QTest::newRow(tag + "a new prefix after the pause")
            << view << u"2023-0"_s << u"a3"_s << u"a3.txt"_s;
    }
}

// The icon, gallery and column views take letters, digits, full stops and spaces; a key
// they refuse stops the prefix, so the keys after it select no other name.
void TypeSelectTest::refusedKeyEndsThePrefix()
{
    QFETCH(QString, view);
    QFETCH(QString, typed);
    QFETCH(QString, afterPause);
    QFETCH(QString, selected);
    QTemporaryDir dir;
    for (const QString &name : punctuatedNames)
        QVERIFY(writeFile(dir.filePath(name), "x"));
    RecordingHost host(QUrl::fromLocalFile(dir.path()));
    // Owns the view, while content and collection only point into it. The host is declared earlier
    // and so is destroyed after the view that was given its address.
    std::unique_ptr<QWidget> widget;
    // The same object as the widget, seen through the interface the views share. Each branch keeps
    // the concrete pointer just long enough to convert it to both types.
    FileContentView *content = nullptr;
    FileCollectionView *collection = nullptr;
    if (view == u"icons") {
        auto *icons = new IconViewController;
        widget.reset(icons);
        content = icons;
    } else if (view == u"gallery") {
        auto *gallery = new GalleryViewController;
        widget.reset(gallery);
        content = gallery;
    } else {
        auto *columns = new ColumnViewController;
        widget.reset(columns);
        content = columns;
    }
    host.view = content;
    content->setHost(&host);
    widget->resize(800, 400);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    content->showItems(sortedItems(dir.path()), host.folder);
    content->selectItems({QUrl::fromLocalFile(dir.filePath(u"a_2.txt"_s))});
    // Keys go to the inner list, not to the controller. In the column view that is the list of
    // column 0.
    if (auto *icons = qobject_cast<IconViewController *>(widget.get()))
        collection = icons->collectionView();
    else if (auto *gallery = qobject_cast<GalleryViewController *>(widget.get()))
        collection = gallery->collectionView();
    else
        collection = static_cast<ColumnViewController *>(widget.get())->columnList(0);
    QVERIFY(collection);
    collection->setFocus();
    // Stands still while the first keys are typed, so they fall within one pause however slowly
    // the test runs.
    qint64 now = 0;
    collection->typeSelectBuffer().setClock([&now] { return now; });
    QTest::keyClicks(collection, typed);
    if (!afterPause.isEmpty()) {
        // Longer than the one second after which typeSelect() expects a new prefix.
        now += 1500;
        QTest::keyClicks(collection, afterPause);
    }
    QCOMPARE(namesOf(content->selectedItems()), QStringList{selected});
}

// Creates a QApplication, which widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TypeSelectTest)
#include "TypeSelectTest.moc"
