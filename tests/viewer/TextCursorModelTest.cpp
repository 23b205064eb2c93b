/*
 * Checks a text cursor's moves, selections, deletions and line breaks, and the word a double click
 * picks, by comparing strings that have the caret and anchor written into them. A key row is
 * parsed into a text and two offsets, its keys are pressed one after another on the same text and
 * cursor, and the outcome is written back as a marked string. Moves are handed a layout that wraps
 * the current text afresh, so an edit by one key is seen by the next. Offsets count UTF-16 units,
 * so a surrogate pair is two.
 */
#include "viewer/TextCursorModel.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTest>
#include <QTextLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The lines of a text laid out as the large texts' view lays them, in a fixed-pitch
// font at a width of seven and a half characters: a row holds one four-letter word and
// its space, so "word wore worn" takes three rows. A page is two rows.
class WrappedLines final : public TextRowLayout
{
public:
    // Holds a reference, so the text has to outlive this object; keys() declares the text first
    // for that reason.
    explicit WrappedLines(const IndexedText &text)
        : m_text(text)
    {
        m_font.setFamily(u"monospace"_s);
        // The hint picks a typewriter face where no family has that name; the expected rows need
        // equal advances.
        m_font.setStyleHint(QFont::TypeWriter);
        m_font.setFixedPitch(true);
        // The spare half character keeps rounding from shifting a break. "word wore" needs nine
        // characters, so the first row ends after "word " and the second starts at offset 5.
        m_width = QFontMetricsF(m_font).horizontalAdvance(u'x') * 7.5;
    }

    // Lays the line out anew on each call, so no layout goes stale when press() edits the text.
    // The returned reference lasts until the next call, which replaces the layout.
    const QTextLayout &lineLayout(qsizetype line) override
    {
        m_layout = std::make_unique<QTextLayout>(m_text.line(line).toString(), m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
        m_layout->beginLayout();
        // createLine() returns an invalid line once the text is used up, which ends the loop. An
        // empty line still gets one row.
        for (int row = 0;; ++row) {
            QTextLine textLine = m_layout->createLine();
            if (!textLine.isValid())
                break;
            // The width settles how much text this row takes, so it has to be set before the next
            // createLine(). Three rows land at y 0, 10 and 20.
            textLine.setLineWidth(m_width);
            textLine.setPosition(QPointF(0, row * 10));
        }
        m_layout->endLayout();
        return *m_layout;
    }
    qsizetype pageRows() const override { return 2; }

private:
    const IndexedText &m_text;
    QFont m_font;
    qreal m_width = 0;
    std::unique_ptr<QTextLayout> m_layout;
};

// A text with its caret written in as '|' and, when a selection is made, its anchor
// as '^'.
struct Marked
{
    QString text;
    qsizetype position = 0;
    qsizetype anchor = 0;

    // Each mark takes up one place, so whichever comes later is shifted back by one. In "a^bc|d"
    // the marks are at 1 and 4, giving anchor 1 and position 3 in "abcd". Without '^' the anchor
    // equals the position, meaning no selection. A '|' has to be present, or the position comes
    // out as -1.
    static Marked of(QString marked)
    {
        Marked result;
        const qsizetype caret = marked.indexOf(u'|');
        qsizetype anchor = marked.indexOf(u'^');
        result.position = caret - (anchor >= 0 && anchor < caret ? 1 : 0);
        result.anchor = anchor < 0 ? result.position : anchor - (caret < anchor ? 1 : 0);
        marked.remove(u'|').remove(u'^');
        result.text = marked;
        return result;
    }
};

// The reverse of Marked::of(): equal offsets give a lone '|', since an empty selection has no
// anchor to show.
QString marked(const QString &text, qsizetype anchor, qsizetype position)
{
    QString result = text;
    if (anchor == position)
        return result.insert(position, u'|');
    // The later mark goes in first, so the earlier offset still holds: "abcd" with 1 and 3 becomes
    // "abc|d", then "a^bc|d".
    if (anchor < position)
        return result.insert(position, u'|').insert(anchor, u'^');
    return result.insert(anchor, u'^').insert(position, u'|');
}

// A key as the view gets it, done to `text` and `cursor` as the view does it.
void press(int keyAndModifiers, IndexedText &text, TextCursorModel &cursor, TextRowLayout &rows)
{
    // Key and modifiers share one int in separate bits, so the mask splits them again.
    const auto key = Qt::Key(keyAndModifiers & ~Qt::KeyboardModifierMask);
    const auto modifiers = Qt::KeyboardModifiers(keyAndModifiers & Qt::KeyboardModifierMask);
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    if (const auto move = TextCursorModel::moveOfKey(event)) {
        cursor.move(move->first, move->second, rows);
        return;
    }
    // Starts as the selection, which is what Return replaces; a deletion key puts its own range
    // here instead.
    std::pair<qsizetype, qsizetype> range{cursor.selectionStart(), cursor.selectionEnd()};
    QString inserted;
    if (const auto deletion = TextCursorModel::deletionOfKey(event))
        range = cursor.deletion(*deletion);
    else if (key == Qt::Key_Return)
        inserted = cursor.lineBreak(u"\n"_s);
    else
        QFAIL("a key that neither moves, deletes nor breaks the line");
    // An empty range with nothing inserted leaves the text alone, as for Delete at the end.
    text.replace(range.first, range.second - range.first, inserted);
    // The caret lands after the inserted text with no selection left. For " a^bc|d" and Return,
    // range 2 to 4 gives way to a line feed and a space, so the caret goes to 2 + 2 = 4.
    cursor.moveTo(range.first + inserted.size(), false);
}

} // namespace

class TextCursorModelTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data();
    void keys();
    void wordUnderADoubleClick_data();
    void wordUnderADoubleClick();
};

void TextCursorModelTest::keys_data()
{
    QTest::addColumn<QString>("before");  // '|' the caret, '^' the anchor
    QTest::addColumn<QList<int>>("keys"); // key | modifiers
    QTest::addColumn<QString>("after");
    const int shift = int(Qt::ShiftModifier);
    const int control = int(Qt::ControlModifier);
    // Typed as int so that QList{right} is a QList<int>, the type of the column; a bare Qt::Key
    // would make a list of another type. The int(...) casts further down serve the same end.
    const int right = Qt::Key_Right;
    const int left = Qt::Key_Left;
    const int up = Qt::Key_Up;
    const int down = Qt::Key_Down;
    const int backspace = Qt::Key_Backspace;
    const int del = Qt::Key_Delete;

    // What shows as one character moves as one.
    QTest::newRow("right over a surrogate pair")
        << u"a|\U0001F600b"_s << QList{right} << u"a\U0001F600|b"_s;
    QTest::newRow("left over a surrogate pair")
        << u"a\U0001F600|b"_s << QList{left} << u"a|\U0001F600b"_s;
    QTest::newRow("shift+right selects the whole pair")
        << u"|\U0001F600"_s << QList{right | shift} << u"^\U0001F600|"_s;
    QTest::newRow("right over a letter and its accent")
        << u"|e\u0301x"_s << QList{right} << u"e\u0301|x"_s;
    QTest::newRow("left over a letter and two accents")
        << u"e\u0301\u0323|x"_s << QList{left} << u"|e\u0301\u0323x"_s;
    QTest::newRow("right over an emoji and its skin tone")
        << u"|\U0001F44D\U0001F3FD!"_s << QList{right} << u"\U0001F44D\U0001F3FD|!"_s;
    QTest::newRow("right over a CR LF") << u"a|\r\nb"_s << QList{right} << u"a\r\n|b"_s;
    QTest::newRow("left over a CR LF") << u"a\r\n|b"_s << QList{left} << u"a|\r\nb"_s;
    QTest::newRow("right at the end stays") << u"ab|"_s << QList{right} << u"ab|"_s;
    QTest::newRow("left at the start stays") << u"|ab"_s << QList{left} << u"|ab"_s;

    // Backspace takes one code point, so that an accent goes alone; Delete what shows
    // as one character.
    QTest::newRow("backspace takes the accent alone")
        << u"e\u0301|"_s << QList{backspace} << u"e|"_s;
    QTest::newRow("backspace takes a whole pair")
        << u"a\U0001F600|"_s << QList{backspace} << u"a|"_s;
    // An exception to taking one code point: both halves of the line ending go together.
    QTest::newRow("backspace takes a CR LF") << u"a\r\n|b"_s << QList{backspace} << u"a|b"_s;
    QTest::newRow("delete takes the letter and its accent")
        << u"|e\u0301x"_s << QList{del} << u"|x"_s;
    QTest::newRow("delete takes a whole pair") << u"|\U0001F600x"_s << QList{del} << u"|x"_s;
    QTest::newRow("backspace takes the selection") << u"a^bc|d"_s << QList{backspace} << u"a|d"_s;
    QTest::newRow("delete at the end does nothing") << u"ab|"_s << QList{del} << u"ab|"_s;
    QTest::newRow("backspace at the start does nothing")
        << u"|ab"_s << QList{backspace} << u"|ab"_s;

    // The keys run in sequence on one cursor, so each has to leave it at 0, and the closing
    // shift+right must not start a selection.
    QTest::newRow("empty text: no key moves or deletes") << u"|"_s
                                                         << QList{right,
                                                                  left,
                                                                  up,
                                                                  down,
                                                                  int(Qt::Key_End),
                                                                  int(Qt::Key_Home),
                                                                  Qt::Key_End | control,
                                                                  int(Qt::Key_PageDown),
                                                                  backspace,
                                                                  del,
                                                                  right | shift}
                                                         << u"|"_s;

    // Words, their letters' accents and letters outside the first plane included.
    QTest::newRow("ctrl+right to a word's end")
        << u"|foo_bar baz"_s << QList{right | control} << u"foo_bar| baz"_s;
    QTest::newRow("ctrl+right keeps a word's accents")
        << u"|cafe\u0301 x"_s << QList{right | control} << u"cafe\u0301| x"_s;
    QTest::newRow("ctrl+right over a letter outside the first plane")
        << u"a |\U0001D465y z"_s << QList{right | control} << u"a \U0001D465y| z"_s;
    QTest::newRow("ctrl+left to a word's start")
        << u"a \U0001D465y|"_s << QList{left | control} << u"a |\U0001D465y"_s;
    QTest::newRow("ctrl+backspace takes the word")
        << u"one cafe\u0301|"_s << QList{backspace | control} << u"one |"_s;
    // The space after the word stays, as the space before it does for ctrl+backspace.
    QTest::newRow("ctrl+delete takes the word")
        << u"|one two"_s << QList{del | control} << u"| two"_s;

    // The selection.
    QTest::newRow("left collapses a selection to its start")
        << u"a|bcd"_s << QList{right | shift, right | shift, left} << u"a|bcd"_s;
    QTest::newRow("right collapses a selection to its end")
        << u"ab|cd"_s << QList{left | shift, right} << u"ab|cd"_s;
    QTest::newRow("shift+ctrl+end selects to the end")
        << u"a\nb|c\nd"_s << QList{Qt::Key_End | control | shift} << u"a\nb^c\nd|"_s;
    QTest::newRow("ctrl+home") << u"a\nb^c|\nd"_s << QList{Qt::Key_Home | control}
                               << u"|a\nbc\nd"_s;

    // Lines, the last without a line feed.
    QTest::newRow("ctrl+end on a last line without a line feed")
        << u"a\n|bc"_s << QList{Qt::Key_End | control} << u"a\nbc|"_s;
    QTest::newRow("down onto a shorter last line") << u"a|bc\nd"_s << QList{down} << u"abc\nd|"_s;
    // The caret starts at column 3, is held to column 1 on "x", and returns to column 3 on the
    // last line.
    QTest::newRow("down keeps its x through a shorter line")
        << u"abc|d\nx\nabcd"_s << QList{down, down} << u"abcd\nx\nabc|d"_s;
    // The left step moves to column 0 of "x", and the next down starts from there, not from column
    // 3.
    QTest::newRow("a move by character forgets the x")
        << u"abc|d\nx\nabcd"_s << QList{down, left, down} << u"abcd\nx\n|abcd"_s;
    QTest::newRow("up on the first line goes to the start") << u"ab|c"_s << QList{up} << u"|abc"_s;
    QTest::newRow("down on the last line goes to the end")
        << u"ab\nc|d"_s << QList{down} << u"ab\ncd|"_s;
    QTest::newRow("down over a CR LF") << u"a|b\r\ncd"_s << QList{down} << u"ab\r\nc|d"_s;
    // Offset 2 is the line's end; the CR belongs to the line ending, not to the line.
    QTest::newRow("end stops before a CR LF")
        << u"|ab\r\ncd"_s << QList{int(Qt::Key_End)} << u"ab|\r\ncd"_s;

    // Rows of a wrapped line ("word |wore |worn").
    QTest::newRow("down goes row by row through a wrapped line")
        << u"top\nwo|rd wore worn\nend"_s << QList{down} << u"top\nword wo|re worn\nend"_s;
    QTest::newRow("down past a wrapped line's last row")
        << u"top\nwo|rd wore worn\nend"_s << QList{down, down, down}
        << u"top\nword wore worn\nen|d"_s;
    QTest::newRow("up onto a wrapped line's last row")
        << u"top\nword wore worn\nen|d"_s << QList{up} << u"top\nword wore wo|rn\nend"_s;
    // Stops at offset 4 of the line, before the space, because offset 5 is already the start of
    // the next row.
    QTest::newRow("end keeps to the row, before the space it broke at")
        << u"top\nwo|rd wore worn"_s << QList{int(Qt::Key_End)} << u"top\nword| wore worn"_s;
    QTest::newRow("home keeps to the row")
        << u"top\nword wo|re worn"_s << QList{int(Qt::Key_Home)} << u"top\nword |wore worn"_s;
    QTest::newRow("end on a wrapped line's last row goes to the line's end")
        << u"word wore w|orn\nx"_s << QList{int(Qt::Key_End)} << u"word wore worn|\nx"_s;
    QTest::newRow("shift+down selects a row")
        << u"top\n|word wore worn"_s << QList{down | shift} << u"top\n^word |wore worn"_s;
    QTest::newRow("page down goes a page of rows")
        << u"top\nwo|rd wore worn"_s << QList{int(Qt::Key_PageDown)} << u"top\nword wore wo|rn"_s;
    // Two rows up from "end" cross into the wrapped line: first its last row, then "wore", at the
    // same column.
    QTest::newRow("page up goes a page of rows")
        << u"top\nword wore worn\nen|d"_s << QList{int(Qt::Key_PageUp)}
        << u"top\nword wo|re worn\nend"_s;

    // Return carries the line's indentation, wherever the caret is on it.
    QTest::newRow("return keeps the indentation")
        << u"  \tab|c"_s << QList{int(Qt::Key_Return)} << u"  \tab\n  \t|c"_s;
    QTest::newRow("return replaces the selection")
        << u" a^bc|d"_s << QList{int(Qt::Key_Return)} << u" a\n |d"_s;
}

// Runs once per row of keys_data(). One cursor serves all keys of a row, so what it remembers
// between moves, such as the x, is under test too.
void TextCursorModelTest::keys()
{
    QFETCH(QString, before);
    QFETCH(QList<int>, keys);
    QFETCH(QString, after);
    const Marked start = Marked::of(before);
    IndexedText text;
    text.assign(start.text, TextLineIndex::of(start.text).starts);
    TextCursorModel cursor(text);
    cursor.select(start.anchor, start.position);
    // Confirms that parsing and select() reproduce the starting marks before a key is pressed.
    QCOMPARE(marked(text.text(), cursor.anchor(), cursor.position()), before);
    WrappedLines rows(text);
    for (const int key : keys)
        press(key, text, cursor, rows);
    QCOMPARE(marked(text.text(), cursor.anchor(), cursor.position()), after);
    // The line starts kept up through each replace() have to equal those computed from the final
    // text from scratch.
    QCOMPARE(text.lineStarts(), TextLineIndex::of(text.text()).starts);
}

void TextCursorModelTest::wordUnderADoubleClick_data()
{
    QTest::addColumn<QString>("text"); // '|' where the click lands
    QTest::addColumn<QString>("word"); // '^' and '|' around the word
    QTest::newRow("inside a word") << u"one t|wo three"_s << u"one ^two| three"_s;
    QTest::newRow("a word's accents") << u"x ca|fe\u0301 y"_s << u"x ^cafe\u0301| y"_s;
    QTest::newRow("a letter outside the first plane")
        << u"a \U0001D465|y b"_s << u"a ^\U0001D465y| b"_s;
    // With no word at the click the range is empty, 2 to 2, so a single '|' is expected.
    QTest::newRow("between spaces") << u"a | b"_s << u"a | b"_s;
    QTest::newRow("empty text") << u"|"_s << u"|"_s;
}

void TextCursorModelTest::wordUnderADoubleClick()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    const Marked click = Marked::of(text);
    IndexedText indexed;
    indexed.assign(click.text, TextLineIndex::of(click.text).starts);
    TextCursorModel cursor(indexed);
    const auto [start, end] = cursor.wordAt(click.position);
    QCOMPARE(marked(click.text, start, end), word);
}

} // namespace Vorel

// Font metrics and text layout need a GUI application object, which the guiless main does not
// create.
QTEST_MAIN(Vorel::TextCursorModelTest)
#include "TextCursorModelTest.moc"
