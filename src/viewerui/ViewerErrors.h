#pragma once

#include "platform/Error.h"

#include <functional>

class QWidget;

namespace Vorel {

// How the viewer's windows and views show a failure. The application installs the
// program's shared alert, which the viewer cannot reach without depending on the
// browser; until then a plain window-modal message.
void setViewerErrorPresenter(std::function<void(const Error &, QWidget *window)> presenter);
void showViewerError(const Error &error, QWidget *window);

} // namespace Vorel
