#pragma once

#include <QByteArray>
#include <optional>

namespace Vorel {

// An SVG from outside names files for the SVG library to open itself: <image
// xlink:href> with an absolute path, "../", or a FIFO that blocks whoever opens it.
// Before any SVG is parsed (viewer, thumbnails), this gives the document with every
// such reference settled: an <image> naming a raster image below the SVG's own folder
// (`folder`) gets that file's bytes as a data: URL, read here as a regular file of at
// most `maximumEmbeddedImageBytes` (links as the last step refused); every other
// reference but "#…" and raster data: URLs is dropped, and so are the DTD (with its
// entities, already expanded), processing instructions and comments. A gzip-compressed
// SVG is inflated first, to at most `maximumSvgBytes`. None when the document is no
// well-formed XML. Blocking: never on the main thread.
std::optional<QByteArray> confinedSvg(const QByteArray &svg, const QByteArray &folder);

inline constexpr qint64 maximumSvgBytes = 64LL * 1024 * 1024;
inline constexpr qint64 maximumEmbeddedImageBytes = 16LL * 1024 * 1024;

// Whether an image reader's format is SVG, which must go through `confinedSvg` rather
// than be decoded straight from a file.
bool isSvgImageFormat(const QByteArray &format);

} // namespace Vorel
