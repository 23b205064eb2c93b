#pragma once

#include <QString>

class QTemporaryDir;

namespace Vorel::Test {

// A red 100 × 100 drawing, art/drawing.svg in `dir`, covered by an image that refers to
// `reference` ("%1" standing for `dir`'s path). Beside it: art/blue.png (blue, in the
// drawing's folder), outside.png (blue, one folder up) and art/pipe.png (a FIFO). The
// drawing's path, or empty when a file could not be made.
QString writeSvgReferringTo(const QTemporaryDir &dir, QString reference);

} // namespace Vorel::Test
