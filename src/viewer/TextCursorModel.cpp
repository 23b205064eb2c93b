/*
 * Turns key events into caret moves, selections and deletion ranges over an indexed text, without
 * changing the text itself. A key first becomes a TextMove in moveOfKey; move() then works out a
 * target position and hands it to moveTo, which clamps it and brings the anchor along unless the
 * selection is being extended. Deletions take a similar path but end in a range for the caller to
 * remove. Moves by row and page walk the rows of a TextRowLayout and share m_preferredX, which the
 * first of a run records and other moves through move() clear. Positions count UTF-16 code units.
 */
#include "viewer/TextCursorModel.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>

namespace Vorel {

namespace {

// How far a move by character looks for the end of what shows as one character: a
// letter with its accents or an emoji sequence is far shorter, and a line of millions
// of characters then costs no more than a short one.
constexpr qsizetype clusterReach = 64;

bool isWordCharacter(char32_t c)
{
    // A letter's accents belong to its word.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == u'_';
}

// A position out of range, negative ones included, gives false, so callers may pass position - 1
// or position - 2 without checking bounds first.
bool isCrLfAt(const QString &text, qsizetype position)
{
    return position >= 0 && position + 1 < text.size() && text.at(position) == u'\r'
           && text.at(position + 1) == u'\n';
}

bool isPairAt(const QString &text, qsizetype position)
{
    return position >= 0 && position + 1 < text.size() && text.at(position).isHighSurrogate()
           && text.at(position + 1).isLowSurrogate();
}

// The code point at `position`, and how many code units it takes.
std::pair<char32_t, qsizetype> codePointAt(const QString &text, qsizetype position)
{
    // Needs a position below the text's size. A lone surrogate comes back as itself, one unit
    // long, so scans still advance over malformed text.
    if (isPairAt(text, position))
        return {QChar::surrogateToUcs4(text.at(position), text.at(position + 1)), 2};
    return {text.at(position).unicode(), 1};
}

std::pair<char32_t, qsizetype> codePointBefore(const QString &text, qsizetype position)
{
    // Needs a position of at least 1. At 1 the pair test looks at -1 and fails, which leaves the
    // single unit at 0.
    if (isPairAt(text, position - 2))
        return {QChar::surrogateToUcs4(text.at(position - 2), text.at(position - 1)), 2};
    return {text.at(position - 1).unicode(), 1};
}

struct KeyMove
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    TextMove kind;
};

// Searched from the top, the first match winning. A TextMove without a row here cannot come out of
// moveOfKey.
constexpr KeyMove keyMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, TextMove::nextCharacter},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
     TextMove::previousCharacter},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, TextMove::nextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, TextMove::previousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, TextMove::nextRow},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, TextMove::previousRow},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, TextMove::nextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, TextMove::previousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, TextMove::rowStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, TextMove::rowEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     TextMove::documentStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, TextMove::documentEnd},
};

} // namespace

QString TextCursorModel::selectedText() const
{
    return m_text.text().mid(selectionStart(), selectionEnd() - selectionStart());
}

qsizetype TextCursorModel::clamp(qsizetype position) const
{
    const QString &text = m_text.text();
    // Out-of-range input goes to the nearer end first; one step back is then enough. In a text of
    // a, CR, LF, b, position 2 lies inside the break and becomes 1, while 3 stays.
    position = std::clamp<qsizetype>(position, 0, text.size());
    // Never between the two characters of a CR LF or the two halves of a surrogate pair:
    // what is typed there would split them.
    if (isCrLfAt(text, position - 1) || isPairAt(text, position - 1))
        --position;
    return position;
}

bool TextCursorModel::moveTo(qsizetype position, bool extend)
{
    const qsizetype before = m_position;
    const qsizetype anchorBefore = m_anchor;
    m_position = clamp(position);
    // The anchor follows even when the caret stays put, so a plain move to the caret's own
    // position still drops the selection and returns true. m_preferredX is not touched here:
    // callers that place the caret directly have forgetPreferredX for that.
    if (!extend)
        m_anchor = m_position;
    return before != m_position || anchorBefore != m_anchor;
}

bool TextCursorModel::select(qsizetype anchor, qsizetype position)
{
    const qsizetype anchorBefore = m_anchor;
    m_anchor = clamp(anchor);
    // moveTo has to be the left operand: the other way round, || would skip it whenever the anchor
    // had changed.
    return moveTo(position, true) || anchorBefore != m_anchor;
}

std::optional<std::pair<TextMove, bool>> TextCursorModel::moveOfKey(const QKeyEvent &event)
{
    for (const KeyMove &move : keyMoves) {
        const bool extend = event.matches(move.select);
        if (extend || event.matches(move.move))
            return std::pair{move.kind, extend};
    }
    return std::nullopt;
}

bool TextCursorModel::move(TextMove move, bool extend, TextRowLayout &rows)
{
    const qsizetype to = target(move, extend, rows);
    const bool vertical = move == TextMove::nextRow || move == TextMove::previousRow
                          || move == TextMove::nextPage || move == TextMove::previousPage;
    if (!vertical)
        m_preferredX.reset();
    return moveTo(to, extend);
}

qsizetype TextCursorModel::target(TextMove move, bool extend, TextRowLayout &rows)
{
    switch (move) {
    case TextMove::nextCharacter:
        // Without Shift, a selection collapses to its end.
        return !extend && hasSelection() ? selectionEnd() : nextCharacter(m_position);
    case TextMove::previousCharacter:
        return !extend && hasSelection() ? selectionStart() : previousCharacter(m_position);
    case TextMove::nextWord:
        return wordBoundary(m_position, true);
    case TextMove::previousWord:
        return wordBoundary(m_position, false);
    case TextMove::nextRow:
        return rowsAway(1, rows);
    case TextMove::previousRow:
        return rowsAway(-1, rows);
    case TextMove::nextPage:
        return rowsAway(rows.pageRows(), rows);
    case TextMove::previousPage:
        return rowsAway(-rows.pageRows(), rows);
    case TextMove::rowStart:
    case TextMove::rowEnd: {
        // The start and end of the caret's row, as the small texts' view has them.
        const qsizetype line = m_text.lineOf(m_position);
        const QTextLayout &layout = rows.lineLayout(line);
        const qsizetype start = m_text.lineStart(line);
        const int row = rowOfColumn(layout, m_position - start);
        // Without rows there is no QTextLine to ask, so the line's own bounds are used.
        if (layout.lineCount() == 0)
            return move == TextMove::rowStart ? start : m_text.lineEnd(line);
        if (move == TextMove::rowStart)
            return start + layout.lineAt(row).textStart();
        return std::min(start + rowEndColumn(layout, row), m_text.lineEnd(line));
    }
    case TextMove::documentStart:
        return 0;
    case TextMove::documentEnd:
        break;
    }
    return m_text.size();
}

qsizetype TextCursorModel::rowsAway(qsizetype rows, TextRowLayout &layouts)
{
    // By rows on screen: a wrapped line's rows one by one, as in the small texts' view.
    qsizetype line = m_text.lineOf(m_position);
    const QTextLayout *layout = &layouts.lineLayout(line);
    const int column = int(m_position - m_text.lineStart(line));
    int row = rowOfColumn(*layout, column);
    // Recorded only when no earlier row move left a value. Going down from column 40 over a row of
    // 5 characters to a long one brings the caret back to the x of column 40, not of column 5.
    if (!m_preferredX)
        m_preferredX = layout->lineCount() > 0 ? layout->lineAt(row).cursorToX(column) : 0;
    for (; rows > 0; --rows) {
        // The wrapped rows of the current line are used up before the next line is entered at its
        // first row. The layout pointer is replaced with each change of line, since a lineLayout
        // call may drop the previous layout.
        if (row + 1 < layout->lineCount()) {
            ++row;
        } else if (line + 1 < m_text.lineCount()) {
            layout = &layouts.lineLayout(++line);
            row = 0;
        } else {
            // Running out of rows lands on the end of the text but keeps m_preferredX, so a move
            // back up still aims at the old x.
            return m_text.size();
        }
    }
    for (; rows < 0; ++rows) {
        if (row > 0) {
            --row;
        } else if (line > 0) {
            layout = &layouts.lineLayout(--line);
            // Going up enters a line at its last row; the max keeps the index at 0 for a layout
            // without rows.
            row = std::max(0, layout->lineCount() - 1);
        } else {
            return 0;
        }
    }
    if (layout->lineCount() == 0)
        return m_text.lineStart(line);
    return positionOnRow(line, *layout, row, *m_preferredX);
}

std::optional<TextDeletion> TextCursorModel::deletionOfKey(const QKeyEvent &event)
{
    if (event.matches(QKeySequence::DeleteStartOfWord))
        return TextDeletion::previousWord;
    if (event.matches(QKeySequence::DeleteEndOfWord))
        return TextDeletion::nextWord;
    // Shift is not in the mask, so Shift+Backspace deletes like Backspace. Word forms have been
    // matched above, and Backspace with another modifier falls through to the remaining test.
    const bool plain =
        !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (event.key() == Qt::Key_Backspace && plain)
        return TextDeletion::previousCharacter;
    if (event.matches(QKeySequence::Delete))
        return TextDeletion::nextCharacter;
    return std::nullopt;
}

std::pair<qsizetype, qsizetype> TextCursorModel::deletion(TextDeletion deletion) const
{
    if (hasSelection())
        return {selectionStart(), selectionEnd()};
    const QString &text = m_text.text();
    switch (deletion) {
    case TextDeletion::previousCharacter: {
        if (m_position == 0)
            return {0, 0};
        // One code point, so that an accent typed after a letter goes alone, as in the
        // small view; a CR LF goes as one.
        const qsizetype from = isCrLfAt(text, m_position - 2) || isPairAt(text, m_position - 2)
                                   ? m_position - 2
                                   : m_position - 1;
        return {from, m_position};
    }
    case TextDeletion::nextCharacter:
        return {m_position, nextCharacter(m_position)};
    case TextDeletion::previousWord:
    case TextDeletion::nextWord:
        break;
    }
    // The boundary may lie on either side of the caret, so the pair is put in ascending order.
    // With no word left in that direction the range reaches the end or start of the text.
    const qsizetype other = clamp(wordBoundary(m_position, deletion == TextDeletion::nextWord));
    return {std::min(other, m_position), std::max(other, m_position)};
}

QString TextCursorModel::lineBreak(const QString &newLine) const
{
    const QStringView line = m_text.line(m_text.lineOf(m_position));
    qsizetype run = 0;
    // Stops at the line's end, so a line of blanks is copied whole and an empty line adds nothing
    // to newLine.
    while (run < line.size() && (line.at(run) == u' ' || line.at(run) == u'\t'))
        ++run;
    return newLine + line.left(run).toString();
}

qsizetype TextCursorModel::nextCharacter(qsizetype position) const
{
    const QString &text = m_text.text();
    if (position >= text.size())
        return text.size();
    if (isCrLfAt(text, position))
        return position + 2;
    const qsizetype reach = std::min(text.size() - position, clusterReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + position, reach);
    const qsizetype next = finder.toNextBoundary();
    // The finder returns -1 when it has no boundary, and the max then still moves one unit. clamp
    // steps back if the window's end fell between the halves of a surrogate pair.
    return clamp(position + std::max<qsizetype>(1, next));
}

qsizetype TextCursorModel::previousCharacter(qsizetype position) const
{
    const QString &text = m_text.text();
    if (position <= 0)
        return 0;
    if (isCrLfAt(text, position - 2))
        return position - 2;
    // The window ends at the position and reaches back at most clusterReach units. If no boundary
    // is found within it, its start is the result, which clamp moves off the middle of a pair.
    const qsizetype from = std::max<qsizetype>(0, position - clusterReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from,
                               position - from);
    finder.setPosition(position - from);
    const qsizetype previous = finder.toPreviousBoundary();
    return clamp(previous > 0 ? from + previous : from);
}

qsizetype TextCursorModel::wordBoundary(qsizetype position, bool forward) const
{
    const QString &text = m_text.text();
    const qsizetype size = text.size();
    // Skips non-word characters first, then the word itself. In "foo, bar" going forward from 0
    // gives 3 and from 3 gives 8; going back from 8 gives 5 and from 5 gives 0.
    if (forward) {
        while (position < size && !isWordCharacter(codePointAt(text, position).first))
            position += codePointAt(text, position).second;
        while (position < size && isWordCharacter(codePointAt(text, position).first))
            position += codePointAt(text, position).second;
    } else {
        while (position > 0 && !isWordCharacter(codePointBefore(text, position).first))
            position -= codePointBefore(text, position).second;
        while (position > 0 && isWordCharacter(codePointBefore(text, position).first))
            position -= codePointBefore(text, position).second;
    }
    return position;
}

std::pair<qsizetype, qsizetype> TextCursorModel::wordAt(qsizetype position) const
{
    const QString &text = m_text.text();
    qsizetype start = clamp(position);
    qsizetype end = start;
    // Grows both ways from the clamped position, so a caret touching either edge of a word takes
    // it: in "foo bar", position 3 gives 0 to 3.
    while (start > 0 && isWordCharacter(codePointBefore(text, start).first))
        start -= codePointBefore(text, start).second;
    while (end < text.size() && isWordCharacter(codePointAt(text, end).first))
        end += codePointAt(text, end).second;
    return {start, end};
}

int TextCursorModel::rowOfColumn(const QTextLayout &layout, qsizetype column)
{
    const QTextLine row = layout.lineForTextPosition(int(column));
    // A column that no row covers counts as being on the last row, or on row 0 when there are
    // none.
    return row.isValid() ? row.lineNumber() : std::max(0, layout.lineCount() - 1);
}

int TextCursorModel::rowEndColumn(const QTextLayout &layout, int row)
{
    const QTextLine line = layout.lineAt(row);
    const QString shown = layout.text();
    // A column within the line, not within the row. If the first of two rows shows "hello " with
    // its trailing space, end is 6 and becomes 5.
    int end = line.textStart() + line.textLength();
    // A row that wrapped at a space ends before it, as the small view's End key has it.
    if (row + 1 < layout.lineCount() && end > 0 && end <= shown.size()
        && shown.at(end - 1).isSpace())
        --end;
    return end;
}

qsizetype
TextCursorModel::positionOnRow(qsizetype line, const QTextLayout &layout, int row, qreal x) const
{
    const QTextLine textLine = layout.lineAt(row);
    int column = textLine.xToCursor(x);
    // Past the end of a wrapped row the caret stays on that row.
    if (row + 1 < layout.lineCount())
        column = std::min(column, textLine.textStart() + textLine.textLength() - 1);
    return std::min(m_text.lineStart(line) + column, m_text.lineEnd(line));
}

} // namespace Vorel
