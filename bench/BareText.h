#pragma once

#include <QUrl>

namespace Vorel::Bench {

// A bare text widget given the file's text, shown and painted once: the floor of the
// text views' first screen, in milliseconds.
double bareTextFirstPaint(const QUrl &url);

} // namespace Vorel::Bench
