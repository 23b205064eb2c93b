/*
 * Drives the view that shows large texts, both on its own with short strings and inside the file
 * editor with generated files of more than a megabyte. Most file tests go the same way: bytes are
 * written to a temporary folder, an editor opens them, the test waits for loading, and only then
 * takes the large view and sends it keys or mouse events. Tests of wrapping also wait until the
 * rows have been measured, since row counts and the scroll range depend on that. Results are read
 * back as text, caret rectangles, painted pixels, the clipboard or the saved bytes. Two checks
 * recur: the line table kept through edits must equal one built afresh, and an unsaved change is
 * judged by comparing texts.
 */
#include "viewerui/LargeTextView.h"

#include "support/SaveAndWait.h"
#include "support/TestFiles.h"
#include "viewer/SyntaxRules.h"
#include "viewer/SyntaxTheme.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/FindBar.h"
#include "viewerui/LineNumberRuler.h"
#include "viewerui/TextEditorView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Past the size the small texts' view takes.
constexpr int largeSize = 1'100'000;

// Joins the name to the temporary folder and returns a local URL for the editor. An empty URL is
// the sole sign that the write failed.
QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    return Test::writeFile(path, bytes) ? QUrl::fromLocalFile(path) : QUrl();
}

QByteArray readFile(const QUrl &url) { return Test::readFile(url.toLocalFile()); }

// "line 0", "line 1"… past the large size, each line ended by `endings` in turn, and
// a last line "last" with no ending.
QByteArray numberedLines(const QList<QByteArray> &endings, const QByteArray &tail = "last")
{
    // Endings are taken by line number modulo the list's size. With "\n" and "\r\n", even lines
    // end in a line feed and odd ones in CR LF.
    QByteArray bytes;
    bytes.reserve(largeSize + 64);
    for (int line = 0; bytes.size() <= largeSize; ++line)
        bytes += "line " + QByteArray::number(line) + endings.at(line % endings.size());
    return bytes + tail;
}

// The words of a long line: `words` of eight characters, each ended by a space.
QByteArray longLine(int words)
{
    // Adding 1000 and keeping three digits pads the number with zeros: word 7 gives 1007 and so
    // "word007 ". The fixed width makes 100 words exactly 800 characters.
    QByteArray line;
    for (int word = 0; word < words; ++word)
        line += "word" + QByteArray::number(1000 + word).right(3) + ' ';
    return line;
}

// Three megabytes of code: "first", a line of 100 words (800 characters: many rows on
// any screen), then "line N" lines with another such long line every 997th.
QByteArray wrappingLines()
{
    QByteArray bytes = "first\n" + longLine(100) + '\n';
    bytes.reserve(3'000'100);
    for (int line = 2; bytes.size() < 3'000'000; ++line)
        bytes += (line % 997 == 0 ? longLine(60) : "line " + QByteArray::number(line)) + '\n';
    return bytes + "last";
}

// A key that types `c`, as a keyboard layout that has it sends it.
void typeCharacter(QWidget &widget, QChar c)
{
    // An ASCII character gets a matching key code, with letters taken as upper case, so 'a' is
    // sent as Key_A. Others such as ü get code 0, and the view has to take the character from the
    // event's text.
    QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? int(c.toUpper().unicode()) : 0,
                    Qt::NoModifier, QString(c));
    // sendEvent delivers straight to the widget and returns once it is handled, so the window
    // needs no focus and the next line of a test sees the result.
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(&widget, &release);
}

// Runs the event loop until the text is in or 20 seconds have gone by. The large view should be
// asked for only after this returns true.
bool waitLoaded(const TextEditorView &view)
{
    return QTest::qWaitFor([&] { return view.isLoaded(); }, 20000);
}

// The large view of a wrapping file, shown at 700 by 500 with its rows measured.
struct WrappedView
{
    // Members are destroyed in reverse order, so the view goes first and the folder with its file
    // is removed after it. The raw pointer is borrowed from the view and stays null until open()
    // has got past loading.
    QTemporaryDir dir;
    std::unique_ptr<TextEditorView> view;
    LargeTextView *large = nullptr;

    // Returns false if any stage fails or runs out of time. The size is set before showing, so
    // that rows are measured for the width the tests work at; resizing later would start the
    // measuring again.
    bool open()
    {
        const QUrl url = writeFile(dir, u"wrapped.cpp"_s, wrappingLines());
        view = std::make_unique<TextEditorView>(url, TextEditorView::Mode::edit);
        view->resize(700, 500);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()) || !waitLoaded(*view))
            return false;
        // Set before the rows are measured, because the wait below asks the large view itself. A
        // null here makes open() fail rather than crash.
        large = view->largeTextView();
        return large && QTest::qWaitFor([this] { return large->isWrapMeasured(); }, 20000);
    }
    // The caret at position 0 is as tall as a row, and the row arithmetic in these tests takes
    // every row to have that height.
    int rowHeight() const { return large->caretRect(0).height(); }
    // The caret's row on screen.
    int caretRow() const { return large->caretRect(large->position()).top() / rowHeight(); }
};

// Two things must hold: an answer to the save arrived, and that answer holds a value rather than a
// failure.
bool saveAndWait(TextEditorView &view)
{
    const auto answer = Vorel::Test::saveAndWait(view);
    return answer && answer->has_value();
}

// Where `needle` starts in the view's text.
qsizetype at(const LargeTextView &view, const QString &needle)
{
    // Gives the first match, as an offset in UTF-16 units and not in bytes, or -1 when there is
    // none.
    return view.text().indexOf(needle);
}

QString lineText(const LargeTextView &view, qsizetype line)
{
    // lineEnd() stands before the line's ending, so the result has no CR or line feed in it.
    return view.text().mid(view.lineStart(line), view.lineEnd(line) - view.lineStart(line));
}

// The line table of the view's text made afresh, against the one kept through edits.
bool lineTableHolds(const LargeTextView &view)
{
    // Only the line starts are compared, not the widest line or the kind of ending. The counts are
    // compared first, so that the loop cannot read past the end of the fresh table.
    const TextLineIndex fresh = TextLineIndex::of(view.text());
    if (fresh.starts.size() != view.lineCount())
        return false;
    for (qsizetype line = 0; line < view.lineCount(); ++line) {
        if (fresh.starts.at(line) != view.lineStart(line))
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs each private slot as a test. Where a slot of the same name ending in _data exists,
// it runs first to fill a table, and the test then runs once for each row. Tests share nothing but
// the clipboard, since each makes its own view and files.
class LargeTextViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineIndexOfAText_data();
    void lineIndexOfAText();
    void firstScreenShowsTheFirstLines();
    void typingThenSavingKeepsEveryOtherByte_data();
    void typingThenSavingKeepsEveryOtherByte();
    void undoRestoresAndRedoRepeats();
    void editsKeepTheLineTable_data();
    void editsKeepTheLineTable();
    void caretKeys_data();
    void caretKeys();
    void findsNearTheEndAndScrollsThere();
    void goesToLine();
    void copiesASelectionAcrossLines_data();
    void copiesASelectionAcrossLines();
    void selectAllCopiesTheFile();
    void coloursFollowEdits_data();
    void coloursFollowEdits();
    void contextMenuIsTheSmallViews_data();
    void contextMenuIsTheSmallViews();
    void statusLineFollowsTheCaret();
    void focusKeysAndName();
    void longLinesWrapIntoRows();
    void caretMovesByRows();
    void clicksLandOnTheirRow();
    void wrappingTurnsOffAndOn();
    void narrowingRewrapsAndKeepsTheTopLine();
    void typingInAWrappedLineAddsRows();
    void aLineTooLongToWrapScrollsSideways();
    void keysKeepCharactersWhole_data();
    void keysKeepCharactersWhole();
    void selectingBackFromTheCaretIsAnnounced();
};

void LargeTextViewTest::lineIndexOfAText_data()
{
    // "starts" holds the offset of each line's first character, and "widest" is the width in
    // columns of the widest line, counted as the rows below show.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("starts");
    QTest::addColumn<qsizetype>("widest");
    QTest::addColumn<bool>("crLf");
    // The index reads eight characters at a time: line feeds, tabs and carriage returns
    // on either side of those steps' edges.
    QTest::newRow("empty") << QString() << QList<qsizetype>{0} << qsizetype(0) << false;
    // Seventeen characters make two steps of eight and a tail of one, so the width has to be
    // summed over both kinds of reading.
    QTest::newRow("no line feed") << u"abcdefghijklmnopq"_s << QList<qsizetype>{0} << qsizetype(17)
                                  << false;
    // A text that ends in a line feed has one more, empty line after it: three feeds give four
    // starts.
    QTest::newRow("line feeds only")
        << u"\n\n\n"_s << QList<qsizetype>{0, 1, 2, 3} << qsizetype(0) << false;
    // The feeds stand at offsets 7 and 23, each the last place in a step of eight, so the next
    // lines start at 8 and 24, where a new step begins.
    QTest::newRow("feed at each edge")
        << u"abcdefg\nabcdefghijklmno\nx"_s << QList<qsizetype>{0, 8, 24} << qsizetype(15) << false;
    // A tab counts as a flat eight columns and does not run to the next tab stop. Six letters,
    // three tabs and an x make 31, where real stops would give 25.
    QTest::newRow("tabs across an edge")
        << u"abcdef\t\t\tx\nab"_s << QList<qsizetype>{0, 11} << qsizetype(6 + 3 * 8 + 1) << false;
    // The carriage return is at offset 7 and the feed at 8, in different steps, yet they must be
    // seen as one ending. The return still counts as a column, hence a width of 8 for seven
    // letters.
    QTest::newRow("carriage return and feed split by an edge")
        << u"abcdefg\r\nxyz"_s << QList<qsizetype>{0, 9} << qsizetype(8) << true;
    QTest::newRow("carriage return and feed in the tail")
        << u"abcdefgh\r\n"_s << QList<qsizetype>{0, 10} << qsizetype(9) << true;
    // A carriage return with no feed after it neither ends a line nor sets the CR LF flag. It
    // takes one column: ten letters and three returns before the feed at 13 make the width 13.
    QTest::newRow("lone carriage returns")
        << u"a\rb\r\rcdefghij\n\r"_s << QList<qsizetype>{0, 14} << qsizetype(13) << false;
}

void LargeTextViewTest::lineIndexOfAText()
{
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, starts);
    QFETCH(qsizetype, widest);
    QFETCH(bool, crLf);
    // The same text again after 13 short lines, so that it meets the wide steps at
    // another offset.
    for (const qsizetype padLines : {0, 13}) {
        // Each padding line takes three characters, so 13 of them move the text by 39, which is 7
        // past a multiple of eight. A feed that stood at offset 7 now stands at 46, the seventh
        // place of its step instead of the last.
        QString padded;
        QList<qsizetype> expected;
        for (qsizetype line = 0; line < padLines; ++line) {
            expected.append(padded.size());
            padded += u"ab\n"_s;
        }
        for (const qsizetype start : std::as_const(starts))
            expected.append(padded.size() + start);
        padded += text;
        const TextLineIndex index = TextLineIndex::of(padded);
        QCOMPARE(index.starts, expected);
        // The padding lines are two columns wide, so a narrower text takes their width: the row
        // with only line feeds goes from 0 to 2.
        QCOMPARE(index.widestColumns, padLines ? std::max<qsizetype>(widest, 2) : widest);
        // The padding ends in bare line feeds, yet the flag is expected to stay true for a text
        // with a single CR LF. Neither the first ending nor the majority decides it.
        QCOMPARE(index.endsLinesWithCrLf, crLf);
    }
}

// Checks which of the editor's two views takes a big file, then that lines, ruler and pixels are
// there without any scrolling.
void LargeTextViewTest::firstScreenShowsTheFirstLines()
{
    QTemporaryDir dir;
    const QByteArray bytes = numberedLines({"\n"});
    const QUrl url = writeFile(dir, u"big.cpp"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    QVERIFY(large->isVisible());
    QVERIFY(!view.textView()->isVisible());
    // The small view holds nothing of it.
    QVERIFY(view.textView()->document()->isEmpty());
    QVERIFY(!large->isReadOnly());
    QVERIFY(!view.hasUnsavedChanges());
    QCOMPARE(view.highlightLanguage(), u"cpp"_s);
    QCOMPARE(large->firstVisibleLine(), 0);
    QVERIFY(large->visibleLineCount() > 10);
    for (qsizetype line = 0; line < large->visibleLineCount(); ++line)
        QCOMPARE(lineText(*large, line), u"line %1"_s.arg(line));
    QCOMPARE(lineText(*large, large->lineCount() - 1), u"last"_s);
    // The last line has no ending, so there is one line more than there are line feeds.
    QCOMPARE(large->lineCount(), bytes.count('\n') + 1);
    // The ruler must have room for the highest line number, so its expected width is worked out
    // from the line count with the ruler's own functions.
    QCOMPARE(large->rulerWidth(),
             rulerThickness(rulerLabelFont(large->font()), large->lineCount()));

    // What is painted is text: the first line's pixels are not all the background.
    const QImage shot = large->viewport()->grab().toImage();
    const QColor background = large->palette().color(QPalette::Base);
    bool inked = false;
    // Looks through the top left corner, at most 200 pixels wide and a little over one line high,
    // and stops at the first clear mark. Comparing lightness by its absolute difference lets the
    // check hold for dark text on light and the reverse; 60 passes over faint differences.
    for (int x = 0; x < std::min(200, shot.width()) && !inked; ++x) {
        for (int y = 0; y < large->fontMetrics().lineSpacing() + 4 && !inked; ++y)
            inked = std::abs(QColor(shot.pixel(x, y)).lightness() - background.lightness()) > 60;
    }
    QVERIFY(inked);
}

// Each row gives the whole file before and after, so a byte changed anywhere else, such as an
// ending made uniform, fails the comparison.
void LargeTextViewTest::typingThenSavingKeepsEveryOtherByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("before"); // the typing goes just before this text
    QTest::addColumn<QString>("typed");  // a line feed stands for Return
    QTest::addColumn<QByteArray>("expected");

    const QByteArray lf = numberedLines({"\n"});
    // The copy shares its bytes with the original until insert() changes it, and then gets its
    // own, so the original stays as the unedited input.
    QByteArray expected = lf;
    QTest::newRow("LF") << lf << u"line 40\n"_s << u"X"_s
                        << expected.insert(lf.indexOf("line 40\n"), "X");

    const QByteArray mixed = numberedLines({"\n", "\r\n"});
    expected = mixed;
    QTest::newRow("mixed endings, Return takes CR LF")
        << mixed << u"3\r\nline 4"_s << u"ab\ncd"_s
        << expected.insert(mixed.indexOf("3\r\nline 4"), "ab\r\ncd");

    // Odd lines end in a bare CR, which the line table takes as part of the line. Saving has to
    // write those back as they were, not as line feeds.
    const QByteArray lone = numberedLines({"\n", "\r"});
    expected = lone;
    QTest::newRow("lone CR kept") << lone << u"line 7"_s << u"Q"_s
                                  << expected.insert(lone.indexOf("line 7"), "Q");

    // The tail mixes two-byte and three-byte characters. The typed ü must land between the space
    // and the last character, which goes wrong if text offsets are used as byte offsets.
    const QByteArray utf8 = numberedLines({"\n"}, "\xc3\xa9t\xc3\xa9 \xe4\xb8\xad");
    expected = utf8;
    QTest::newRow("UTF-8 at the end")
        << utf8 << u"\u4e2d"_s << u"\u00fc"_s
        << expected.insert(utf8.lastIndexOf("\xe4\xb8\xad"), "\xc3\xbc");

    // UTF-16LE with its byte-order mark.
    const QString text16 = QString::fromUtf8(numberedLines({"\r\n"}));
    // The length is given because the mark is raw bytes and not text. The units after it are
    // copied as they lie in memory, which gives UTF-16LE on a little-endian machine.
    QByteArray utf16("\xff\xfe", 2);
    utf16.append(reinterpret_cast<const char *>(text16.utf16()), text16.size() * 2);
    QString typed16 = text16;
    typed16.insert(text16.indexOf(u"line 2\r\n"), u"Z");
    QByteArray expected16("\xff\xfe", 2);
    expected16.append(reinterpret_cast<const char *>(typed16.utf16()), typed16.size() * 2);
    QTest::newRow("UTF-16LE") << utf16 << u"line 2\r\n"_s << u"Z"_s << expected16;
}

void LargeTextViewTest::typingThenSavingKeepsEveryOtherByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.js"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);

    // Saved unedited, the file is as it was.
    QVERIFY(saveAndWait(view));
    // Saving before any edit shows that reading and writing alone change nothing, so a difference
    // found later comes from the typing.
    QCOMPARE(readFile(url), bytes);

    const qsizetype place = at(*large, before);
    QVERIFY(place >= 0);
    // Equal ends make a bare caret with nothing selected, so typing inserts and replaces nothing.
    large->select(place, place);
    // A line feed is sent as the Return key and not as a character, so that the view itself picks
    // the ending to insert.
    for (const QChar c : typed) {
        if (c == u'\n')
            QTest::keyClick(large, Qt::Key_Return);
        else
            typeCharacter(*large, c);
    }
    QVERIFY(view.hasUnsavedChanges());
    QVERIFY(saveAndWait(view));
    QVERIFY(!view.hasUnsavedChanges());
    QCOMPARE(readFile(url), expected);
}

// Goes through edits, undo, redo and a save, and checks at each stage that the text, the caret,
// the line table and the unsaved mark agree.
void LargeTextViewTest::undoRestoresAndRedoRepeats()
{
    QTemporaryDir dir;
    const QByteArray bytes = numberedLines({"\r\n"});
    const QUrl url = writeFile(dir, u"big.py"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.show();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    const QString original = large->text();

    const qsizetype place = at(*large, u"line 10\r\n"_s);
    large->select(place, place);
    QTest::keyClicks(large, u"abc"_s);
    QTest::keyClick(large, Qt::Key_Return);
    QTest::keyClick(large, Qt::Key_Backspace); // the CR LF goes as one
    QTest::keyClick(large, Qt::Key_Backspace); // and the c
    QTest::keyClick(large, Qt::Key_Delete);    // the l of "line 10"
    QCOMPARE(large->text().mid(place, 12), u"abine 10\r\nli"_s);
    QVERIFY(view.hasUnsavedChanges());
    QVERIFY(lineTableHolds(*large));
    const QString edited = large->text();

    // Loops until nothing is left to undo, since typed letters may be undone together and the
    // number of steps is not fixed here.
    while (large->isUndoAvailable())
        QTest::keyClick(large, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(large->text(), original);
    // Undo must also bring the caret back to where the first edit began, not leave it where the
    // last change was.
    QCOMPARE(large->position(), place);
    QVERIFY(!view.hasUnsavedChanges());
    QVERIFY(lineTableHolds(*large));

    while (large->isRedoAvailable())
        large->redo();
    QCOMPARE(large->text(), edited);
    QVERIFY(view.hasUnsavedChanges());

    // Undoing back to the saved text after a save counts as an edit no more.
    QVERIFY(saveAndWait(view));
    // The save makes the edited text the new reference, so undoing the "z" below returns to a
    // clean state even though the text differs from the file first read.
    QVERIFY(!view.hasUnsavedChanges());
    QTest::keyClicks(large, u"z"_s);
    QVERIFY(view.hasUnsavedChanges());
    large->undo();
    QVERIFY(!view.hasUnsavedChanges());
    QCOMPARE(large->text(), edited);

    // Typed back by hand, the text is unedited too.
    QTest::keyClicks(large, u"y"_s);
    // The text is back to the saved one through new edits and not through undo, so the mark has to
    // follow the text itself and not a place in the undo history.
    QTest::keyClick(large, Qt::Key_Backspace);
    QVERIFY(!view.hasUnsavedChanges());
}

// Each row replaces the characters from "from" up to, but not including, "to". Equal values make a
// plain insertion, and an empty "inserted" a plain removal.
void LargeTextViewTest::editsKeepTheLineTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("inserted");
    // Starts go from 0, 3, 6 to 0, 3, 5, 8, 11: two new lines appear inside the first one and the
    // later starts move on by five.
    QTest::newRow("lines into a line") << u"ab\ncd\nef"_s << 1 << 1 << u"1\n2\n3"_s;
    // The replaced range holds two line feeds, so their lines must leave the table: "aXf" and "gh"
    // remain, starting at 0 and 4.
    QTest::newRow("across lines") << u"ab\ncd\nef\ngh"_s << 1 << 7 << u"X"_s;
    QTest::newRow("a whole line feed") << u"ab\ncd\n"_s << 2 << 3 << QString();
    QTest::newRow("at the end") << u"ab\ncd"_s << 5 << 5 << u"\n\n"_s;
    QTest::newRow("at the start") << u"ab\ncd"_s << 0 << 0 << u"\r\n"_s;
    QTest::newRow("everything") << u"ab\ncd\nef"_s << 0 << 8 << u"q"_s;
    // Both the old and the new text have lines starting at 0 and 4, so the table comes out the
    // same although the ending changed and a letter was added.
    QTest::newRow("a CR LF for a line feed") << u"ab\r\ncd"_s << 2 << 4 << u"x\n"_s;
}

void LargeTextViewTest::editsKeepTheLineTable()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, inserted);
    LargeTextView view;
    view.resize(400, 300);
    // The view is handed its line table ready made, so the index must be of the very same text.
    view.setText(text, TextLineIndex::of(text));
    view.select(from, to);
    view.insertText(inserted);
    QString expected = text;
    expected.replace(from, to - from, inserted);
    QCOMPARE(view.text(), expected);
    QVERIFY(lineTableHolds(view));
    // One undo has to bring back both halves of the replacement, the text taken out and the text
    // put in, and the line table with them.
    view.undo();
    QCOMPARE(view.text(), text);
    QVERIFY(lineTableHolds(view));
    view.redo();
    QCOMPARE(view.text(), expected);
    QVERIFY(lineTableHolds(view));
}

void LargeTextViewTest::caretKeys_data()
{
    QTest::addColumn<QList<int>>("keys"); // key | modifiers
    // Two values are not line numbers: -1 stands for the last line and -2 for a page below the
    // start. caretKeys() works them out, as they depend on the loaded text and the window's
    // height.
    QTest::addColumn<int>("line");        // 0-based
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("selected"); // the selection's length
    const int shift = int(Qt::ShiftModifier);
    const int control = int(Qt::ControlModifier);
    // The caret starts at line 2, column 3 ("li|ne 2"); lines end in CR LF.
    QTest::newRow("down") << QList<int>{Qt::Key_Down} << 3 << 2 << 0;
    QTest::newRow("up up up stops at the top")
        << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up} << 0 << 0 << 0;
    QTest::newRow("end") << QList<int>{Qt::Key_End} << 2 << 6 << 0;
    QTest::newRow("end, right crosses the CR LF")
        << QList<int>{Qt::Key_End, Qt::Key_Right} << 3 << 0 << 0;
    QTest::newRow("home, left crosses the CR LF")
        << QList<int>{Qt::Key_Home, Qt::Key_Left} << 1 << 6 << 0;
    QTest::newRow("shift+end") << QList<int>{Qt::Key_End | shift} << 2 << 6 << 4;
    // One line down at the same column covers six characters and the two of the CR LF, which makes
    // 8.
    QTest::newRow("shift+down") << QList<int>{Qt::Key_Down | shift} << 3 << 2 << 8;
    // The selection covers columns 2 to 4. Left drops it and puts the caret at its start, column
    // 2, without moving one character further to column 1.
    QTest::newRow("shift+right, then left collapses")
        << QList<int>{Qt::Key_Right | shift, Qt::Key_Right | shift, Qt::Key_Left} << 2 << 2 << 0;
    QTest::newRow("ctrl+end") << QList<int>{Qt::Key_End | control} << -1 << 4 << 0;
    QTest::newRow("ctrl+home") << QList<int>{Qt::Key_Home | control} << 0 << 0 << 0;
    // Two lines of eight characters with their endings, and two more characters, make the 18
    // selected.
    QTest::newRow("shift+ctrl+home") << QList<int>{Qt::Key_Home | control | shift} << 0 << 0 << 18;
    QTest::newRow("page down") << QList<int>{Qt::Key_PageDown} << -2 << 2 << 0;
}

void LargeTextViewTest::caretKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, selected);
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.c"_s, numberedLines({"\r\n"}));
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    const qsizetype start = large->lineStart(2) + 2;
    large->select(start, start);
    // Each entry packs a key and its modifiers into one number, and the mask takes them apart
    // again.
    for (const int key : keys)
        QTest::keyClick(large, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    qsizetype expectedLine = line;
    if (line == -1)
        expectedLine = large->lineCount() - 1;
    else if (line == -2)
        expectedLine = 2 + large->visibleLineCount() - 1;
    QCOMPARE(large->lineOf(large->position()), expectedLine);
    QCOMPARE(large->position() - large->lineStart(expectedLine), column);
    QCOMPARE(large->selectionEnd() - large->selectionStart(), selected);
    // The caret is on screen.
    QVERIFY(expectedLine >= large->firstVisibleLine());
    QVERIFY(expectedLine < large->firstVisibleLine() + large->visibleLineCount());
}

// Types into the find bar and reads the outcome from the large view's selection, so the bar, the
// search and the scrolling are tested together.
void LargeTextViewTest::findsNearTheEndAndScrollsThere()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.json"_s, numberedLines({"\n"}, "needle Here\nlast"));
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    view.showFindBar();
    QTest::keyClicks(view.findBar()->field(), u"NEEDLE h"_s);
    // The typed text differs from the file in case, and the selection shows the file's own
    // spelling: the search ignores case.
    QCOMPARE(large->selectedText(), u"needle H"_s);
    const qsizetype line = large->lineOf(large->position());
    QCOMPARE(line, large->lineCount() - 2);
    QVERIFY(line >= large->firstVisibleLine());
    QVERIFY(line < large->firstVisibleLine() + large->visibleLineCount());
    QVERIFY(view.findBar()->status().isEmpty());

    // Wrapping round to the start, then backwards round the start to the end.
    view.findBar()->field()->selectAll();
    QTest::keyClicks(view.findBar()->field(), u"line 1"_s);
    QCOMPARE(large->selectionStart(), 0 + large->lineStart(1));
    QTest::keyClick(view.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(view.findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY(large->lineOf(large->selectionStart()) > large->lineCount() - 20);
    QVERIFY(large->firstVisibleLine() > large->lineCount() - 100);

    QTest::keyClicks(view.findBar()->field(), u"zz"_s);
    // A failed search must drop the selection; keeping the last match would show a result that
    // does not fit the words in the field.
    QVERIFY(!large->hasSelection());
    QCOMPARE(view.findBar()->status(), u"Not found"_s);
    // Escape gives the text its focus back.
    QTest::keyClick(view.findBar()->field(), Qt::Key_Escape);
    QVERIFY(view.findBar()->isHidden());
    // A platform may leave the test window inactive, and then no widget in it can have focus, so
    // that case is let through.
    QTRY_VERIFY(large->hasFocus() || !view.isActiveWindow());
}

void LargeTextViewTest::goesToLine()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.cpp"_s, numberedLines({"\n", "\r\n"}));
    CodeEditorView editor(url, TextEditorView::Mode::edit);
    editor.resize(700, 500);
    editor.show();
    TextEditorView &view = *editor.editor();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    // The order makes the view jump down, back up and then to the very end, so it has to scroll
    // both ways. goToLine() and caretLine() count from 1 while firstVisibleLine() counts from 0,
    // hence the "line - 1" below.
    for (const qsizetype line : {qsizetype(5000), qsizetype(2), large->lineCount()}) {
        view.goToLine(line);
        QCOMPARE(view.caretLine(), line);
        QCOMPARE(view.caretColumn(), 1);
        QVERIFY(line - 1 >= large->firstVisibleLine());
        QVERIFY(line - 1 < large->firstVisibleLine() + large->visibleLineCount());
        QCOMPARE(editor.positionText(), u"Line %1, Col 1"_s.arg(line));
    }
    // A number past the end goes to the last line; it is not ignored.
    view.goToLine(large->lineCount() + 10);
    QCOMPARE(view.caretLine(), large->lineCount());
}

void LargeTextViewTest::copiesASelectionAcrossLines_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("keyboard") << false;
    QTest::newRow("mouse") << true;
}

void LargeTextViewTest::copiesASelectionAcrossLines()
{
    QFETCH(bool, byMouse);
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.cpp"_s, numberedLines({"\n"}));
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    view.goToLine(3);
    large->setFocus();
    if (byMouse) {
        // From the second character of the first line on screen to the fourth of the
        // fourth: where the characters are is found from the caret keys.
        QTest::keyClick(large, Qt::Key_Right);
        const int lineHeight = large->fontMetrics().lineSpacing();
        const int charWidth = large->fontMetrics().horizontalAdvance(u'x');
        // A third of a character's width past its left edge is nearer to that edge than to the
        // right one, so the caret should go before the character: before the second on pressing
        // and before the fourth on letting go.
        const int left = 8 + charWidth / 3; // past the text's padding, inside a character
        const int top = 4 + lineHeight / 2;
        QTest::mousePress(large->viewport(), Qt::LeftButton, {}, QPoint(left + charWidth, top));
        // Built by hand as a drag: no button changes with this event, but the left one is held
        // down.
        QMouseEvent move(
            QEvent::MouseMove, QPointF(left + 3 * charWidth, top + 3 * lineHeight),
            large->viewport()->mapToGlobal(QPointF(left + 3 * charWidth, top + 3 * lineHeight)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(large->viewport(), &move);
        QTest::mouseRelease(large->viewport(), Qt::LeftButton, {},
                            QPoint(left + 3 * charWidth, top + 3 * lineHeight));
        QCOMPARE(large->firstVisibleLine(), 0);
        QCOMPARE(large->selectedText(), u"ine 0\nline 1\nline 2\nlin"_s);
    } else {
        QTest::keyClick(large, Qt::Key_Right);
        QTest::keyClick(large, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(large, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(large, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(large->selectedText(), u"ine 2\nline 3\nli"_s);
    }
    const QString selected = large->selectedText();
    // Emptied first, so that text left by an earlier copy cannot pass for this one.
    QApplication::clipboard()->clear();
    QTest::keyClick(large, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), selected);

    // Cut takes it out, paste puts it back, undo of both leaves the text as read.
    QTest::keyClick(large, Qt::Key_X, Qt::ControlModifier);
    // The line numbers make the selected piece unique in the file, so finding it nowhere means
    // that the cut took it out.
    QVERIFY(!large->text().contains(selected));
    QVERIFY(lineTableHolds(*large));
    QTest::keyClick(large, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(large->text().contains(selected));
    // The paste goes in where the cut left the caret, so the text equals the file again and counts
    // as unedited without any undo.
    QVERIFY(!view.hasUnsavedChanges());
    QVERIFY(lineTableHolds(*large));
}

void LargeTextViewTest::selectAllCopiesTheFile()
{
    QTemporaryDir dir;
    // The endings repeat in threes, so the copy has to carry both kinds in their places. An ending
    // made uniform on the way to the clipboard would change the bytes.
    const QByteArray bytes = numberedLines({"\n", "\r\n", "\n"});
    const QUrl url = writeFile(dir, u"big.py"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.show();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    QTest::keyClick(large, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(large, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text().toUtf8(), bytes);
}

void LargeTextViewTest::coloursFollowEdits_data()
{
    QTest::addColumn<QString>("typed");    // at the start of the first line; empty: none
    QTest::addColumn<bool>("commentsAll"); // every line below becomes a comment
    QTest::newRow("as read") << QString() << false;
    QTest::newRow("a word typed") << u"x"_s << false;
    QTest::newRow("a comment opened") << u"/*"_s << true;
}

// A code file past the small view's size is coloured all the way down by a pass on a
// worker, and an edit that changes what follows it colours the lines below anew.
void LargeTextViewTest::coloursFollowEdits()
{
    QFETCH(QString, typed);
    QFETCH(bool, commentsAll);
    QTemporaryDir dir;
    QByteArray bytes;
    for (int line = 0; bytes.size() <= largeSize; ++line)
        bytes += "int value" + QByteArray::number(line) + " = 1; // note\n";
    // This last line has no comment, which is why the test looks for the last "//" one line above
    // it.
    bytes += "return 0;";
    const QUrl url = writeFile(dir, u"big.cpp"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(600, 400);
    view.show();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large && large->isColoured());
    QTRY_VERIFY_WITH_TIMEOUT(large->isColouringDone(), 20'000);
    // Picks the theme by the window's lightness. It has to be the theme the view uses, or the
    // comment colour expected below would come from the other one.
    const SyntaxTheme theme = *SyntaxTheme::named(
        view.palette().color(QPalette::Window).lightnessF() < 0.5 ? u"xcode-dark"_s : u"xcode"_s);
    const QColor commentColour = theme.format(TokenClass::comment).foreground().color();
    // What colour a line's text shows at `column`; invalid where the text's own.
    const auto colourAt = [large](qsizetype line, int column) {
        // A range covers the columns from its start up to, but not including, start plus length.
        for (const QTextLayout::FormatRange &range : large->lineFormats(line)) {
            if (column >= range.start && column < range.start + range.length)
                return range.format.foreground().color();
        }
        return QColor();
    };
    const qsizetype last = large->lineCount() - 2; // the last line with a comment
    // The type's colour is read from the view and not from the theme. It must be set and differ
    // from the comment colour, or the comparisons below could not tell the two apart.
    const QColor typeColour = colourAt(0, 0);      // "int"
    QVERIFY(typeColour.isValid() && typeColour != commentColour);
    // The same colour on the last line shows that the pass reached the end and did not stop at the
    // screen.
    QCOMPARE(colourAt(last, 0), typeColour);
    QCOMPARE(colourAt(last, int(lineText(*large, last).indexOf(u"//"_s))), commentColour);

    if (!typed.isEmpty()) {
        large->setFocus();
        large->select(0, 0);
        for (const QChar c : typed)
            typeCharacter(*large, c);
    }
    QTRY_VERIFY_WITH_TIMEOUT(large->isColouringDone(), 20'000);
    for (const qsizetype line : {qsizetype(1), qsizetype(40), last}) {
        QCOMPARE(colourAt(line, 0), commentsAll ? commentColour : typeColour);
        QCOMPARE(colourAt(line, int(lineText(*large, line).indexOf(u"//"_s))), commentColour);
    }
}

void LargeTextViewTest::contextMenuIsTheSmallViews_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("editable") << false;
    QTest::newRow("read-only") << true;
}

// A secondary click gives the same editing menu as in a small text, and its entries act.
void LargeTextViewTest::contextMenuIsTheSmallViews()
{
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.cpp"_s, numberedLines({"\n"}));
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    large->setReadOnly(readOnly);
    large->select(at(*large, u"line 1\n"_s), at(*large, u"line 2\n"_s));
    // Set before either menu is made, because whether Paste is enabled depends on what the
    // clipboard holds.
    QApplication::clipboard()->setText(u"pasted"_s);

    QPlainTextEdit small(u"line 0\nline 1\nline 2\n"_s);
    small.setReadOnly(readOnly);
    QTextCursor cursor(small.document());
    cursor.setPosition(7);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    small.setTextCursor(cursor);
    small.document()->setModified(false);
    // The caller owns the menu this returns, so it is held by a smart pointer.
    std::unique_ptr<QMenu> expected(small.createStandardContextMenu());
    // Turns a menu into a list of its entries in order, marking separators and disabled entries,
    // so one comparison covers wording, order and state.
    const auto entries = [](const QMenu &menu) {
        QStringList list;
        for (const QAction *action : menu.actions())
            list << (action->isSeparator()
                         ? u"---"_s
                         : action->text() + (action->isEnabled() ? u""_s : u" (off)"_s));
        return list;
    };

    const QPoint point = large->viewport()->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, point, large->viewport()->mapToGlobal(point));
    QApplication::sendEvent(large->viewport(), &click);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QCOMPARE(entries(*menu), entries(*expected));

    // Found by its object name, which does not change with the menu's language as its text would.
    QAction *copy = menu->findChild<QAction *>(u"edit-copy"_s);
    QVERIFY(copy);
    copy->trigger();
    menu->close();
    // The clipboard held "pasted" until now, so the selected line can only have come from the
    // triggered entry.
    QCOMPARE(QApplication::clipboard()->text(), u"line 1\n"_s);
}

void LargeTextViewTest::statusLineFollowsTheCaret()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.cpp"_s, numberedLines({"\r\n"}));
    CodeEditorView editor(url, TextEditorView::Mode::edit);
    editor.show();
    QVERIFY(waitLoaded(*editor.editor()));
    LargeTextView *large = editor.editor()->largeTextView();
    QVERIFY(large);
    QTest::keyClick(large, Qt::Key_Down);
    QTest::keyClick(large, Qt::Key_Down);
    QTest::keyClick(large, Qt::Key_End);
    QCOMPARE(editor.positionText(), u"Line 3, Col 7"_s);
    QCOMPARE(editor.detailsText(), u"C++   Spaces: 4   UTF-8   CRLF"_s);
}

void LargeTextViewTest::focusKeysAndName()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"big.cpp"_s, numberedLines({"\n"}));
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    QCOMPARE(large->accessibleName(), u"big.cpp"_s);
    QCOMPARE(view.textArea(), large);
    // Focus is given to the outer editor, which must pass it on to the view that shows the text.
    view.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(large));
    // Tab inserts the file's indentation rather than leaving the text.
    QTest::keyClick(large, Qt::Key_Tab);
    QCOMPARE(large->text().left(6), u"    li"_s);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(large));
    // Escape is not the text's: it goes on to the window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent by hand so that its accepted flag can be read afterwards. An event the view leaves
    // unaccepted can go on to its parents.
    QApplication::sendEvent(large, &escape);
    QVERIFY(!escape.isAccepted());
    // The window's find command reaches the view's find bar.
    QVERIFY(QMetaObject::invokeMethod(large, "showFindBar"));
    QVERIFY(view.findBar()->isVisible());
}

// A long line takes as many rows as its words need and no more: each within the width,
// the next line under its last; the scroll bar spans every row, as measured on the
// worker and as the rows on screen are laid out alike.
void LargeTextViewTest::longLinesWrapIntoRows()
{
    WrappedView shown;
    QVERIFY(shown.open());
    LargeTextView *large = shown.large;
    QVERIFY(large->wrapsLines());
    QCOMPARE(large->horizontalScrollBar()->maximum(), 0);
    const int height = shown.rowHeight();
    const int rows = large->rowsOfLine(1);
    const QRect first = large->caretRect(large->lineStart(1));
    const QRect last = large->caretRect(large->lineEnd(1));
    // At least six rows for 800 characters; the exact number depends on the font, so the checks
    // below use the measured count.
    QVERIFY2(rows >= 6, qPrintable(QString::number(rows)));
    // The end of the line lies one row height lower for each row after the first: with eight rows,
    // seven heights.
    QCOMPARE(last.top() - first.top(), (rows - 1) * height);
    QVERIFY(last.right() < large->viewport()->width());
    QCOMPARE(large->caretRect(large->lineStart(2)).top() - first.top(), rows * height);
    // Whole words go to the next row: every row but the last starts a word.
    for (int row = 1; row < rows; ++row) {
        // Walks the caret from the line's start to the first position that lies on this row.
        qsizetype at = large->lineStart(1);
        while (large->caretRect(at).top() < first.top() + row * height)
            ++at;
        QCOMPARE(large->text().mid(at, 4), u"word"_s);
    }
    // The rows of line 1 are ink: its third row is painted.
    const QImage shot = large->viewport()->grab().toImage();
    const QColor background = large->palette().color(QPalette::Base);
    int inked = 0;
    for (int x = 0; x < shot.width(); ++x) {
        // Counts marked pixels in the band of the third row alone. Asking for more than 100 rules
        // out a caret or a stray mark passing for text.
        for (int y = first.top() + 2 * height; y < first.top() + 3 * height; ++y)
            inked += std::abs(QColor(shot.pixel(x, y)).lightness() - background.lightness()) > 60;
    }
    QVERIFY(inked > 100);

    QVERIFY(large->rowCount() > large->lineCount() + 300 * 4);
    const qint64 total = large->rowCount();
    // The scroll bar counts rows: at its maximum the last screenful is shown, so the visible rows
    // are taken off the total.
    QCOMPARE(large->verticalScrollBar()->maximum(), total - large->visibleLineCount());
    // Screens laid out across the text find every line's rows as the worker did.
    for (const qsizetype line : {qsizetype(996), qsizetype(997 * 150), large->lineCount() - 1}) {
        large->goToLine(line + 1);
        // Painting lays out the lines on screen, which replaces what the worker measured. A row
        // counted differently by the two would change the total.
        large->viewport()->grab();
        QCOMPARE(large->rowCount(), total);
    }
    // The end of the scroll bar shows the end of the text.
    large->verticalScrollBar()->setValue(large->verticalScrollBar()->maximum());
    const QRect end = large->caretRect(large->text().size());
    QVERIFY(end.top() >= 0);
    QVERIFY(end.bottom() < large->viewport()->height());
}

// Up and Down go row by row through a wrapped line, Home and End to its row's ends.
void LargeTextViewTest::caretMovesByRows()
{
    WrappedView shown;
    QVERIFY(shown.open());
    LargeTextView *large = shown.large;
    large->setFocus();
    const int rows = large->rowsOfLine(1);
    const qsizetype start = large->lineStart(1);
    large->select(start + 3, start + 3);
    const int firstRow = shown.caretRow();
    const int x = large->caretRect(large->position()).left();
    for (int row = 1; row < rows; ++row) {
        QTest::keyClick(large, Qt::Key_Down);
        QCOMPARE(large->lineOf(large->position()), 1);
        QCOMPARE(shown.caretRow(), firstRow + row);
        // Characters on different rows need not line up exactly, so the caret may be off sideways
        // by up to a row's height.
        QVERIFY(std::abs(large->caretRect(large->position()).left() - x) <= shown.rowHeight());
    }
    QTest::keyClick(large, Qt::Key_Down);
    QCOMPARE(large->lineOf(large->position()), 2);
    // The caret comes out at exactly column 3, so the sideways aim is kept from where the moves
    // began and small shifts on the rows between do not add up.
    QCOMPARE(large->position(), large->lineStart(2) + 3);
    QTest::keyClick(large, Qt::Key_Up);
    QCOMPARE(large->lineOf(large->position()), 1);
    // Going up from the next line enters the long one by its last row, not its first.
    QCOMPARE(shown.caretRow(), firstRow + rows - 1);

    // Home and End keep to the row, as in the small view.
    QTest::keyClick(large, Qt::Key_Up);
    // One more step up reaches the row before the last, whose two ends both come from wrapping and
    // are not the line's own.
    const int row = shown.caretRow();
    QTest::keyClick(large, Qt::Key_Home);
    QCOMPARE(shown.caretRow(), row);
    QVERIFY(large->position() > start);
    QCOMPARE(large->text().mid(large->position(), 4), u"word"_s);
    QCOMPARE(large->text().at(large->position() - 1), u' ');
    const qsizetype rowStart = large->position();
    QTest::keyClick(large, Qt::Key_End);
    QCOMPARE(shown.caretRow(), row);
    QVERIFY(large->position() < large->lineEnd(1));
    // End stops before the space that closes the row, because the position after that space is
    // already the first of the next row.
    QCOMPARE(large->text().at(large->position()), u' ');
    // Shift+Down selects one row's worth.
    large->select(rowStart, rowStart);
    QTest::keyClick(large, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(shown.caretRow(), row + 1);
    QVERIFY(large->selectedText().size() > 20);
    QVERIFY(!large->selectedText().contains(u'\n'));
}

// A click on a wrapped line's later row puts the caret on the character there.
void LargeTextViewTest::clicksLandOnTheirRow()
{
    WrappedView shown;
    QVERIFY(shown.open());
    LargeTextView *large = shown.large;
    const int height = shown.rowHeight();
    const QRect first = large->caretRect(large->lineStart(1));
    qsizetype target = large->lineStart(1);
    // Finds the third row's first position by moving on until the caret's top has come down two
    // row heights.
    while (large->caretRect(target).top() < first.top() + 2 * height)
        ++target;
    target += 5; // in the third row's first word
    const QRect where = large->caretRect(target);
    QCOMPARE(where.top(), first.top() + 2 * height);
    // One pixel right of the caret's edge is nearest to that position, so the click must give back
    // exactly the target.
    QTest::mouseClick(large->viewport(), Qt::LeftButton, {},
                      QPoint(where.left() + 1, where.center().y()));
    QCOMPARE(large->lineOf(large->position()), 1);
    QCOMPARE(large->position(), target);
    // The row under the long line's last is the next line's.
    const QRect next = large->caretRect(large->lineStart(2) + 2);
    QTest::mouseClick(large->viewport(), Qt::LeftButton, {},
                      QPoint(next.left() + 1, next.center().y()));
    QCOMPARE(large->position(), large->lineStart(2) + 2);
    // Past the end of a row that wrapped, the caret stays on that row.
    QTest::mouseClick(large->viewport(), Qt::LeftButton, {},
                      QPoint(large->viewport()->width() - 2, where.center().y()));
    // The click falls right of the text. The position after the row's last space shows on the row
    // below, so the caret must stop short of it.
    QCOMPARE(large->caretRect(large->position()).top(), where.top());
}

// Unwrapped, each line is one row and scrolls sideways; wrapped again, it takes its rows.
void LargeTextViewTest::wrappingTurnsOffAndOn()
{
    WrappedView shown;
    QVERIFY(shown.open());
    LargeTextView *large = shown.large;
    const int rows = large->rowsOfLine(1);
    large->setLineWrapping(false);
    QVERIFY(!large->wrapsLines());
    QCOMPARE(large->rowsOfLine(1), 1);
    QCOMPARE(large->rowCount(), large->lineCount());
    QVERIFY(large->horizontalScrollBar()->maximum() > 0);
    large->select(large->lineStart(1) + 3, large->lineStart(1) + 3);
    // A single step down leaves the long line, because unwrapped it is one row.
    QTest::keyClick(large, Qt::Key_Down);
    QCOMPARE(large->lineOf(large->position()), 2);
    QTest::keyClick(large, Qt::Key_End);
    QTest::keyClick(large, Qt::Key_Up);
    QTest::keyClick(large, Qt::Key_End);
    // The caret is now past 800 characters on one row, far wider than the window, which is what
    // makes the view scroll sideways.
    QCOMPARE(large->position(), large->lineEnd(1));
    QVERIFY(large->horizontalScrollBar()->value() > 0);

    large->setLineWrapping(true);
    // Checked before waiting for the rows, so the sideways offset must go as soon as wrapping is
    // turned on.
    QCOMPARE(large->horizontalScrollBar()->value(), 0);
    QTRY_VERIFY(large->isWrapMeasured());
    QCOMPARE(large->rowsOfLine(1), rows);
    QVERIFY(large->rowCount() > large->lineCount());
    const QRect end = large->caretRect(large->lineEnd(1));
    QVERIFY(end.right() < large->viewport()->width());
    QVERIFY(end.top() >= 0 && end.bottom() < large->viewport()->height());
}

// A narrower window wraps the lines into more rows and keeps the line at the top.
void LargeTextViewTest::narrowingRewrapsAndKeepsTheTopLine()
{
    WrappedView shown;
    QVERIFY(shown.open());
    LargeTextView *large = shown.large;
    const int rows = large->rowsOfLine(1);
    const qint64 total = large->rowCount();
    large->goToLine(5000);
    QCOMPARE(large->firstVisibleLine(), 4999);
    shown.view->resize(420, 500);
    QTRY_VERIFY(large->isWrapMeasured());
    QVERIFY(large->rowsOfLine(1) > rows);
    QVERIFY(large->rowCount() > total);
    QCOMPARE(large->firstVisibleLine(), 4999);
    // Zero means that the line shows from its first row and the view has not slipped down by part
    // of a line.
    QCOMPARE(large->firstVisibleRowOffset(), 0);
    QVERIFY(large->caretRect(large->lineEnd(1)).right() < large->viewport()->width());
}

// Typing into a wrapped line adds its rows at once; undoing takes them away.
void LargeTextViewTest::typingInAWrappedLineAddsRows()
{
    WrappedView shown;
    QVERIFY(shown.open());
    LargeTextView *large = shown.large;
    large->setFocus();
    const int rows = large->rowsOfLine(1);
    const qint64 total = large->rowCount();
    large->select(large->lineEnd(1), large->lineEnd(1));
    // Thirty words add 240 characters, expected to need at least two more rows at this width.
    QTest::keyClicks(large, QString::fromLatin1(longLine(30)));
    QVERIFY(large->rowsOfLine(1) >= rows + 2);
    // Checked without waiting: the total must grow at once by what this line gained, with no new
    // measuring of the whole text.
    QCOMPARE(large->rowCount(), total + large->rowsOfLine(1) - rows);
    QCOMPARE(large->caretRect(large->lineStart(2)).top()
                 - large->caretRect(large->lineStart(1)).top(),
             large->rowsOfLine(1) * shown.rowHeight());
    QCOMPARE(large->verticalScrollBar()->maximum(), large->rowCount() - large->visibleLineCount());
    // One undo has to bring back the old number of rows, so a run of typing is undone together and
    // not letter by letter.
    QTest::keyClick(large, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(large->rowsOfLine(1), rows);
    QTRY_COMPARE(large->rowCount(), total);
}

// A minified line of 100,000 characters stays one row and scrolls sideways, while the
// other lines wrap.
void LargeTextViewTest::aLineTooLongToWrapScrollsSideways()
{
    QTemporaryDir dir;
    QByteArray bytes = "first\n" + longLine(100) + "\nvar a=[";
    // Fills up to 100,000 bytes in all, of which some 99,200 are this one line, with no space to
    // break at.
    for (int n = 0; bytes.size() < 100'000; ++n)
        bytes += QByteArray::number(n % 10) + ',';
    bytes += "0];\n";
    const qsizetype minified = 2;
    // The lines so far are well below the large size; these numbered ones take the file past it.
    bytes += numberedLines({"\n"});
    const QUrl url = writeFile(dir, u"minified.js"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    QTRY_VERIFY(large->isWrapMeasured());
    QVERIFY(large->rowsOfLine(1) > 1);
    QCOMPARE(large->rowsOfLine(minified), 1);
    // Wrapping is still on, yet there is a sideways range, because this line is wider than the
    // window.
    QVERIFY(large->horizontalScrollBar()->maximum() > 0);
    large->select(large->lineStart(minified), large->lineStart(minified));
    QTest::keyClick(large, Qt::Key_End);
    QCOMPARE(large->position(), large->lineEnd(minified));
    QVERIFY(large->horizontalScrollBar()->value() > 0);
    const QRect caret = large->caretRect(large->position());
    // The view must have scrolled far enough for the caret at the line's far end to lie within it.
    QVERIFY(caret.left() >= 0 && caret.right() <= large->viewport()->width());
}

void LargeTextViewTest::keysKeepCharactersWhole_data()
{
    QTest::addColumn<QString>("text");
    // Counted in UTF-16 units. The emoji takes two, so in "a", emoji, "b" it fills offsets 1 and
    // 2, and the "b" is at 3.
    QTest::addColumn<int>("caret");
    QTest::addColumn<QList<int>>("keys"); // key | modifiers
    QTest::addColumn<QString>("typed");   // after the keys
    QTest::addColumn<QString>("expected");
    const int control = int(Qt::ControlModifier);
    // Right must go from 1 to 3. Stopping at 2 would put the typed x between the emoji's two
    // halves and break it.
    QTest::newRow("right over an emoji, then typing")
        << u"a\U0001F600b"_s << 1 << QList<int>{Qt::Key_Right} << u"x"_s << u"a\U0001F600xb"_s;
    QTest::newRow("left over an emoji, then typing")
        << u"a\U0001F600b"_s << 3 << QList<int>{Qt::Key_Left} << u"x"_s << u"ax\U0001F600b"_s;
    QTest::newRow("backspace after an emoji")
        << u"a\U0001F600b"_s << 3 << QList<int>{Qt::Key_Backspace} << QString() << u"ab"_s;
    QTest::newRow("delete before an emoji")
        << u"a\U0001F600b"_s << 1 << QList<int>{Qt::Key_Delete} << QString() << u"ab"_s;
    // The letter and its combining accent are two units that show as one character, so one Delete
    // takes both.
    QTest::newRow("delete before a letter and its accent")
        << u"e\u0301x"_s << 0 << QList<int>{Qt::Key_Delete} << QString() << u"x"_s;
    // Ctrl+Right stops at the end of the word, before the space. That is offset 5, after the
    // accent; at 4 the "!" would come between the e and its accent.
    QTest::newRow("ctrl+right keeps a word's accents")
        << u"cafe\u0301 x"_s << 0 << QList<int>{Qt::Key_Right | control} << u"!"_s
        << u"cafe\u0301! x"_s;
}

// What shows as one character is never split by a key.
void LargeTextViewTest::keysKeepCharactersWhole()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // No window is shown and no file read: the view works from a string, and the keys are sent
    // straight to it.
    LargeTextView view;
    view.resize(400, 300);
    view.setText(text, TextLineIndex::of(text));
    view.select(caret, caret);
    for (const int key : keys)
        QTest::keyClick(&view, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    QTest::keyClicks(&view, typed);
    QCOMPARE(view.text(), expected);
}

// A selection made back from where the caret stands is news to those who show it.
void LargeTextViewTest::selectingBackFromTheCaretIsAnnounced()
{
    LargeTextView view;
    view.resize(400, 300);
    const QString text = u"one two"_s;
    view.setText(text, TextLineIndex::of(text));
    view.select(3, 3);
    // Attached after the first select(), so the count below covers the second one alone.
    QSignalSpy moved(&view, &LargeTextView::cursorPositionChanged);
    // The caret stays at 3 while the anchor goes to 0. A view that compared only caret positions
    // would send nothing, and a status display would miss the new selection.
    view.select(0, 3);
    QCOMPARE(view.selectedText(), u"one"_s);
    QCOMPARE(moved.count(), 1);
}

// Makes the main function with the QApplication that widgets need. The generated code is included
// after it because the test class is declared in a .cpp file and not in a header.
QTEST_MAIN(LargeTextViewTest)
#include "LargeTextViewTest.moc"
