/*
 * Drives the text editor, its code and large-text views, ruler and find bar, often with real key
 * events, and compares what they show and what a save leaves on disk. A file is written first, the
 * view is built on its URL, and waitLoaded() has to succeed before text, caret or edit state is
 * looked at, because loading ends later in the event loop. The helpers for indent detection, line
 * tables and ruler width are also called directly, without a file.
 */
#include "viewerui/TextEditorView.h"

#include "model/ByteCountFormatter.h"
#include "support/SaveAndWait.h"
#include "support/Waiting.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/FindBar.h"
#include "viewerui/LargeTextView.h"
#include "viewerui/LineNumberRuler.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Gives an empty URL when the file can't be opened or written in full.
QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    return QUrl::fromLocalFile(path);
}

// A file that can't be opened reads as empty, which differs from the non-empty bytes the tests
// expect.
QByteArray readFile(const QUrl &url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the passes over every block of each document a view is handed: a layout
// that starts over tells its users the whole document changed.
class FullLayouts final : public QObject
{
public:
    // Only children added after this point are seen, so the counter has to be installed before the
    // load hands its document over.
    explicit FullLayouts(QWidget &view) { view.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning false in each case lets the view handle its events as usual.
        if (event->type() != QEvent::ChildAdded)
            return false;
        // While a QTextDocument is still being constructed with the view as its parent, the cast
        // finds only a QObject and gives null. A document that is built first and then given to
        // the view is recognised.
        auto *document = qobject_cast<QTextDocument *>(static_cast<QChildEvent *>(event)->child());
        if (document && document->documentLayout()) {
            // The connection belongs to the layout the document has now; a layout set later would
            // not be counted.
            connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
                    [this](const QRectF &rect) {
                        // QAbstractTextDocumentLayout::update has a default rectangle that starts
                        // at 0 and is 1e9 high, which stands for the whole document. Updates for
                        // single blocks carry their real, much smaller rectangles.
                        if (rect.top() == 0 && rect.height() >= 1e9)
                            ++count;
                    });
        }
        return false;
    }
    int count = 0;
};

// Polls the state instead of waiting for the signal, so it also returns at once when the load
// ended before the call.
bool waitLoaded(const TextEditorView &view)
{
    return QTest::qWaitFor([&] { return view.isLoaded(); }, 20000);
}

// True only if the answer came, matches expectOk, and saveFinished was emitted exactly once with
// the same outcome. A save that never answers gives false whichever outcome is expected.
bool saveAndWait(TextEditorView &view, bool expectOk = true)
{
    QSignalSpy finished(&view, &TextEditorView::saveFinished);
    const auto answer = Vorel::Test::saveAndWait(view);
    return answer && answer->has_value() == expectOk && finished.size() == 1
           && finished.first().first().toBool() == expectOk;
}

// Puts the caret at the start of a block and types there.
void typeAtBlock(TextEditorView &view, int blockNumber, const QString &text)
{
    // Made from a block, the cursor sits at its start without a selection, so the typed text is
    // inserted and replaces nothing.
    QTextCursor cursor(view.textView()->document()->findBlockByNumber(blockNumber));
    view.textView()->setTextCursor(cursor);
    QTest::keyClicks(view.textView(), text);
}

} // namespace

class TextEditorViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void detectsIndentUnit_data();
    void detectsIndentUnit();
    void rulerLineTable_data();
    void rulerLineTable();
    void rulerThicknessAndFont();
    void codeViewCarriesIndentAndBand();
    void longCodeIsLaidOutForItsFinalWidth();
    void plainOrCode_data();
    void plainOrCode();
    void openingKeepsEveryByte_data();
    void openingKeepsEveryByte();
    void typingBackLeavesNoEdits();
    void colouredOnBothSidesOfTheLimit();
    void largeCodeIsShownWhole();
    void oversizedFileIsReadOnly();
    void formattedJsonIsReadOnly();
    void failedSaveKeepsEdits();
    void paletteSwitchesTheme();
    void unreadableFileSaysWhy();
    void statusLine_data();
    void statusLine();
    void zoomStopsAtLimits();
};

// Runs once before the other tests and replaces the desktop's palette, since paletteSwitchesTheme
// expects a new view to start with the light theme.
void TextEditorViewTest::initTestCase()
{
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void TextEditorViewTest::detectsIndentUnit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    QTest::newRow("4 and 8") << u"a\n    b\n        c\n    d\n"_s << u"    "_s;
    // Three spaces are not taken as a unit; the answer is the four spaces that text without any
    // indent gets as well.
    QTest::newRow("3 and 6") << u"a\n   b\n      c\n"_s << u"    "_s;
    // All the indents are multiples of two, so the smallest step wins over the deeper levels.
    QTest::newRow("2, 4 and 6") << u"a\n  b\n    c\n      d\n"_s << u"  "_s;
    QTest::newRow("more tabs") << u"a\n\tb\n\tc\n  d\n"_s << u"\t"_s;
    // One line of each kind: a tie goes to spaces.
    QTest::newRow("as many tabs as spaces") << u"\tb\n  d\n"_s << u"  "_s;
    QTest::newRow("none") << u"a\nb\n"_s << u"    "_s;
    // Lines without text say nothing about indentation; counted, they would give two spaces here.
    QTest::newRow("blank lines of spaces only") << u"a\n  \n    \n"_s << u"    "_s;
    QTest::newRow("CR LF") << u"a\r\n  b\r\n  c\r\n"_s << u"  "_s;
}

void TextEditorViewTest::detectsIndentUnit()
{
    QFETCH(QString, text);
    QFETCH(QString, unit);
    QCOMPARE(detectIndentUnit(text), unit);
}

// Offsets count from 0 and line numbers from 1. The starts are both the expected result of
// lineStartOffsets and the table handed to lineNumberIn.
void TextEditorViewTest::rulerLineTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("starts");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<qsizetype>("line");
    QTest::newRow("empty") << QString() << QList<qsizetype>{0} << qsizetype(0) << qsizetype(1);
    // The text has six characters, so the final line feed opens a third, empty line at offset 6,
    // where the caret can stand.
    QTest::newRow("final line feed")
        << u"ab\ncd\n"_s << QList<qsizetype>{0, 3, 6} << qsizetype(6) << qsizetype(3);
    QTest::newRow("inside second line")
        << u"ab\ncd\n"_s << QList<qsizetype>{0, 3, 6} << qsizetype(4) << qsizetype(2);
    // The line feed at offset 2 still belongs to the line it ends.
    QTest::newRow("on the line feed")
        << u"ab\ncd"_s << QList<qsizetype>{0, 3} << qsizetype(2) << qsizetype(1);
    QTest::newRow("lone CR is one line")
        << u"a\rb\rc"_s << QList<qsizetype>{0} << qsizetype(4) << qsizetype(1);
    // The pair ends one line, and the next starts after both characters.
    QTest::newRow("CR LF") << u"a\r\nb"_s << QList<qsizetype>{0, 3} << qsizetype(3) << qsizetype(2);
}

void TextEditorViewTest::rulerLineTable()
{
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, starts);
    QFETCH(qsizetype, position);
    QFETCH(qsizetype, line);
    QCOMPARE(lineStartOffsets(text), starts);
    QCOMPARE(lineNumberIn(starts, position), line);
}

void TextEditorViewTest::rulerThicknessAndFont()
{
    QFont editor(u"DejaVu Sans Mono"_s);
    editor.setPointSizeF(13);
    const QFont label = rulerLabelFont(editor);
    // Labels are two points smaller than the text, but 10 points give 9 and not 8.
    QCOMPARE(label.pointSizeF(), 11.0);
    editor.setPointSizeF(10);
    QCOMPARE(rulerLabelFont(editor).pointSizeF(), 9.0);

    const qreal eight = QFontMetricsF(label).horizontalAdvance(u"8"_s);
    // There is room for at least three digits plus 28 pixels, so the ruler keeps its width from 1
    // to 999 lines and grows with the fourth digit.
    QCOMPARE(rulerThickness(label, 1), int(std::ceil(eight * 3 + 28)));
    QCOMPARE(rulerThickness(label, 999), rulerThickness(label, 1));
    QCOMPARE(rulerThickness(label, 1000), int(std::ceil(eight * 4 + 28)));

    // 1,000 lines widen the ruler of a real view.
    CodeTextView view;
    view.resize(400, 300);
    // 998 line feeds make 999 lines; the 999 used further down make 1,000, the first count with
    // four digits.
    view.setPlainText(QString(998, u'\n'));
    view.ruler()->setLineTable({});
    view.layoutRuler();
    const int narrow = view.ruler()->width();
    view.setPlainText(QString(999, u'\n'));
    // Given an empty table, the ruler still reports the document's 1,000 lines in the check below.
    view.ruler()->setLineTable({});
    view.layoutRuler();
    QCOMPARE(view.ruler()->lineCount(), qsizetype(1000));
    QVERIFY(view.ruler()->width() > narrow);
}

void TextEditorViewTest::codeViewCarriesIndentAndBand()
{
    CodeTextView view;
    view.resize(400, 300);
    view.show();
    view.setIndentUnit(u"  "_s);
    view.setPlainText(u"    alpha beta\n"_s);

    // Return in the middle of the line still carries the whole leading run.
    QTextCursor cursor(view.document());
    // Four spaces and "alpha" end at 9 and the space takes 9 to 10, so the caret stands right
    // before "beta".
    cursor.setPosition(10);
    view.setTextCursor(cursor);
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(view.document()->findBlockByNumber(1).text(), u"    beta"_s);
    // From the very start of an indented line, too.
    cursor.setPosition(view.document()->findBlockByNumber(1).position());
    view.setTextCursor(cursor);
    QTest::keyClick(&view, Qt::Key_Return);
    // Return before the indent carries four spaces over, and the line's own four follow them.
    QCOMPARE(view.document()->findBlockByNumber(2).text(), u"        beta"_s);

    // Tab inserts the unit set above, two spaces, so no tab character may reach the text.
    QTest::keyClick(&view, Qt::Key_Tab);
    QVERIFY(view.document()->findBlockByNumber(2).text().startsWith(u"      "_s));
    QVERIFY(!view.toPlainText().contains(u'\t'));

    // The empty last line after the final line feed still shows the band.
    view.moveCursor(QTextCursor::End);
    QVERIFY(view.textCursor().block().text().isEmpty());
    QVERIFY(view.showsCurrentLineBand());
    // The band marks the caret's line and goes away while text is selected.
    view.selectAll();
    QVERIFY(!view.showsCurrentLineBand());
}

// A long file's document is laid out once, for the width the view keeps: the ruler's
// margin for its line count and the scroll bar it needs are there before, so neither
// narrows the view afterwards and makes a second pass over every block.
void TextEditorViewTest::longCodeIsLaidOutForItsFinalWidth()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "int value" + QByteArray::number(i) + " = " + QByteArray::number(i) + ";\n";
    // Uncoloured, as a file past the colouring limit is.
    TextEditorView view(writeFile(dir, u"LONG"_s, bytes), TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    // The view needs its real size before the document arrives, or the first layout would be for
    // another width.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    CodeTextView *code = view.codeTextView();
    QVERIFY(code);
    // Installed before the load is waited for, as it sees only documents handed over afterwards.
    FullLayouts layouts(*code);
    QVERIFY(waitLoaded(view));
    // 20,000 lines that each end in a line feed, and the empty block after the last one.
    QCOMPARE(view.textView()->document()->blockCount(), 20001);
    QTRY_VERIFY(code->verticalScrollBar()->isVisible());
    // Lets a late resize or layout arrive before the passes are counted.
    QCoreApplication::processEvents();
    QCOMPARE(layouts.count, 1);
    // The ruler already has the width its line count asks for, so no further narrowing of the text
    // is due.
    QCOMPARE(code->ruler()->width(), code->ruler()->thickness());
}

void TextEditorViewTest::plainOrCode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("code");
    QTest::newRow("txt") << u"notes.txt"_s << false;
    // The extension is matched whatever its case.
    QTest::newRow("TEXT") << u"notes.TEXT"_s << false;
    QTest::newRow("rst") << u"index.rst"_s << false;
    // Without an extension, and for logs too, the code view is used; only the plain text kinds
    // above get the other one.
    QTest::newRow("no extension") << u"README"_s << true;
    QTest::newRow("log") << u"server.log"_s << true;
    QTest::newRow("cpp") << u"main.cpp"_s << true;
}

void TextEditorViewTest::plainOrCode()
{
    QFETCH(QString, name);
    QFETCH(bool, code);
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, name, "one\ntwo\n");
    QCOMPARE(TextEditorView::isCodeFile(url, TextEditorView::Mode::edit), code);
    TextEditorView view(url, TextEditorView::Mode::edit);
    QVERIFY(waitLoaded(view));
    // codeTextView() is null for plain text, which also starts at 14 points instead of 13.
    QCOMPARE(view.codeTextView() != nullptr, code);
    QCOMPARE(view.textView()->font().pointSizeF(), code ? 13.0 : 14.0);
    QVERIFY(!view.textView()->isReadOnly());
}

// The test types an X at the start of the given block, and expected is the whole file after that
// save: a single byte more, with every other byte as it was.
void TextEditorViewTest::openingKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("block");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\nc\r\n") << 1 << QByteArray("a\r\nXb\r\nc\r\n");
    // In the document a lone CR does end a block, unlike in the ruler's line table, so "c" is
    // block 2.
    QTest::newRow("lone CR") << QByteArray("a\rb\rc") << 2 << QByteArray("a\rb\rXc");
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << 1 << QByteArray("a\r\nXb\nc\rd");
    // QTextDocument::toPlainText() turns no-break spaces into ordinary ones, so a save built on it
    // would change the file. The literals are split because the "b" would otherwise be read as
    // part of the hex escape.
    QTest::newRow("no-break space") << QByteArray("a\xc2\xa0"
                                                  "b\nc\xc2\xa0\n")
                                    << 1
                                    << QByteArray("a\xc2\xa0"
                                                  "b\nXc\xc2\xa0\n");
    // U+2028 does not start a block here, so block 1 is "c". toPlainText() would turn it into a
    // line feed.
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                  "b\nc\n")
                                    << 1
                                    << QByteArray("a\xe2\x80\xa8"
                                                  "b\nXc\n");
}

void TextEditorViewTest::openingKeepsEveryByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, block);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"file.c"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    QVERIFY(waitLoaded(view));
    QVERIFY(!view.hasUnsavedChanges());

    // An unedited save writes the same bytes.
    QVERIFY(saveAndWait(view));
    // Mixed endings and special spaces have to survive a save that follows no edit at all.
    QCOMPARE(readFile(url), bytes);

    typeAtBlock(view, block, u"X"_s);
    QVERIFY(view.hasUnsavedChanges());
    QVERIFY(saveAndWait(view));
    QVERIFY(!view.hasUnsavedChanges());
    QCOMPARE(readFile(url), expected);
}

void TextEditorViewTest::typingBackLeavesNoEdits()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"a.txt"_s, "first\r\nsecond\r\n");
    TextEditorView view(url, TextEditorView::Mode::edit);
    int changes = 0;
    view.setOnChange([&] { ++changes; });
    QVERIFY(waitLoaded(view));
    typeAtBlock(view, 1, u"z"_s);
    QVERIFY(view.hasUnsavedChanges());
    QTest::keyClick(view.textView(), Qt::Key_Backspace);
    // Two keystrokes, but the text is the saved one again: the edit state follows the text and not
    // the fact that something was typed.
    QVERIFY(!view.hasUnsavedChanges());
    // A new line takes the file's CR LF; reverting drops it again.
    QTest::keyClick(view.textView(), Qt::Key_Return);
    QVERIFY(view.hasUnsavedChanges());
    QVERIFY(changes > 0);
    QVERIFY(saveAndWait(view));
    // The caret was at the start of "second", so Return puts an empty line before it, ended with
    // CR LF as in the rest of the file.
    QCOMPARE(readFile(url), QByteArray("first\r\n\r\nsecond\r\n"));
    typeAtBlock(view, 0, u"q"_s);
    // A fresh spy, attached before the revert, so that only the reload can satisfy the wait.
    QSignalSpy reloaded(&view, &TextEditorView::loaded);
    view.revertChanges();
    QVERIFY(reloaded.wait(20000));
    QVERIFY(!view.hasUnsavedChanges());
    QCOMPARE(view.textView()->document()->firstBlock().text(), u"first"_s);
}

void TextEditorViewTest::colouredOnBothSidesOfTheLimit()
{
    QTemporaryDir dir;
    const QByteArray line = "int x = 1;\n";
    // The line has 11 bytes, so 90,909 copies make 999,999 bytes and the next statement adds one
    // "a" to reach exactly 1,000,000.
    QByteArray text = line.repeated(1'000'000 / line.size());
    text.append(QByteArray(1'000'000 - text.size(), 'a'));
    for (const auto &[size, large] : {std::pair{1'000'000, false}, std::pair{1'000'001, true}}) {
        // The first file is the text as it is; the second gets one "b" more, which takes it just
        // past the limit.
        const QUrl url =
            writeFile(dir, u"big%1.cpp"_s.arg(size), text.left(size).leftJustified(size, 'b'));
        TextEditorView view(url, TextEditorView::Mode::edit);
        QVERIFY(waitLoaded(view));
        QCOMPARE(view.highlightLanguage(), u"cpp"_s);
        // Set on both sides of the limit, so a caller has to ask largeTextView() to tell the two
        // apart.
        QVERIFY(view.codeTextView() != nullptr);
        // Past the limit the text is in the large texts' view, coloured as well.
        QCOMPARE(view.largeTextView() != nullptr, large);
    }
}

void TextEditorViewTest::largeCodeIsShownWhole()
{
    QTemporaryDir dir;
    QByteArray bytes;
    int lines = 0;
    // Even lines end in a line feed and odd ones in CR LF. When the loop ends, lines is the number
    // of ended lines, and the unended "last" adds one more.
    for (; bytes.size() <= 1'200'000; ++lines)
        bytes += "line " + QByteArray::number(lines) + (lines % 2 ? "\r\n" : "\n");
    bytes += "last";
    ++lines;
    const QUrl url = writeFile(dir, u"big.c"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    view.resize(700, 500);
    view.show();
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    // textArea() gives whichever view is in use, here the large one.
    QCOMPARE(view.textArea(), large);

    // The whole at once: editable, unedited, with the whole text's ruler.
    QVERIFY(!large->isReadOnly());
    QVERIFY(!view.hasUnsavedChanges());
    QCOMPARE(large->lineCount(), lines);
    QCOMPARE(view.shownText(), QString::fromLatin1(bytes));
    // The large view has its own ruler but has to agree with the functions the code view's ruler
    // uses.
    QCOMPARE(large->rulerWidth(), rulerThickness(rulerLabelFont(large->font()), lines));

    // A save writes the whole text, each line with its own ending.
    const qsizetype caret = large->lineStart(40) + 2;
    large->select(caret, caret);
    QTest::keyClicks(large, u"X"_s);
    QVERIFY(view.hasUnsavedChanges());
    QVERIFY(saveAndWait(view));
    QByteArray expected = bytes;
    expected.insert(bytes.indexOf("line 40") + 2, 'X');
    QCOMPARE(readFile(url), expected);
}

void TextEditorViewTest::oversizedFileIsReadOnly()
{
    QTemporaryDir dir;
    // One byte more than the 10,000,000 that are shown. Line feeds at 99, 199 and so on up to
    // 9,999,999 leave the final byte free for the Q.
    QByteArray bytes(10'000'001, 'a');
    for (qsizetype i = 99; i < bytes.size(); i += 100)
        bytes[i] = '\n';
    bytes[10'000'000] = 'Q'; // past the cut
    const QUrl url = writeFile(dir, u"huge.log"_s, bytes);
    TextEditorView view(url, TextEditorView::Mode::edit);
    QVERIFY(waitLoaded(view));
    LargeTextView *large = view.largeTextView();
    QVERIFY(large);
    QVERIFY(large->isReadOnly());
    // The file object knows that it holds only a part, which is why nothing of it may be written
    // back.
    QVERIFY(!view.file()->isComplete);
    // A plain-text view has no status line: the cut is said above the text.
    QCOMPARE(view.truncationNotice(),
             u"Showing the first "_s + byteCountFormatter().format(10'000'000) + u" of "_s
                 + byteCountFormatter().format(10'000'001) + u" \u2014 read only"_s);
    view.showFindBar();
    QTest::keyClicks(view.findBar()->field(), u"aa"_s);
    QVERIFY(large->hasSelection());
    QTest::keyClicks(view.findBar()->field(), u"Q"_s);
    QVERIFY(!large->hasSelection());
    // The message speaks of the part shown, because the text may still occur after the cut.
    QCOMPARE(view.findBar()->status(), u"Not found in the part shown"_s);
    QTest::keyClicks(large, u"typed"_s);
    QVERIFY(!view.hasUnsavedChanges());
    QVERIFY(Vorel::Test::saves(view));
    Test::watchNothingHappens(200);
    // Writing the shown part back would have left 10,000,000 bytes and lost the last one.
    QCOMPARE(QFileInfo(url.toLocalFile()).size(), qint64(10'000'001));
}

void TextEditorViewTest::formattedJsonIsReadOnly()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"data.json"_s, "{\"a\":[1,{\"b\":2}]}\r\n");
    // CodeEditorView wraps the TextEditorView and adds the status line that is read at the end.
    CodeEditorView view(url, TextEditorView::Mode::formattedJSON);
    QVERIFY(waitLoaded(*view.editor()));
    TextEditorView &editor = *view.editor();
    QVERIFY(editor.textView()->isReadOnly());
    QVERIFY(editor.textView()->toPlainText().contains(u"\n  \"a\": [\n"_s));
    // setPlainText() also works on a read-only view. Even so the document must not count as
    // edited, because the text shown is a formatted form of the file and saving it would rewrite
    // the file.
    editor.textView()->setPlainText(u"changed"_s);
    QVERIFY(!editor.hasUnsavedChanges());
    QVERIFY(Vorel::Test::saves(editor));
    Test::watchNothingHappens(200);
    QCOMPARE(readFile(url), QByteArray("{\"a\":[1,{\"b\":2}]}\r\n"));
    // The indent is that of the formatted text, as the file has none, while CRLF is the ending
    // found in the file.
    QCOMPARE(view.detailsText(), u"JSON   Spaces: 2   UTF-8   CRLF"_s);
}

void TextEditorViewTest::failedSaveKeepsEdits()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    const QUrl url = writeFile(dir, u"sub/a.txt"_s, "text\n");
    // A 0xE9 byte before a line feed is not valid UTF-8, so this file is read in an older
    // encoding.
    const QUrl latin = writeFile(dir, u"latin.txt"_s, "caf\xe9\n");
    {
        TextEditorView view(url, TextEditorView::Mode::edit);
        QVERIFY(waitLoaded(view));
        typeAtBlock(view, 0, u"more "_s);
        QVERIFY(QDir(dir.filePath(u"sub"_s)).removeRecursively());
        // The file is gone: the save asks first, and "Save Anyway" cannot re-create it
        // in a folder that is gone too.
        std::optional<Result<void>> answer;
        // The answer comes later through the callback, after the question below has been dealt
        // with.
        view.saveChanges([&](Result<void> saved) { answer = saved; });
        QVERIFY(Vorel::Test::answerOverwriteQuestion(*view.document(), u"Save Anyway"_s));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        QVERIFY(!*answer);
        QCOMPARE(answer->error().code, Error::Code::NoSuchFile);
        QVERIFY(view.hasUnsavedChanges());
        // The saved text stays what was last read, so the typed words still count as an edit.
        QCOMPARE(view.savedText(), u"text\n"_s);
    }
    TextEditorView view(latin, TextEditorView::Mode::edit);
    QVERIFY(waitLoaded(view));
    QVERIFY(view.encodingStatusText() != u"UTF-8"_s);
    // The file's encoding has no such character: the save has to fail as a whole and leave the
    // bytes alone, not write a substitute.
    view.textView()->insertPlainText(u"\u4e2d"_s);
    QVERIFY(!Vorel::Test::saves(view));
    QVERIFY(view.hasUnsavedChanges());
    QCOMPARE(readFile(latin), QByteArray("caf\xe9\n"));
}

void TextEditorViewTest::paletteSwitchesTheme()
{
    QTemporaryDir dir;
    const QUrl url = writeFile(dir, u"main.cpp"_s, "int main() { return 0; }\n");
    TextEditorView view(url, TextEditorView::Mode::edit);
    QVERIFY(waitLoaded(view));
    QCOMPARE(view.themeName(), u"xcode"_s);
    const QColor lightBackground = view.textView()->palette().color(QPalette::Base);
    const QColor lightBand = view.codeTextView()->currentLineColor();

    // Starts from the view's own palette and darkens only the window and base colours; setting it
    // is all it takes to switch the theme.
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    view.setPalette(dark);
    QCOMPARE(view.themeName(), u"xcode-dark"_s);
    QVERIFY(view.textView()->palette().color(QPalette::Base) != lightBackground);
    // The ruler has to follow the text's background, or it would stay behind as a light strip.
    QCOMPARE(view.codeTextView()->ruler()->backgroundColor(),
             view.textView()->palette().color(QPalette::Base));
    QCOMPARE(view.textView()->palette().color(QPalette::Text), QColor(Qt::white));
    QVERIFY(view.codeTextView()->currentLineColor() != lightBand);
    QCOMPARE(view.codeTextView()->currentLineColor().red(), 255);
}

void TextEditorViewTest::unreadableFileSaysWhy()
{
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath(u"missing.cpp"_s));
    TextEditorView view(url, TextEditorView::Mode::edit);
    // A failed read counts as loaded too, so waiting for it does not time out.
    QVERIFY(waitLoaded(view));
    QVERIFY(view.textView()->toPlainText().startsWith(u"This file can\u2019t be read: "_s));
    QVERIFY(view.textView()->isReadOnly());
    QVERIFY(!view.hasUnsavedChanges());
    // With nothing read there is nothing to write, and the save answers with success.
    QVERIFY(Vorel::Test::saves(view));
}

// caret is a position in the document, where a line break takes one place whatever bytes the file
// has for it.
void TextEditorViewTest::statusLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("details");
    // A file without indents is reported with the default of four spaces.
    QTest::newRow("git ignore") << u".gitignore"_s << QByteArray("build/\n") << 0
                                << u"Line 1, Col 1"_s << u"Git Ignore   Spaces: 4   UTF-8   LF"_s;
    QTest::newRow("plain text") << u"server.log"_s << QByteArray("a\r\n\tb\r\n\tc\r\n") << 2
                                << u"Line 2, Col 1"_s << u"Plain Text   Tabs   UTF-8   CRLF"_s;
    QTest::newRow("column") << u"x.py"_s << QByteArray("ab\ncdef\n") << 6 << u"Line 2, Col 4"_s
                            << u"Python   Spaces: 4   UTF-8   LF"_s;
    QTest::newRow("lone CR stays on line 1")
        << u"x.sh"_s << QByteArray("a\rbc\rd") << 4 << u"Line 1, Col 5"_s
        << u"Shell   Spaces: 4   UTF-8   LF"_s;
}

void TextEditorViewTest::statusLine()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, caret);
    QFETCH(QString, position);
    QFETCH(QString, details);
    QTemporaryDir dir;
    CodeEditorView view(writeFile(dir, name, bytes), TextEditorView::Mode::edit);
    QVERIFY(waitLoaded(*view.editor()));
    QTextCursor cursor(view.editor()->textView()->document());
    cursor.setPosition(caret);
    view.editor()->textView()->setTextCursor(cursor);
    QCOMPARE(view.positionText(), position);
    QCOMPARE(view.detailsText(), details);
}

void TextEditorViewTest::zoomStopsAtLimits()
{
    QTemporaryDir dir;
    CodeEditorView view(writeFile(dir, u"a.swift"_s, "let a = 1\n"), TextEditorView::Mode::edit);
    QVERIFY(waitLoaded(*view.editor()));
    // More steps than needed to reach the limit, so the extra ones show that the size stays there.
    for (int i = 0; i < 40; ++i)
        view.zoomIn();
    QCOMPARE(view.editor()->fontSize(), 36.0);
    for (int i = 0; i < 40; ++i)
        view.zoomOut();
    QCOMPARE(view.editor()->fontSize(), 9.0);
    // The font of the text itself has to follow the stored size.
    QCOMPARE(view.editor()->textView()->font().pointSizeF(), 9.0);
    view.zoomToActualSize();
    // Actual size is the 13 points a code view opens with, not the last size used.
    QCOMPARE(view.editor()->fontSize(), 13.0);
}

QTEST_MAIN(TextEditorViewTest)
#include "TextEditorViewTest.moc"
