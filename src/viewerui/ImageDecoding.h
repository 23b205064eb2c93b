#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QUrl>

namespace Vorel {

// Reads a still image by its exact path bytes, upright as its EXIF orientation says,
// HEIF and AVIF through libheif. One image pixel per logical pixel: the file's stated
// resolution plays no part. A null image when it cannot be read; when that is because
// the file states more pixels than the readers decode, `tooLarge` (when given) is set
// to the size it states; when it is because the reader of its format is not installed,
// `missing` (when given) is set to what to install. Blocking.
QImage readImageFile(const QUrl &url, QSize *tooLarge = nullptr, QString *missing = nullptr);

// A copy that fits `bounds` (device pixels), decoded at that size where the format
// can (JPEG scales while decoding, at a fraction of a full decode), with the full
// image's upright pixel size. A null image where the format cannot, the image is no
// larger than `bounds`, or the file cannot be read. Blocking.
struct ImagePreview
{
    QImage image;
    QSize fullSize;
};
ImagePreview readImagePreview(const QUrl &url, const QSize &bounds);

// A proportional copy of `image` that fits `bounds` (device pixels), for drawing a
// shrunk image without resampling it on every paint. Blocking on a large image.
QImage shrinkImage(const QImage &image, const QSize &bounds);

} // namespace Vorel
