#pragma once

#include "viewer/IndexedText.h"

#include <QString>
#include <optional>
#include <utility>

class QKeyEvent;
class QTextLayout;

namespace Vorel {

// Where a key takes the caret.
enum class TextMove
{
    nextCharacter,
    previousCharacter,
    nextWord,
    previousWord,
    nextRow,
    previousRow,
    nextPage,
    previousPage,
    rowStart,
    rowEnd,
    documentStart,
    documentEnd,
};

// What a deleting key takes away when nothing is selected.
enum class TextDeletion
{
    previousCharacter,
    nextCharacter,
    previousWord,
    nextWord,
};

// The rows a text is shown in, as the caret's moves by row and by page ask them of
// whoever lays the text out.
class TextRowLayout
{
public:
    // Line `line` laid out in its rows, one character for each of the line's (its
    // terminator left out). Valid until the next call, which may drop it.
    virtual const QTextLayout &lineLayout(qsizetype line) = 0;
    // How many rows a page moves by.
    virtual qsizetype pageRows() const = 0;

protected:
    ~TextRowLayout() = default; // views are never deleted through this
};

// The caret and the anchor on a text: where each key moves them, what the deleting keys
// take away, and the selection between them. Positions are never inside a CR LF or a
// surrogate pair; a move by character goes over what shows as one character (a letter
// and its accents, an emoji and its modifiers), as in the small texts' view.
class TextCursorModel final
{
public:
    // `text` outlives the model and is edited only by its owner, who places the caret
    // after each edit.
    explicit TextCursorModel(const IndexedText &text)
        : m_text(text)
    {
    }

    qsizetype position() const { return m_position; }
    qsizetype anchor() const { return m_anchor; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_position); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_position); }
    bool hasSelection() const { return m_anchor != m_position; }
    QString selectedText() const;

    // The caret at `position`, and the anchor with it unless `extend`. True when either
    // moved.
    bool moveTo(qsizetype position, bool extend);
    // Selects from `anchor` to `position`. True when either moved.
    bool select(qsizetype anchor, qsizetype position);
    // The nearest position at or before `position` the caret may take.
    qsizetype clamp(qsizetype position) const;

    // The move a key asks for, and whether it extends the selection (Shift).
    static std::optional<std::pair<TextMove, bool>> moveOfKey(const QKeyEvent &event);
    // Moves the caret as `move` asks. Moves by row and page keep the caret's x (the
    // preferred x) through shorter rows; the others forget it. True when the caret or
    // the anchor moved.
    bool move(TextMove move, bool extend, TextRowLayout &rows);
    // The next move by row starts from where the caret is now.
    void forgetPreferredX() { m_preferredX.reset(); }

    // The deletion a key asks for (Backspace, Delete and their word forms).
    static std::optional<TextDeletion> deletionOfKey(const QKeyEvent &event);
    // What `deletion` takes away: the selection when there is one. Empty at either end
    // of the text.
    std::pair<qsizetype, qsizetype> deletion(TextDeletion deletion) const;
    // What Return puts in place of the selection: `newLine` and the caret line's leading
    // run of spaces and tabs, wherever the caret is on it.
    QString lineBreak(const QString &newLine) const;

    // Where the character after `position` ends, and where the one before it starts
    // (what shows as one character).
    qsizetype nextCharacter(qsizetype position) const;
    qsizetype previousCharacter(qsizetype position) const;
    // The end of the next word after `position`, or the start of the one before it.
    qsizetype wordBoundary(qsizetype position, bool forward) const;
    // The word around `position` (empty between two non-word characters).
    std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;

    // The row of a layout that shows `column`.
    static int rowOfColumn(const QTextLayout &layout, qsizetype column);
    // Where moves that end on a row leave the caret: before the space the row broke at,
    // as the small view does.
    static int rowEndColumn(const QTextLayout &layout, int row);
    // The position on row `row` of line `line`'s layout nearest `x`; past the end of a
    // wrapped row, its last character.
    qsizetype positionOnRow(qsizetype line, const QTextLayout &layout, int row, qreal x) const;

private:
    qsizetype target(TextMove move, bool extend, TextRowLayout &rows);
    qsizetype rowsAway(qsizetype rows, TextRowLayout &layouts);

    const IndexedText &m_text;
    qsizetype m_position = 0;
    qsizetype m_anchor = 0;
    // The caret's x kept across up and down moves through shorter rows.
    std::optional<qreal> m_preferredX;
};

} // namespace Vorel
