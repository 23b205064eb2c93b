#pragma once

#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerWindowController.h"

#include <QPointer>

namespace Vorel::Test {

// The text editor a viewer window shows, once its text has loaded; null until then
// or when the window is gone.
inline TextEditorView *loadedTextEditor(const QPointer<ViewerWindowController> &viewer)
{
    QWidget *view = viewer ? viewer->current() : nullptr;
    auto *text = qobject_cast<TextEditorView *>(view);
    if (!text && view)
        text = view->findChild<TextEditorView *>();
    return text && text->isLoaded() ? text : nullptr;
}

} // namespace Vorel::Test
