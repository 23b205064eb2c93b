/*
 * Drives the trash-emptying command against an isolated home and checks what the user is asked,
 * what is erased and which signals arrive. The tests build the command with a lister narrowed to
 * that home, call run() and then poll for a visible message box or the finished signal. The box is
 * found among the top-level widgets by its object name and answered by clicking one of its
 * buttons. The contents of the Trash folder are checked once finished has arrived, as erasing goes
 * on after the click.
 */
#include "app/EmptyTrashCommand.h"

#include "support/IsolatedHome.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr int Timeout = 30000;

// Every trash of the isolated home only: the machine's own volume trashes are never
// emptied by a test.
EmptyTrashCommand::Lister homeOnly(const QString &dataHome)
{
    // The prefix is captured by value because the lister outlives this call. Its closing slash
    // makes it match whole folder names: with /h/data as the data home, /h/data/Trash stays in
    // while /h/data2/Trash is dropped.
    return [prefix = QFile::encodeName(dataHome) + '/'] {
        TrashListing listing = listTrashContents();
        listing.items.removeIf([&](const QByteArray &item) { return !item.startsWith(prefix); });
        return listing;
    };
}

// Looks the box up anew on each call, so it can be polled while the box is still to come. A hidden
// box counts as absent, and null also comes back when the widget of that name is no message box.
QMessageBox *shownAlert(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    }
    return nullptr;
}

} // namespace

class EmptyTrashCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksThenErasesHiddenItemsAndRecords();
    void cancelKeepsTheTrash();
    void emptyTrashAsksNothing();
    void secondRequestJoinsTheRunningOne();
};

void EmptyTrashCommandTest::asksThenErasesHiddenItemsAndRecords()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString trash = home.dataHome() + u"/Trash"_s;
    QVERIFY(Test::writeFile(trash + u"/files/.hidden"_s, "h"));
    QVERIFY(Test::writeFile(trash + u"/info/.hidden.trashinfo"_s, "[Trash Info]\n"));
    QVERIFY(Test::writeFile(trash + u"/files/folder/inner"_s, "i"));
    QVERIFY(Test::writeFile(trash + u"/info/folder.trashinfo"_s, "[Trash Info]\n"));

    EmptyTrashCommand command(homeOnly(home.dataHome()));
    QSignalSpy finished(&command, &EmptyTrashCommand::finished);
    command.run();
    // The question may come up after run() has returned, so the test turns the event loop until it
    // is there.
    QTRY_VERIFY_WITH_TIMEOUT(shownAlert(u"emptyTrashConfirmation"_s), Timeout);
    QMessageBox *box = shownAlert(u"emptyTrashConfirmation"_s);
    QCOMPARE(box->text(), u"Are you sure you want to permanently erase the items in the Trash?"_s);
    // Two items were trashed (a hidden file and a folder holding a file): what goes is
    // three items; their records are none.
    QCOMPARE(box->informativeText(), u"3 items will be erased. You can’t undo this action."_s);
    // The three are .hidden, folder and folder/inner, so a folder counts along with what it holds.
    QCOMPARE(box->buttons().size(), 2);
    QCOMPARE(box->defaultButton()->text(), u"Empty Trash"_s);
    // The button that Return presses is the one that erases, not Cancel.
    QCOMPARE(box->buttonRole(box->defaultButton()), QMessageBox::DestructiveRole);
    QVERIFY(Test::readFile(trash + u"/files/.hidden"_s) == "h"); // nothing gone before the answer

    // A picture of the box is saved just when this variable names a folder; an ordinary run skips
    // it.
    const QString shots = qEnvironmentVariable("VOREL_SCREENSHOTS");
    if (!shots.isEmpty())
        QVERIFY(box->grab().save(shots + u"/empty-trash-confirmation.png"_s));

    box->defaultButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    // The signal's first number is not the 3 of the question: 4 matches the two entries directly
    // in files plus the two in info.
    QCOMPARE(finished.first().at(0).toInt(), 4);
    QCOMPARE(finished.first().at(1).toInt(), 0);
    QVERIFY(Test::entryNames(trash + u"/files"_s).isEmpty());
    QVERIFY(Test::entryNames(trash + u"/info"_s).isEmpty());
    QVERIFY(!shownAlert(u"trashItemsLeftAlert"_s));
}

void EmptyTrashCommandTest::cancelKeepsTheTrash()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString trash = home.dataHome() + u"/Trash"_s;
    // This file gets no record in info, and it must still bring up the question.
    QVERIFY(Test::writeFile(trash + u"/files/kept"_s, "k"));

    EmptyTrashCommand command(homeOnly(home.dataHome()));
    QSignalSpy finished(&command, &EmptyTrashCommand::finished);
    command.run();
    QTRY_VERIFY_WITH_TIMEOUT(shownAlert(u"emptyTrashConfirmation"_s), Timeout);
    shownAlert(u"emptyTrashConfirmation"_s)->button(QMessageBox::Cancel)->click();
    // Cancelling ends the run with finished too, so whoever waits for that signal is not left
    // hanging.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QCOMPARE(Test::readFile(trash + u"/files/kept"_s), QByteArray("k"));
}

void EmptyTrashCommandTest::emptyTrashAsksNothing()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    EmptyTrashCommand command(homeOnly(home.dataHome()));
    QSignalSpy finished(&command, &EmptyTrashCommand::finished);
    command.run();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    // Checked after finished has arrived, since before that a box could still have been on its
    // way.
    QVERIFY(!shownAlert(u"emptyTrashConfirmation"_s));
    QCOMPARE(finished.first().at(0).toInt(), 0);
}

void EmptyTrashCommandTest::secondRequestJoinsTheRunningOne()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString trash = home.dataHome() + u"/Trash"_s;
    QVERIFY(Test::writeFile(trash + u"/files/one"_s, "1"));
    QVERIFY(Test::writeFile(trash + u"/info/one.trashinfo"_s, "[Trash Info]\n"));

    EmptyTrashCommand command(homeOnly(home.dataHome()));
    QSignalSpy finished(&command, &EmptyTrashCommand::finished);
    QSignalSpy joined(&command, &EmptyTrashCommand::joined);
    command.run();
    QTRY_VERIFY_WITH_TIMEOUT(shownAlert(u"emptyTrashConfirmation"_s), Timeout);
    QMessageBox *box = shownAlert(u"emptyTrashConfirmation"_s);
    // One file gives the singular wording; its record in info is not counted here either.
    QCOMPARE(box->informativeText(), u"1 item will be erased. You can’t undo this action."_s);
    // Asked again meanwhile: the same question, not a second one, and not nothing.
    command.run();
    // Compared without waiting: joined has to be emitted before the second run() returns.
    QCOMPARE(joined.size(), 1);
    // shownAlert() stops at its first match and could not tell one box from two, so the visible
    // ones are counted here.
    int asked = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        asked += widget->objectName() == u"emptyTrashConfirmation" && widget->isVisible();
    QCOMPARE(asked, 1);
    box->defaultButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QVERIFY(Test::entryNames(trash + u"/files"_s).isEmpty());
    // Over: the next request is a new one.
    command.run();
    // The Trash is empty by now, so this run ends without a question. It brings finished to 2,
    // while joined stays at 1 because nothing was running to join.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, Timeout);
    QCOMPARE(joined.size(), 1);
}

} // namespace Vorel

QTEST_MAIN(Vorel::EmptyTrashCommandTest)
#include "EmptyTrashCommandTest.moc"
