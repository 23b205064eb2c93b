#pragma once

#include <QUrl>
#include <chrono>
#include <functional>

class QObject;

namespace Vorel {

// Runs `fallBack` when `folder` is not a folder (gone, or replaced by a file), or
// does not answer within `patience` (a dead mount); the caller never waits for the
// answer. Nothing runs once `context` is gone.
void probeFolder(QObject *context,
                 const QUrl &folder,
                 std::function<void()> fallBack,
                 std::chrono::milliseconds patience);

} // namespace Vorel
