/*
 * Drives the undo stack together with an indexed text and a cursor, the way an editor would,
 * without any view. Each edit changes the text, is recorded on the stack and moves the caret; undo
 * and redo then change the text and cursor handed to them. The tests check which edits one undo
 * takes back, which selection or caret returns, and when the text counts as saved. Since the text
 * keeps its line starts up to date by itself, they are compared with a fresh scan along the way.
 */
#include "viewer/TextUndoStack.h"

#include "viewer/TextCursorModel.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A text with its caret and undo steps, edited as the large texts' view edits.
struct Editor
{
    // Has to stay above `cursor`, whose initialiser takes it: members are initialised in the order
    // they are declared.
    IndexedText text;
    TextCursorModel cursor{text};
    TextUndoStack undo;

    explicit Editor(const QString &initial)
    {
        // Only this first set of line starts comes from a full scan; after it, each replacement
        // has to adjust them.
        text.assign(initial, TextLineIndex::of(initial).starts);
    }

    // Replaces the selection with `inserted`, as typing (`typed`) or a paste does.
    void replaceSelection(const QString &inserted, bool typed)
    {
        // Start and end are in text order, whichever way the selection was made. Without a
        // selection they are equal, nothing is removed and the edit is a pure insertion.
        const qsizetype from = cursor.selectionStart();
        const qsizetype to = cursor.selectionEnd();
        // Built before the text changes, since it needs the text about to be removed and the
        // anchor and caret from before the edit, which undo puts back. Typing "e" over 0-2 of
        // "abcd" records "ab" as removed and "e" as inserted, and leaves "ecd" with the caret at
        // 1.
        TextEdit edit{
            from, text.text().mid(from, to - from), inserted, cursor.anchor(), cursor.position(),
            typed};
        text.replace(from, to - from, inserted);
        undo.record(std::move(edit));
        cursor.moveTo(from + inserted.size(), false);
    }

    // True when the line starts kept through the edits equal those of a new scan of the whole
    // text.
    bool linesHold() const { return text.lineStarts() == TextLineIndex::of(text.text()).starts; }
};

} // namespace

class TextUndoStackTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneUndoTakesBack_data();
    void oneUndoTakesBack();
    void undoRestoresTheSelectionAndRedoTheCaret_data();
    void undoRestoresTheSelectionAndRedoTheCaret();
    void cleanPoint();
};

// Edits, each "T:text" typed, "P:text" pasted, "@n" the caret placed at n, "^n-m" a
// selection, "clean" the text saved; then one undo.
void TextUndoStackTest::oneUndoTakesBack_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("afterUndo");
    // The text becomes "xabcy", and a single undo takes back all three letters.
    QTest::newRow("characters typed in a row")
        << u"xy"_s << QStringList{u"@1"_s, u"T:a"_s, u"T:b"_s, u"T:c"_s} << u"xy"_s;
    QTest::newRow("a line break ends the run")
        << QString() << QStringList{u"T:a"_s, u"T:\n"_s, u"T:b"_s} << u"a\n"_s;
    // With the row above: the break joins neither the typing before it nor the typing after it.
    QTest::newRow("the line break is a step of its own")
        << QString() << QStringList{u"T:a"_s, u"T:\n"_s} << u"a"_s;
    QTest::newRow("typing elsewhere starts a step")
        << QString() << QStringList{u"T:a"_s, u"@0"_s, u"T:b"_s} << u"a"_s;
    // The text goes from "abcd" to "ecd". Had the "e" joined the run of the "d", one undo would go
    // back to "abc".
    QTest::newRow("typing over a selection is a step of its own")
        << u"abc"_s << QStringList{u"@3"_s, u"T:d"_s, u"^0-2"_s, u"T:e"_s} << u"abcd"_s;
    QTest::newRow("a paste is a step of its own")
        << QString() << QStringList{u"T:a"_s, u"P:b"_s} << u"a"_s;
    // If typing ran on across the save, one undo would jump over the saved text and could never
    // stop at it.
    QTest::newRow("a save ends the run")
        << QString() << QStringList{u"T:a"_s, u"clean"_s, u"T:b"_s} << u"a"_s;
    // The text becomes "a1\n2\r\n3b\ncd" with line starts 0, 3, 6 and 9, where CR LF counts as one
    // break; undo returns to 0 and 3.
    QTest::newRow("lines pasted into a line")
        << u"ab\ncd"_s << QStringList{u"@1"_s, u"P:1\n2\r\n3"_s} << u"ab\ncd"_s;
    // Typing over "b\ncd\ne" leaves the single line "axf", so undo has to bring back the line
    // starts 3 and 6.
    QTest::newRow("lines typed over across lines")
        << u"ab\ncd\nef"_s << QStringList{u"^1-7"_s, u"T:x"_s} << u"ab\ncd\nef"_s;
}

void TextUndoStackTest::oneUndoTakesBack()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, steps);
    QFETCH(QString, afterUndo);
    Editor editor(initial);
    for (const QString &step : std::as_const(steps)) {
        if (step.startsWith(u"T:") || step.startsWith(u"P:")) {
            editor.replaceSelection(step.mid(2), step.startsWith(u"T:"));
        } else if (step.startsWith(u'@')) {
            editor.cursor.moveTo(step.mid(1).toInt(), false);
        } else if (step.startsWith(u'^')) {
            const QStringList ends = step.mid(1).split(u'-');
            editor.cursor.select(ends[0].toInt(), ends[1].toInt());
        } else {
            editor.undo.markClean();
        }
        QVERIFY(editor.linesHold());
    }
    const QString edited = editor.text.text();
    QVERIFY(editor.undo.undo(editor.text, editor.cursor));
    QCOMPARE(editor.text.text(), afterUndo);
    QVERIFY(editor.linesHold());
    // One redo has to bring back all that one undo took, a run of typed letters included.
    QVERIFY(editor.undo.redo(editor.text, editor.cursor));
    QCOMPARE(editor.text.text(), edited);
    QVERIFY(editor.linesHold());
}

void TextUndoStackTest::undoRestoresTheSelectionAndRedoTheCaret_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("linesBack"); // the line starts the undo brings back
    // In "ab\r\ncd" the range 1-4 is "b\r\n", so undo brings back one line start, that of "cd".
    // The last row only inserts before the CR, so its undo removes text and brings back no line.
    QTest::newRow("selected forwards, over a CR LF") << 1 << 4 << 1;
    QTest::newRow("selected backwards, over a CR LF") << 4 << 1 << 1;
    QTest::newRow("no selection") << 2 << 2 << 0;
}

void TextUndoStackTest::undoRestoresTheSelectionAndRedoTheCaret()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, linesBack);
    Editor editor(u"ab\r\ncd"_s);
    editor.cursor.select(anchor, position);
    editor.replaceSelection(u"XY"_s, false);
    const QString edited = editor.text.text();
    // The caret stands behind "XY": at 3 in "aXYcd", or at 4 when nothing was selected.
    const qsizetype caretAfter = editor.cursor.position();

    const auto undone = editor.undo.undo(editor.text, editor.cursor);
    QVERIFY(undone);
    QCOMPARE(editor.text.text(), u"ab\r\ncd"_s);
    QCOMPARE(editor.cursor.anchor(), anchor);
    QCOMPARE(editor.cursor.position(), position);
    // What the view needs to follow the change in its lines.
    QCOMPARE(undone->from, std::min(anchor, position));
    QCOMPARE(undone->firstLine, 0);
    QCOMPARE(undone->insertedLines, linesBack);
    QVERIFY(!editor.undo.canUndo());
    // With nothing left to take back, undo reports failure through an empty result.
    QVERIFY(!editor.undo.undo(editor.text, editor.cursor));

    QVERIFY(editor.undo.redo(editor.text, editor.cursor));
    QCOMPARE(editor.text.text(), edited);
    QCOMPARE(editor.cursor.position(), caretAfter);
    QVERIFY(!editor.cursor.hasSelection());
    QVERIFY(!editor.undo.canRedo());
}

// Undoing back to the saved text counts as unedited; once it was undone past and edited
// over, no undo or redo brings it back.
void TextUndoStackTest::cleanPoint()
{
    Editor editor(u"base"_s);
    // A stack without edits counts as saved.
    QVERIFY(editor.undo.isAtCleanPoint());
    editor.cursor.moveTo(4, false);
    // The edits here are recorded as pastes, so "1" and "2" stay separate steps.
    editor.replaceSelection(u"1"_s, false);
    editor.undo.markClean();
    editor.replaceSelection(u"2"_s, false);
    QVERIFY(!editor.undo.isAtCleanPoint());
    editor.undo.undo(editor.text, editor.cursor);
    QVERIFY(editor.undo.isAtCleanPoint());
    editor.undo.redo(editor.text, editor.cursor);
    QVERIFY(!editor.undo.isAtCleanPoint());
    // From "base12" through the saved "base1" to "base". That text was clean at the start, but the
    // save has moved the clean point on.
    editor.undo.undo(editor.text, editor.cursor);
    editor.undo.undo(editor.text, editor.cursor);
    QCOMPARE(editor.text.text(), u"base"_s);
    QVERIFY(!editor.undo.isAtCleanPoint());
    // An edit here drops the saved text's redo.
    editor.replaceSelection(u"3"_s, false);
    QVERIFY(!editor.undo.canRedo());
    // Takes back "3". The stack is as deep as before the edit, yet "base1" is now out of reach in
    // both directions.
    editor.undo.undo(editor.text, editor.cursor);
    QCOMPARE(editor.text.text(), u"base"_s);
    QVERIFY(!editor.undo.isAtCleanPoint());
    QVERIFY(!editor.undo.canUndo());
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::TextUndoStackTest)
#include "TextUndoStackTest.moc"
