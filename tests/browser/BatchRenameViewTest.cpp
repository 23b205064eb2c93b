/*
 * Drives a real rename sheet over temporary files and checks its rule rows, preview table, problem
 * bar and handed-over pairs. A test builds a Sheet, edits rule fields as a user would, lets the
 * previews catch up, then reads the model and the button state. Previews arrive after the edit
 * that caused them, so names and button state are only worth comparing once settle() has returned.
 * The sheet's two handlers just record into the fixture, so no test here renames a file on disk.
 */
#include "browser/BatchRenameView.h"

#include "browser/RenamePreviewModel.h"
#include "browser/RuleRow.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Milliseconds, and only an upper bound: the wait ends as soon as its condition holds, so a
// generous value costs time only when a test is failing anyway.
constexpr int previewTimeout = 30000;

// The sheet over real files, with what its handlers were given.
struct Sheet
{
    // Writes one file per name before the view exists, so the batch refers to real items in the
    // order given. The handlers capture this, so a Sheet must stay where it was built and not be
    // moved. Settling at the end means a test starts from the previews of the initial rule.
    explicit Sheet(const QStringList &names)
    {
        for (const QString &name : names) {
            Test::writeFile(dir.filePath(name), "x");
            urls.append(QUrl::fromLocalFile(dir.filePath(name)));
        }
        view = std::make_unique<BatchRenameView>(
            urls, [this](const QList<RenamePair> &pairs) { handedOver.append(pairs); },
            [this] { ++cancels; });
        view->show();
        settle();
    }

    // Waits until the previews shown belong to the rules shown.
    void settle() const
    {
        // A timeout shows in the checks that follow.
        (void)QTest::qWaitFor([this] { return view->previewsAreCurrent(); }, previewTimeout);
    }
    // The index is the row's current position, so it shifts when an earlier rule is removed. It
    // must be in range, as at() does not tolerate a bad one.
    RuleRow *row(int index) const { return view->ruleRows().at(index); }
    // Finds a control by type and object name inside one row, which lets rows reuse the same
    // names. The result is null if either does not match, and the callers dereference it
    // unchecked.
    template <typename Widget> Widget *field(int index, const QString &name) const
    {
        return row(index)->findChild<Widget *>(name);
    }
    // Uses the enum value as the combo box index, so the entries must stay in the order of
    // RuleDraft::Kind.
    void setKind(int index, RuleDraft::Kind kind) const
    {
        field<QComboBox>(index, u"kind"_s)->setCurrentIndex(static_cast<int>(kind));
        settle();
    }
    // Selecting everything first makes the typed text replace the old content. The text goes in
    // key by key, so "Trip" is four edits, and settle() waits for the previews of the last. An
    // empty text would send no keys and leave the field as it was.
    void type(int index, const QString &fieldName, const QString &text) const
    {
        auto *edit = field<QLineEdit>(index, fieldName);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settle();
    }
    // Follows the model's row order, which the tests expect to match the order of the names given
    // to Sheet.
    QStringList newNames() const
    {
        QStringList names;
        for (const auto &preview : view->previewModel()->previews())
            names.append(preview.newName);
        return names;
    }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

    // Declared before the view so that it is destroyed after it: the files outlive the widget that
    // refers to them.
    QTemporaryDir dir;
    QList<QUrl> urls;
    std::unique_ptr<BatchRenameView> view;
    // One entry per call of the rename handler, so its size counts the calls and an entry holds
    // the pairs of one call.
    QList<QList<RenamePair>> handedOver;
    int cancels = 0;
};

} // namespace

// The slots share no state: each builds its own Sheet with its own directory, so they can run
// singly or in any order.
class BatchRenameViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensWithNothingToRename();
    void removeButtonsFollowTheRuleCount();
    void ruleListGrowsToFourRulesThenScrolls();
    void problemsDisableRenameUntilAnEditClearsThem();
    void firstProblemInTableOrderShows();
    void switchingKindsKeepsSharedFields();
    void spinBoxesStopAtTheirBounds();
    void caseOnlyChangeIsHandedOver();
    void renameHandsOverChangedPairsInOrder();
    void keysCancelAndRename();
    void editsWaitForCurrentPreviews();
};

void BatchRenameViewTest::opensWithNothingToRename()
{
    Sheet sheet({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s});
    QCOMPARE(sheet.view->findChild<QLabel *>(u"title"_s)->text(), u"Rename 3 Items"_s);
    QCOMPARE(sheet.view->size(), QSize(640, 560));
    QCOMPARE(sheet.view->ruleRows().size(), 1);
    QCOMPARE(sheet.row(0)->draft().kind, RuleDraft::Kind::Replace);
    QVERIFY(!sheet.view->includeExtensionBox()->isChecked());
    // Rename is off here without any problem text: having nothing to change disables the button
    // but is not reported as an error.
    QVERIFY(!sheet.view->renameButton()->isEnabled());
    QVERIFY(sheet.view->shownProblem().isEmpty());
    QCOMPARE(sheet.view->focusWidget(), sheet.field<QLineEdit>(0, u"find"_s)); // typing goes there
    // Unchanged names are drawn dimmed.
    const QModelIndex newName = sheet.view->previewModel()->index(0, 1);
    QCOMPARE(newName.data().toString(), u"a.txt"_s);
    QCOMPARE(newName.data(Qt::ForegroundRole).value<QBrush>().color(),
             sheet.view->palette().color(QPalette::Disabled, QPalette::Text));
}

void BatchRenameViewTest::removeButtonsFollowTheRuleCount()
{
    Sheet sheet({u"a.txt"_s, u"b.txt"_s});
    const auto removeEnabled = [&sheet] {
        QList<bool> enabled;
        for (RuleRow *row : sheet.view->ruleRows())
            enabled.append(row->findChild<QToolButton *>(u"remove"_s)->isEnabled());
        return enabled;
    };
    QCOMPARE(removeEnabled(), QList<bool>{false});
    sheet.view->addRule(RuleDraft::Kind::Add);
    QCOMPARE(removeEnabled(), (QList<bool>{true, true}));
    // Removing the first of two rules shows which one survives: the remaining row must be the
    // added one, and its own remove button must go off again, since the last rule cannot be
    // removed.
    sheet.field<QToolButton>(0, u"remove"_s)->click();
    QTRY_COMPARE(sheet.view->ruleRows().size(), 1);
    QCOMPARE(sheet.row(0)->draft().kind, RuleDraft::Kind::Add); // the first one went
    QCOMPARE(removeEnabled(), QList<bool>{false});
}

void BatchRenameViewTest::ruleListGrowsToFourRulesThenScrolls()
{
    Sheet sheet({u"a.txt"_s, u"b.txt"_s});
    QScrollArea *list = sheet.view->ruleList();
    QCOMPARE(list->height(), 52);
    for (int count = 2; count <= 6; ++count) {
        sheet.view->addRule(RuleDraft::Kind::Number);
        // A row takes 52 px and the height is capped at four: 104, 156, 208, then 208 again for
        // five and six. It is compared straight after addRule(), so the list has to resize within
        // that call, while the scroll range below is polled.
        QCOMPARE(list->height(), 52 * std::min(count, 4));
    }
    // Six rules in 208 px: the list scrolls; four fit without it.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
    // Both clicks come without a wait between them, so the second relies on ruleRows() no longer
    // listing the row removed by the first. Six rules then become four.
    for (int i = 0; i < 2; ++i)
        sheet.field<QToolButton>(0, u"remove"_s)->click();
    QTRY_COMPARE(sheet.view->ruleRows().size(), 4);
    QTRY_COMPARE(list->verticalScrollBar()->maximum(), 0);
}

void BatchRenameViewTest::problemsDisableRenameUntilAnEditClearsThem()
{
    Sheet sheet({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s});
    sheet.setKind(0, RuleDraft::Kind::SetName);
    sheet.type(0, u"text"_s, u"Trip"_s);
    QCOMPARE(sheet.newNames(), (QStringList{u"Trip.txt"_s, u"Trip.txt"_s, u"Trip.txt"_s}));
    QVERIFY(!sheet.view->renameButton()->isEnabled());
    QCOMPARE(sheet.view->shownProblem(), sameNameProblem());
    const QModelIndex first = sheet.view->previewModel()->index(0, 1);
    QCOMPARE(first.data(Qt::ToolTipRole).toString(), sameNameProblem());
    QVERIFY(!first.data(Qt::DecorationRole).value<QIcon>().isNull());

    // Rules run in sequence, each on the result of the one before: three equal "Trip" names become
    // "Trip 01" to "Trip 03", which removes the clash without touching the first rule.
    sheet.view->addRule(RuleDraft::Kind::Number);
    sheet.settle();
    QCOMPARE(sheet.newNames(), (QStringList{u"Trip 01.txt"_s, u"Trip 02.txt"_s, u"Trip 03.txt"_s}));
    QVERIFY(sheet.view->shownProblem().isEmpty());
    QVERIFY(sheet.view->renameButton()->isEnabled());
    QVERIFY(sheet.view->previewModel()->index(0, 1).data(Qt::DecorationRole).isNull());
}

void BatchRenameViewTest::firstProblemInTableOrderShows()
{
    // "a.txt" would take the name of an item outside the batch, "b.txt" would get a
    // slash: the bar names the earlier one, each row's tooltip its own.
    Sheet sheet({u"x.txt"_s, u"a.txt"_s, u"b.txt"_s});
    // Created after the sheet has opened and never added to its urls, so the clash is found only
    // if later previews look at what is in the directory by then.
    Test::writeFile(sheet.dir.filePath(u"a2.txt"_s), "taken");
    sheet.type(0, u"find"_s, u"b"_s);
    sheet.type(0, u"replacement"_s, u"/"_s);
    sheet.view->addRule(RuleDraft::Kind::Add);
    sheet.type(1, u"text"_s, u"2"_s);
    // The first rule turns "b" into "/" and the second appends "2", giving "/2". "x2.txt" has no
    // problem, so the second row is the first one the bar can report.
    QCOMPARE(sheet.newNames(), (QStringList{u"x2.txt"_s, u"a2.txt"_s, u"/2.txt"_s}));
    QCOMPARE(sheet.view->shownProblem(), nameExistsProblem());
    QCOMPARE(sheet.view->previewModel()->index(2, 1).data(Qt::ToolTipRole).toString(),
             forbiddenCharacterProblem());
    QVERIFY(!sheet.view->renameButton()->isEnabled());
}

void BatchRenameViewTest::switchingKindsKeepsSharedFields()
{
    Sheet sheet({u"a.txt"_s, u"b.txt"_s});
    sheet.setKind(0, RuleDraft::Kind::Add);
    sheet.type(0, u"text"_s, u"Trip"_s);
    sheet.field<QComboBox>(0, u"position"_s)->setCurrentIndex(1); // before name
    sheet.settle();
    QCOMPARE(sheet.newNames(), (QStringList{u"Tripa.txt"_s, u"Tripb.txt"_s}));

    sheet.setKind(0, RuleDraft::Kind::SetName);
    QCOMPARE(sheet.field<QLineEdit>(0, u"text"_s)->text(), u"Trip"_s);
    QCOMPARE(sheet.newNames(), (QStringList{u"Trip.txt"_s, u"Trip.txt"_s}));

    // Number has no use for the text, so "Trip" drops out of the names, but the position chosen
    // under Add still applies: the number goes in front, as in "01 a".
    sheet.setKind(0, RuleDraft::Kind::Number);
    QVERIFY(sheet.field<QComboBox>(0, u"position"_s)->isVisible());
    QCOMPARE(sheet.field<QComboBox>(0, u"position"_s)->currentIndex(), 1);
    QCOMPARE(sheet.newNames(), (QStringList{u"01 a.txt"_s, u"02 b.txt"_s}));
}

void BatchRenameViewTest::spinBoxesStopAtTheirBounds()
{
    Sheet sheet({u"a.txt"_s, u"b.txt"_s});
    sheet.setKind(0, RuleDraft::Kind::Number);
    auto *start = sheet.field<QSpinBox>(0, u"start"_s);
    auto *digits = sheet.field<QSpinBox>(0, u"digits"_s);
    QCOMPARE(start->text(), u"Start 1"_s);
    QCOMPARE(digits->text(), u"Digits 2"_s);
    const auto press = [](QSpinBox *box, Qt::Key key, int times) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(box, key);
    };
    // One more press than needed, or several, to show that the value stops instead of wrapping: 1
    // goes to 0 and stays, 99998 goes to 99999 and stays.
    press(start, Qt::Key_Down, 3);
    QCOMPARE(sheet.row(0)->draft().start, 0);
    start->setValue(99998);
    press(start, Qt::Key_Up, 3);
    QCOMPARE(sheet.row(0)->draft().start, 99999);
    press(digits, Qt::Key_Down, 3);
    QCOMPARE(sheet.row(0)->draft().digits, 1);
    // Nine steps up from 1 would reach 10, but the limit is 6. Padding 99999 to six digits then
    // gives "099999".
    press(digits, Qt::Key_Up, 9);
    QCOMPARE(sheet.row(0)->draft().digits, 6);
    sheet.settle();
    QCOMPARE(sheet.newNames().first(), u"a 099999.txt"_s);
}

void BatchRenameViewTest::caseOnlyChangeIsHandedOver()
{
    Sheet sheet({u"README.md"_s, u"notes.md"_s});
    sheet.setKind(0, RuleDraft::Kind::ChangeCase); // lowercase
    // On a file system that ignores case, "readme.md" already leads to the file being renamed, so
    // that match must not count as a taken name. "notes.md" is lowercase already and is left out
    // of the pairs.
    QVERIFY(sheet.view->renameButton()->isEnabled());
    sheet.view->renameButton()->click();
    QCOMPARE(sheet.handedOver.size(), 1);
    QCOMPARE(sheet.handedOver.first(),
             (QList<RenamePair>{{sheet.url(u"README.md"_s), sheet.url(u"readme.md"_s)}}));
}

void BatchRenameViewTest::renameHandsOverChangedPairsInOrder()
{
    Sheet sheet({u"img2.png"_s, u"notes.txt"_s, u"img10.png"_s});
    // Read as plain text, this pattern occurs in no name, so nothing changes. As a regular
    // expression it captures the digits, and "img10" becomes "img#10".
    sheet.type(0, u"find"_s, u"(\\d+)"_s);
    sheet.type(0, u"replacement"_s, u"#$1"_s);
    QVERIFY(!sheet.view->renameButton()->isEnabled()); // not yet a regular expression
    sheet.field<QCheckBox>(0, u"regex"_s)->click();
    sheet.settle();
    QVERIFY(sheet.view->renameButton()->isEnabled());
    sheet.view->renameButton()->click();
    // "notes.txt" has no digits and is skipped; the others keep their batch order.
    const QList<RenamePair> expected{{sheet.url(u"img2.png"_s), sheet.url(u"img#2.png"_s)},
                                     {sheet.url(u"img10.png"_s), sheet.url(u"img#10.png"_s)}};
    QCOMPARE(sheet.handedOver, QList<QList<RenamePair>>{expected});
    QCOMPARE(sheet.cancels, 0);
}

void BatchRenameViewTest::keysCancelAndRename()
{
    Sheet sheet({u"a.txt"_s, u"b.txt"_s});
    sheet.view->activateWindow();
    QLineEdit *find = sheet.field<QLineEdit>(0, u"find"_s);
    QTest::keyClick(find, Qt::Key_Return); // nothing changes yet: Rename is off
    QVERIFY(sheet.handedOver.isEmpty());
    sheet.type(0, u"find"_s, u"a"_s);
    sheet.type(0, u"replacement"_s, u"z"_s);
    QTest::keyClick(sheet.field<QLineEdit>(0, u"replacement"_s), Qt::Key_Return);
    QCOMPARE(sheet.handedOver.size(), 1);
    QTest::keyClick(find, Qt::Key_Escape);
    QCOMPARE(sheet.cancels, 1);
    QVERIFY(sheet.view->isVisible()); // the handler closes the sheet, not the sheet itself
}

void BatchRenameViewTest::editsWaitForCurrentPreviews()
{
    QStringList names;
    for (int i = 0; i < 400; ++i)
        names.append(u"file %1.txt"_s.arg(i));
    Sheet sheet(names);
    QVERIFY(sheet.view->previewsAreCurrent());
    sheet.field<QComboBox>(0, u"kind"_s)->setCurrentIndex(int(RuleDraft::Kind::Add));
    // Checked directly after the edit, with no wait: the old previews must count as outdated at
    // once, and Rename must go off with them, or a click could hand over names from the previous
    // rules.
    QVERIFY(!sheet.view->previewsAreCurrent());
    QVERIFY(!sheet.view->renameButton()->isEnabled());
    // Several edits in a row: only the previews of the last one may show.
    QSignalSpy shown(sheet.view.get(), &BatchRenameView::previewsShown);
    sheet.type(0, u"text"_s, u"-xy"_s);
    QVERIFY(sheet.view->previewsAreCurrent());
    QCOMPARE(sheet.newNames().first(), u"file 0-xy.txt"_s);
    QCOMPARE(sheet.newNames().last(), u"file 399-xy.txt"_s);
    QVERIFY(sheet.view->renameButton()->isEnabled());
    Test::watchNothingHappens(50); // a stale result arriving late must not replace these
    QCOMPARE(sheet.newNames().last(), u"file 399-xy.txt"_s);
    QCOMPARE(shown.count(), 1);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, and it must come after that
// definition.
QTEST_MAIN(BatchRenameViewTest)
#include "BatchRenameViewTest.moc"
