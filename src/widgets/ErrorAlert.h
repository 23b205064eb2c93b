#pragma once

#include "platform/Error.h"

class QWidget;

namespace Vorel {

// The one way a command shows a failure: a sheet on `window` (window-modal, not
// waited for), or an application-modal alert when the window is gone.
void showErrorAlert(const Error &error, QWidget *window);

} // namespace Vorel
