/*
 * Hit-tests two corners of the viewport for the visible block range and hands it to `shown`, once
 * at set-up and then from two signals that share one lambda.
 */
#include "viewerui/EditorViewport.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>

namespace Vorel {

void followVisibleBlocks(QPlainTextEdit *editor,
                         QObject *receiver,
                         std::function<void(int first, int last)> shown)
{
    // Guarded, so a signal that comes once the editor is gone ends before `shown`.
    const QPointer<QPlainTextEdit> watched(editor);
    const auto update = [watched, shown = std::move(shown)] {
        if (!watched)
            return;
        const QRect area = watched->viewport()->rect();
        shown(watched->cursorForPosition(area.topLeft()).blockNumber(),
              watched->cursorForPosition(area.bottomLeft()).blockNumber());
    };
    QObject::connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, receiver, update);
    QObject::connect(editor, &QPlainTextEdit::updateRequest, receiver,
                     [update](const QRect &, int dy) {
                         // `dy` is 0 for a plain repaint, which moves no block.
                         if (dy != 0)
                             update();
                     });
    update();
}

} // namespace Vorel
