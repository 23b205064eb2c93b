/*
 * Moves edits between two stacks to reverse or repeat them in the text. An edit is recorded after
 * it is made, and both directions need the text just as the last step left it. The saved point is
 * kept as a depth in the first stack.
 */
#include "viewer/TextUndoStack.h"

#include "viewer/TextCursorModel.h"

namespace Vorel {

void TextUndoStack::clear()
{
    m_undo.clear();
    m_redo.clear();
    m_cleanDepth = 0;
}

void TextUndoStack::record(TextEdit edit)
{
    edit.typed = edit.typed && edit.removed.isEmpty() && !edit.inserted.contains(u'\n');
    m_redo.clear();
    if (m_cleanDepth > qsizetype(m_undo.size()))
        m_cleanDepth = -1; // the clean text was undone past and can come back no more
    TextEdit *last = m_undo.empty() ? nullptr : &m_undo.back();
    // Typing that starts where the last step ends joins it: "ab" at 4 ends at 6, so a character at
    // 6 is added. A step ending at the clean point stays closed, as growing it would change the
    // text but not the depth.
    if (edit.typed && last && last->typed && last->from + last->inserted.size() == edit.from
        && m_cleanDepth != qsizetype(m_undo.size()))
        last->inserted += edit.inserted;
    else
        m_undo.push_back(std::move(edit));
}

std::optional<TextChange> TextUndoStack::undo(IndexedText &text, TextCursorModel &cursor)
{
    if (m_undo.empty())
        return std::nullopt;
    TextEdit step = std::move(m_undo.back());
    m_undo.pop_back();
    const TextChange change = text.replace(step.from, step.inserted.size(), step.removed);
    cursor.select(step.anchorBefore, step.positionBefore);
    m_redo.push_back(std::move(step));
    return change;
}

std::optional<TextChange> TextUndoStack::redo(IndexedText &text, TextCursorModel &cursor)
{
    if (m_redo.empty())
        return std::nullopt;
    TextEdit step = std::move(m_redo.back());
    m_redo.pop_back();
    const TextChange change = text.replace(step.from, step.removed.size(), step.inserted);
    cursor.moveTo(step.from + step.inserted.size(), false);
    step.typed = false;
    m_undo.push_back(std::move(step));
    return change;
}

} // namespace Vorel
