#pragma once

#include <functional>

class QKeyEvent;
class QWidget;

namespace Vorel {

class FileContentHost;

// The keys every file view shares, tried before the view's own handling:
// Ctrl+O, Ctrl+Down, Return and Enter open, Ctrl+Up goes to the enclosing folder,
// Tab moves to the other pane, Space toggles the preview panel, Escape hides it.
// Answers true when the key was taken (also when its target is missing, so the
// key is swallowed); false leaves it to the view. Without a host nothing is taken.
bool handleFileViewKey(const QKeyEvent *event,
                       FileContentHost *host,
                       const std::function<void()> &openSelection);

// Whether the key `view` is given now was meant for a widget inside it that has the
// keyboard (a name editor) and came on because that widget let it through.
bool isFromChildEditor(const QWidget &view);

} // namespace Vorel
