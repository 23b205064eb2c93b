#pragma once

#include "viewer/IndexedText.h"

#include <QString>
#include <optional>
#include <vector>

namespace Vorel {

class TextCursorModel;

// One change to a text: `removed` was at `from` and `inserted` took its place, with the
// selection as it was before.
struct TextEdit
{
    qsizetype from = 0;
    QString removed;
    QString inserted;
    qsizetype anchorBefore = 0;
    qsizetype positionBefore = 0;
    // Made by typing: such edits in a row undo as one.
    bool typed = false;
};

// The edits made to a text, to undo and redo, with the point where it was last saved.
// Typing runs on as one step, as in the small texts' view: characters typed one after
// another, with no line break, nothing selected over and no save between them.
class TextUndoStack final
{
public:
    void clear();
    // Records `edit`, already made; what was undone can be redone no more.
    void record(TextEdit edit);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    // Reverses the last edit in `text` and selects as before it; none when there is
    // nothing to undo.
    std::optional<TextChange> undo(IndexedText &text, TextCursorModel &cursor);
    // Makes the last undone edit again, the caret after what it inserted.
    std::optional<TextChange> redo(IndexedText &text, TextCursorModel &cursor);

    // Whether the text is as it was when last marked: undoing back to that point counts
    // as unedited.
    bool isAtCleanPoint() const { return m_cleanDepth == qsizetype(m_undo.size()); }
    void markClean() { m_cleanDepth = qsizetype(m_undo.size()); }

private:
    std::vector<TextEdit> m_undo;
    std::vector<TextEdit> m_redo;
    // How many steps deep the clean text is; -1 when it was undone past and then edited
    // over, so that no undo or redo brings it back.
    qsizetype m_cleanDepth = 0;
};

} // namespace Vorel
