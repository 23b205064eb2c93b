/*
 * Finds the first text view in an object tree, depth first, and takes down a preview view that is
 * being replaced.
 */
#include "viewerui/ViewerProtocols.h"

#include "viewerui/TextEditorView.h"

#include <QAbstractScrollArea>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace Vorel {

QWidget *findTextView(QObject *root)
{
    if (root == nullptr)
        return nullptr;
    // A text editor shows its text in one of two views; the other is hidden.
    if (auto *editor = qobject_cast<TextEditorView *>(root))
        return editor->textArea();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(root))
        return plain;
    if (auto *rich = qobject_cast<QTextEdit *>(root))
        return rich;
    for (QObject *child : root->children()) {
        if (QWidget *match = findTextView(child))
            return match;
    }
    return nullptr;
}

void tearDownPreviewView(QWidget *view)
{
    if (view == nullptr)
        return;
    // A view without this interface goes straight on to being hidden and deleted.
    if (auto *stoppable = dynamic_cast<StoppableViewer *>(view))
        stoppable->stopViewer();
    view->hide();
    // Without its parent the old view is no longer met by searches of the window's tree while its
    // deletion is pending.
    view->setParent(nullptr);
    view->deleteLater();
}

} // namespace Vorel
