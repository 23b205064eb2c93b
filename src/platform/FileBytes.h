#pragma once

#include <QByteArray>
#include <QUrl>
#include <optional>

namespace Vorel {

// The whole of a regular file, read by its exact path bytes; none when it cannot be
// read, is no regular file or is larger than `maximumBytes` (a view would only hold
// the memory). Blocking.
std::optional<QByteArray> readFileBytes(const QUrl &url, qint64 maximumBytes);

} // namespace Vorel
