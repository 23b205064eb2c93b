#pragma once

#include "model/FileItem.h"

#include <QString>
#include <functional>

class QWidget;

namespace Vorel {

// Asks the user for a new name for `item` in a prompt on `window`; `onRename` runs
// with the typed name once confirmed, never after a cancel. The window layer
// supplies it to the views that rename through a prompt instead of in place.
using RenamePrompter = std::function<void(
    const FileItem &item, QWidget *window, std::function<void(const QString &)> onRename)>;

} // namespace Vorel
