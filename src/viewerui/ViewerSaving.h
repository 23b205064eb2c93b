#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QUrl>

namespace Vorel {

// Writes a file through `saveTextFile` on the I/O executor and waits for it. The
// window asks its views to save synchronously; doing the write on a worker keeps
// the window painting while a stalled mount holds it up. User input waits.
Result<void> saveFileFromView(const QUrl &url, const QByteArray &data);

} // namespace Vorel
