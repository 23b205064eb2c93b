/*
 * Drives a real Trash view over a trash directory inside an isolated home, and checks both what
 * the view shows and what is left on disk. A test fills the trash first, by writing records and
 * items by hand or through Trash::moveToTrash, then builds a ShownTrash and waits for its listing
 * before it touches a row. Put Back, delete and undo finish in the background, so a signal spy is
 * attached before the action and the row count is polled after it. Message boxes are looked up by
 * object name among the application's top-level widgets. The home is declared before the view in
 * each test, so it outlives the view.
 */
#include "browser/TrashView.h"

#include "browser/TrashModel.h"
#include "platform/Trash.h"
#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Gives the encoded byte form in which Trash and the model's entries hold paths. QFile::decodeName
// goes the other way where a trashed path is handed to Test::readFile.
QByteArray path(const QString &text) { return QFile::encodeName(text); }

// The Trash view over the isolated home's trash alone, shown and listed.
struct ShownTrash
{
    // The callback supplies the trash folders to list. Returning the home trash alone keeps the
    // row counts independent of what is mounted on the machine. The undo stack is borrowed: tests
    // declare it before this object, so the view is destroyed first, and tests that check no undo
    // pass null.
    explicit ShownTrash(QUndoStack *undo)
        : view({undo, {}, [] { return QList<QByteArray>{Trash::homeTrashPath()}; }})
    {
        view.resize(700, 400);
        view.show();
    }
    // A listing that has already ended will not emit the signal again, so waiting for it would use
    // up the full 10 seconds and fail; that case returns true at once. Otherwise the result is
    // false if the signal does not come in time.
    bool waitListed()
    {
        QSignalSpy listed(&view, &TrashView::listed);
        return view.isLoading() ? listed.wait(10000) : true;
    }
    TrashView view;
};

// Returns null while no such box is showing, so tests poll it with QTRY_VERIFY and then call it
// again for the pointer. Hidden boxes are passed over because a dismissed box can still exist as a
// widget.
QMessageBox *openBox(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget);
            box && box->objectName() == name && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

// The class has no fields: every test function, and every data row, builds its own home, undo
// stack and view, so no test depends on what another left in the trash. A slot ending in _data
// fills the rows for the slot of the same name without that ending.
class TrashViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsWithOriginalLocationAndSorts();
    void controlCharactersShowEscaped();
    void putBackThenUndoReturnsToTrash();
    void putBackNeverReplacesWhatTookThePlace_data();
    void putBackNeverReplacesWhatTookThePlace();
    void putBackRefusesAFolderAnotherUserMade_data();
    void putBackRefusesAFolderAnotherUserMade();
    void selectionReadFollowsPutBack();
    void deleteImmediatelyErasesItemAndRecord();
    void followsItemsTrashedElsewhere();
};

// The names of the files in the trash (a, b) differ from the names in their records, so the rows
// can only pass if the name and the location are taken from the record's Path.
void TrashViewTest::listsWithOriginalLocationAndSorts()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString trash = home.dataHome() + u"/Trash"_s;
    // Records written by others: names are shown as they are, never as markup.
    QVERIFY(Test::writeFile(trash + u"/files/b"_s, "b"));
    // Path is percent-encoded: %3Cb%3E decodes to <b>, so the row for file b must read "<b>bold"
    // literally.
    QVERIFY(Test::writeFile(trash + u"/info/b.trashinfo"_s, "[Trash Info]\nPath=/work/%3Cb%3Ebold\n"
                                                            "DeletionDate=2026-01-02T03:04:05\n"));
    QVERIFY(Test::writeFile(trash + u"/files/a"_s, "a"));
    // This record has the later DeletionDate, which puts it in row 0 under the default order.
    QVERIFY(Test::writeFile(trash + u"/info/a.trashinfo"_s, "[Trash Info]\nPath=/docs/apple.txt\n"
                                                            "DeletionDate=2026-05-06T07:08:09\n"));
    ShownTrash shown(nullptr);
    QVERIFY(shown.waitListed());
    // Read through the tree view's own model, so row numbers follow the order on screen and change
    // with sortByColumn.
    QAbstractItemModel *model = shown.view.view()->model();
    QCOMPARE(model->rowCount(), 2);
    // Newest first by default.
    QCOMPARE(model->index(0, TrashModel::NameColumn).data().toString(), u"apple.txt"_s);
    QCOMPARE(model->index(0, TrashModel::LocationColumn).data().toString(), u"/docs"_s);
    QCOMPARE(model->index(1, TrashModel::NameColumn).data().toString(), u"<b>bold"_s);
    // The character < sorts before letters, so ascending order brings "<b>bold" above "apple.txt",
    // the reverse of the default order. By location, /work comes after /docs, so descending order
    // puts it first.
    shown.view.view()->sortByColumn(TrashModel::NameColumn, Qt::AscendingOrder);
    QCOMPARE(model->index(0, TrashModel::NameColumn).data().toString(), u"<b>bold"_s);
    shown.view.view()->sortByColumn(TrashModel::LocationColumn, Qt::DescendingOrder);
    QCOMPARE(model->index(0, TrashModel::LocationColumn).data().toString(), u"/work"_s);
}

// A line feed would draw the name over two lines, a tab as a blank: each row shows
// apart from its look-alike with a space, and the folder it came from too.
void TrashViewTest::controlCharactersShowEscaped()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString trash = home.dataHome() + u"/Trash"_s;
    // Each pair is the file name in the trash and the encoded original path. %0A is a line feed,
    // %09 a tab and %20 a space, so 1 and 2 are look-alikes, as are 3 and 4. Record 5 has its line
    // feed in the folder part, which tests the location column.
    const QList<std::pair<QByteArray, QByteArray>> records{
        {"1", "/w/new%0Aline.txt"}, {"2", "/w/new%20line.txt"}, {"3", "/w/tab%09x.txt"},
        {"4", "/w/tab%20x.txt"},    {"5", "/w/in%0Adir/a.txt"},
    };
    for (const auto &[file, original] : records) {
        QVERIFY(Test::writeFile(trash + u"/files/"_s + QString::fromLatin1(file), "x"));
        QVERIFY(Test::writeFile(trash + u"/info/"_s + QString::fromLatin1(file) + u".trashinfo"_s,
                                "[Trash Info]\nPath=" + original
                                    + "\nDeletionDate=2026-01-02T03:04:05\n"));
    }
    ShownTrash shown(nullptr);
    QVERIFY(shown.waitListed());
    QAbstractItemModel *model = shown.view.view()->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        rows.append(model->index(row, TrashModel::NameColumn).data().toString() + u" in "_s
                    + model->index(row, TrashModel::LocationColumn).data().toString());
    }
    // All five records carry the same deletion date, so the date gives no order among them.
    // Sorting the joined strings makes the comparison independent of the row order.
    rows.sort();
    // The doubled backslash in the source is one visible backslash, so the cell holds the four
    // characters \x0A. In the sorted list a space comes before a backslash, which is why "new
    // line.txt" precedes its escaped twin.
    QCOMPARE(rows, (QStringList{u"a.txt in /w/in\\x0Adir"_s, u"new line.txt in /w"_s,
                                u"new\\x0Aline.txt in /w"_s, u"tab x.txt in /w"_s,
                                u"tab\\x09x.txt in /w"_s}));
}

// Takes one item through the full circle, from its folder to the Trash, back by Put Back, and to
// the Trash again by undo, checking disk, model and undo stack at each stop.
void TrashViewTest::putBackThenUndoReturnsToTrash()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString original = home.filePath(u"report.txt"_s);
    QVERIFY(Test::writeFile(original, "report"));
    QVERIFY(Trash::moveToTrash(path(original)));
    QUndoStack undo;
    ShownTrash shown(&undo);
    QVERIFY(shown.waitListed());
    QCOMPARE(shown.view.model().rowCount(), 1);
    shown.view.view()->selectAll();

    // The spy has to exist before the command is given, or an early signal would be missed and the
    // wait would time out.
    QSignalSpy putBack(&shown.view, &TrashView::putBack);
    shown.view.putBackSelected();
    QVERIFY(putBack.wait(10000));
    QCOMPARE(Test::readFile(original), QByteArray("report"));
    // By the time putBack is emitted the undo step is already on the stack, so it is compared
    // directly. The row leaves the model later, with the next listing, and is polled.
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.undoText(), u"Put Back"_s);
    QTRY_COMPARE(shown.view.model().rowCount(), 0);

    // undo() only starts the move back to the Trash; this signal reports that it has ended.
    QSignalSpy returned(&shown.view, &TrashView::returnedToTrash);
    undo.undo();
    QVERIFY(returned.wait(10000));
    QVERIFY(!QFile::exists(original));
    QTRY_COMPARE(shown.view.model().rowCount(), 1);
    // The new record must name the same original path, so that the item could be put back once
    // more.
    QCOMPARE(shown.view.model().entries().first().originalPath, path(original));
    // Nothing to redo: the item would otherwise come back twice.
    QVERIFY(!undo.canRedo());
}

// Both rows meet the same refusal. The flag decides only how the box is answered.
void TrashViewTest::putBackNeverReplacesWhatTookThePlace_data()
{
    QTest::addColumn<bool>("keepsBoth");
    QTest::newRow("left in the Trash") << false;
    QTest::newRow("Keep Both") << true;
}

// The refusal offers Keep Both: the item comes back beside the one that took its name,
// under the transfers' numbered name, undoable as Put Back.
void TrashViewTest::putBackNeverReplacesWhatTookThePlace()
{
    QFETCH(bool, keepsBoth);
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString original = home.filePath(u"plan.txt"_s);
    QVERIFY(Test::writeFile(original, "old"));
    // The result holds the item's path inside the Trash, which is used below to look at the
    // trashed file directly. The contents "old" and "new" tell the two files of the same name
    // apart.
    const auto trashed = Trash::moveToTrash(path(original));
    QVERIFY(trashed);
    QVERIFY(Test::writeFile(original, "new"));
    QUndoStack undo;
    ShownTrash shown(&undo);
    QVERIFY(shown.waitListed());
    shown.view.activateWindow();
    // Key presses and focus need an active window. With the list focused, Down moves to the single
    // row and selects it, and that in turn enables the Put Back button.
    QVERIFY(QTest::qWaitForWindowActive(&shown.view));
    shown.view.view()->setFocus();
    QTest::keyClick(shown.view.view(), Qt::Key_Down);
    QCOMPARE(shown.view.selectedEntries().size(), 1);
    auto *button = shown.view.findChild<QPushButton *>(u"putBackButton"_s);
    QVERIFY(button && button->isEnabled());
    QSignalSpy putBack(&shown.view, &TrashView::putBack);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(putBack.wait(10000));
    // putBack is also emitted when nothing came back, with an empty list. The signal means that
    // the attempt ended, so the paths have to be read to know whether it succeeded.
    QVERIFY(putBack.first().first().value<QList<QByteArray>>().isEmpty());
    QTRY_VERIFY(openBox(u"putBackConflict"_s) != nullptr);
    QMessageBox *box = openBox(u"putBackConflict"_s);
    QVERIFY2(box->text().contains(u"plan.txt"_s), qPrintable(box->text()));
    // The text contains a file name, which may hold anything that looks like markup; plain text
    // shows it literally.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(Test::readFile(QFile::decodeName(*trashed)), QByteArray("old"));
    QStringList buttons;
    // Button labels can carry an & as a mnemonic mark, which is removed before comparing.
    for (QAbstractButton *each : box->buttons())
        buttons.append(each->text().remove(u'&'));
    QVERIFY2(buttons.contains(u"Keep Both"_s), qPrintable(buttons.join(u',')));
    // Return presses the default button. With Ok as the default, a hasty Return leaves both files
    // where they are, and the first data row relies on this.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
    if (!keepsBoth) {
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(openBox(u"putBackConflict"_s) == nullptr);
        QCOMPARE(Test::readFile(original), QByteArray("new"));
        QCOMPARE(Test::readFile(QFile::decodeName(*trashed)), QByteArray("old"));
        QCOMPARE(undo.count(), 0);
        return;
    }
    // Without this, first() below would still read the empty list of the refused attempt.
    putBack.clear();
    QTest::mouseClick(box->findChild<QPushButton *>(u"keepBothButton"_s), Qt::LeftButton);
    QVERIFY(putBack.wait(10000));
    // The name is taken, so the number goes before the extension: "plan.txt" becomes "plan 2.txt".
    const QString beside = home.filePath(u"plan 2.txt"_s);
    QCOMPARE(putBack.first().first().value<QList<QByteArray>>(), QList<QByteArray>{path(beside)});
    QCOMPARE(Test::readFile(beside), QByteArray("old"));
    QCOMPARE(Test::readFile(original), QByteArray("new"));
    QVERIFY(!QFile::exists(QFile::decodeName(*trashed)));
    QTRY_COMPARE(shown.view.model().rowCount(), 0);
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.undoText(), u"Put Back"_s);
}

// As with the name conflict, both rows go through the same refusal and differ only in the button
// pressed.
void TrashViewTest::putBackRefusesAFolderAnotherUserMade_data()
{
    QTest::addColumn<bool>("choosesFolder");
    QTest::newRow("left in the Trash") << false;
    QTest::newRow("put back in a folder chosen") << true;
}

// A co-user of a group-writable folder removes the user's private folder there, emptied
// by Move to Trash, and makes one of the same name, his own and open to all: Put Back
// names that folder and puts nothing in it, and the user may choose where instead.
void TrashViewTest::putBackRefusesAFolderAnotherUserMade()
{
    QFETCH(bool, choosesFolder);
    // chown to another user fails for an ordinary user, and without it the replaced folder cannot
    // be staged.
    if (::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString shared = home.filePath(u"shared"_s);
    const QString mine = shared + u"/private"_s;
    QVERIFY(QDir().mkpath(mine));
    // Mode 02775 lets members of the folder's group create and remove entries in it, which is what
    // makes the swap possible. The private folder below gets 0700, open to its owner alone.
    QVERIFY(::chmod(path(shared).constData(), 02775) == 0);
    QVERIFY(::chown(path(shared).constData(), 0, 65534) == 0);
    QVERIFY(::chmod(path(mine).constData(), 0700) == 0);
    QVERIFY(Test::writeFile(mine + u"/secret.txt"_s, "only mine"));
    const auto trashed = Trash::moveToTrash(path(mine + u"/secret.txt"_s));
    QVERIFY(trashed);
    // The co-user's doing (nobody, in the folder's group).
    QVERIFY(QDir().rmdir(mine));
    // The path is the same as before but the owner and mode are not, so a check that the original
    // folder exists would pass here. The rmdir before it succeeds because the folder's one file
    // has gone to the Trash.
    QVERIFY(QDir().mkdir(mine));
    QVERIFY(::chmod(path(mine).constData(), 0777) == 0);
    QVERIFY(::chown(path(mine).constData(), 65534, 65534) == 0);

    QUndoStack undo;
    ShownTrash shown(&undo);
    QVERIFY(shown.waitListed());
    shown.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown.view));
    shown.view.view()->setFocus();
    QTest::keyClick(shown.view.view(), Qt::Key_Down);
    QCOMPARE(shown.view.selectedEntries().size(), 1);
    QSignalSpy putBack(&shown.view, &TrashView::putBack);
    QTest::mouseClick(shown.view.findChild<QPushButton *>(u"putBackButton"_s), Qt::LeftButton);
    QVERIFY(putBack.wait(10000));
    QVERIFY(putBack.first().first().value<QList<QByteArray>>().isEmpty());
    QTRY_VERIFY(openBox(u"putBackFolderReplaced"_s) != nullptr);
    QMessageBox *box = openBox(u"putBackFolderReplaced"_s);
    QVERIFY2(box->text().contains(u"secret.txt"_s), qPrintable(box->text()));
    // The message has to name the folder and its present owner, so the user can tell why the item
    // was held back.
    QVERIFY2(box->informativeText().contains(mine), qPrintable(box->informativeText()));
    QVERIFY2(box->informativeText().contains(u"nobody"_s), qPrintable(box->informativeText()));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
    // Hidden entries are listed too, so even a dot file or a leftover temporary file in the other
    // user's folder would fail the test.
    QCOMPARE(QDir(mine).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(Test::readFile(QFile::decodeName(*trashed)), QByteArray("only mine"));
    if (!choosesFolder) {
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(openBox(u"putBackFolderReplaced"_s) == nullptr);
        QCOMPARE(Test::readFile(QFile::decodeName(*trashed)), QByteArray("only mine"));
        QCOMPARE(undo.count(), 0);
        return;
    }
    QTest::mouseClick(box->findChild<QPushButton *>(u"chooseFolderButton"_s), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    // The dialog appears some time after the click, so the assignment sits inside the polled
    // condition and the search is repeated on each try.
    QTRY_VERIFY((dialog = shown.view.window()->findChild<QFileDialog *>(u"putBackFolderDialog"_s))
                && dialog->isVisible());
    const QString chosen = home.filePath(u"kept"_s);
    QVERIFY(QDir().mkpath(chosen));
    putBack.clear();
    dialog->selectUrl(QUrl::fromLocalFile(chosen));
    QPushButton *accept = nullptr;
    // The accept button is recognised by its label, "Put Back", with any mnemonic mark removed.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text().remove(u'&') == u"Put Back"_s)
            accept = button;
    }
    QVERIFY(accept);
    // The button is enabled only once the dialog has taken in the selected folder; a click before
    // that would do nothing.
    QTRY_VERIFY(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
    QVERIFY(putBack.wait(10000));
    // The item keeps its original name in the chosen folder, and the move counts as one undo step
    // like an ordinary Put Back.
    QCOMPARE(putBack.first().first().value<QList<QByteArray>>(),
             QList<QByteArray>{path(chosen + u"/secret.txt"_s)});
    QCOMPARE(Test::readFile(chosen + u"/secret.txt"_s), QByteArray("only mine"));
    QCOMPARE(QDir(mine).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(undo.count(), 1);
}

// What the preview and Quick Look show follows Put Back: the item that left is no longer
// the selection's.
void TrashViewTest::selectionReadFollowsPutBack()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    // Two items are trashed so that one row is left after Put Back. The test can then tell that
    // the selection is emptied and does not move on to the neighbour.
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s}) {
        QVERIFY(Test::writeFile(home.filePath(name), "x"));
        QVERIFY(Trash::moveToTrash(path(home.filePath(name))));
    }
    QUndoStack undo;
    ShownTrash shown(&undo);
    QVERIFY(shown.waitListed());
    QCOMPARE(shown.view.model().rowCount(), 2);
    shown.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown.view));
    shown.view.view()->setFocus();
    // The selected items are read in the background, and this signal says that selectedItems() is
    // up to date. selectedEntries() follows the rows themselves.
    QSignalSpy read(&shown.view, &TrashView::selectedItemsRead);
    QTest::keyClick(shown.view.view(), Qt::Key_Down);
    QVERIFY(read.wait(10000));
    QCOMPARE(shown.view.selectedItems().size(), 1);

    // Drops the read caused by the key press, so that a non-empty spy below proves a new read
    // after Put Back.
    read.clear();
    QSignalSpy putBack(&shown.view, &TrashView::putBack);
    QTest::mouseClick(shown.view.findChild<QPushButton *>(u"putBackButton"_s), Qt::LeftButton);
    QVERIFY(putBack.wait(10000));
    QTRY_COMPARE(shown.view.model().rowCount(), 1);
    QTRY_VERIFY(!read.isEmpty());
    QVERIFY(shown.view.selectedItems().isEmpty());
    QVERIFY(shown.view.selectedEntries().isEmpty());
}

void TrashViewTest::deleteImmediatelyErasesItemAndRecord()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    // The trashed item is a folder with a file in it, so erasing it has to take the contents
    // along.
    QVERIFY(Test::writeFile(home.filePath(u"old/a.txt"_s), "a"));
    QVERIFY(Test::writeFile(home.filePath(u"keep.txt"_s), "k"));
    QVERIFY(Trash::moveToTrash(path(home.filePath(u"old"_s))));
    QVERIFY(Trash::moveToTrash(path(home.filePath(u"keep.txt"_s))));
    ShownTrash shown(nullptr);
    QVERIFY(shown.waitListed());
    // Descending by name puts "old" above "keep.txt", so row 0 is the folder that is to be
    // deleted.
    shown.view.view()->sortByColumn(TrashModel::NameColumn, Qt::DescendingOrder);
    shown.view.view()->setCurrentIndex(shown.view.view()->model()->index(0, 0));
    QCOMPARE(shown.view.selectedEntries().size(), 1);
    QCOMPARE(shown.view.selectedEntries().first().originalName(), QByteArray("old"));

    // The Delete key asks first, naming the item; Cancel keeps it.
    QTest::keyClick(shown.view.view(), Qt::Key_Delete);
    QTRY_VERIFY(openBox(u"deleteImmediatelyConfirmation"_s) != nullptr);
    QMessageBox *box = openBox(u"deleteImmediatelyConfirmation"_s);
    QCOMPARE(box->text(), u"Delete “old” immediately?"_s);
    QVERIFY(box->informativeText().contains(u"can’t undo"_s));
    box->button(QMessageBox::Cancel)->click();
    const QString trash = home.dataHome() + u"/Trash"_s;
    QCOMPARE(Test::entryNames(trash + u"/files"_s).size(), 2);

    QSignalSpy deleted(&shown.view, &TrashView::deleted);
    shown.view.deleteSelected();
    QTRY_VERIFY(openBox(u"deleteImmediatelyConfirmation"_s) != nullptr);
    // Fetched again because the earlier pointer belongs to the cancelled question.
    box = openBox(u"deleteImmediatelyConfirmation"_s);
    box->findChild<QAbstractButton *>(u"deleteButton"_s)->click();
    QVERIFY(deleted.wait(10000));
    // The count is of items chosen, not of files erased: the folder and the file inside it count
    // as 1.
    QCOMPARE(deleted.first().first().toInt(), 1);
    // Both halves must go. An item left without its record, or a record without its item, would
    // show up in one of these two lists.
    QCOMPARE(Test::entryNames(trash + u"/files"_s), QStringList{u"keep.txt"_s});
    QCOMPARE(Test::entryNames(trash + u"/info"_s), QStringList{u"keep.txt.trashinfo"_s});
    QTRY_COMPARE(shown.view.model().rowCount(), 1);
}

void TrashViewTest::followsItemsTrashedElsewhere()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString trash = home.dataHome() + u"/Trash"_s;
    // Both folders exist before the view is shown, so there are directories to watch although the
    // trash is empty.
    QVERIFY(QDir().mkpath(trash + u"/files"_s));
    QVERIFY(QDir().mkpath(trash + u"/info"_s));
    ShownTrash shown(nullptr);
    QVERIFY(shown.waitListed());
    QCOMPARE(shown.view.model().rowCount(), 0);
    // The watches are set up in the background.
    QTRY_VERIFY(shown.view.isWatching());
    QVERIFY(Test::writeFile(home.filePath(u"elsewhere.txt"_s), "e"));
    // Another program trashes an item the way the Trash rules say: record, then item.
    QProcess other;
    // After -c and the script come the shell's own arguments: "sh" is $0, the trash is $1 and the
    // file is $2. The original path is put into the record text by arg() in place of %1.
    other.start(u"/bin/sh"_s,
                {u"-c"_s,
                 u"printf '[Trash Info]\\nPath=%1\\nDeletionDate=2026-01-01T00:00:00\\n' "
                 u"> \"$1/info/elsewhere.txt.trashinfo\" && /bin/mv \"$2\" \"$1/files/\""_s.arg(
                     home.filePath(u"elsewhere.txt"_s)),
                 u"sh"_s, trash, home.filePath(u"elsewhere.txt"_s)});
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.exitCode(), 0);
    // Nothing asks the view to reload, so the row can appear only through the watches. The limit
    // is longer than the macro's usual one because the change has to be noticed and then listed.
    QTRY_COMPARE_WITH_TIMEOUT(shown.view.model().rowCount(), 1, 10000);
    QCOMPARE(shown.view.model().entries().first().originalPath,
             path(home.filePath(u"elsewhere.txt"_s)));
}

} // namespace Vorel

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(Vorel::TrashViewTest)
#include "TrashViewTest.moc"
