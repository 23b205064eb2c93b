#pragma once

#include <functional>

class QKeyEvent;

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

} // namespace Vorel
