#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Vorel {

// Reading, turning and re-encoding image files in process. Paths are exact bytes;
// every function blocks on the disk and must not run on the main thread.

// The file's MIME type, judged by name and content; "" when it cannot be opened.
QString imageFileMimeType(const QByteArray &path);

// Whether the file is an image, by its MIME type.
bool isImageFile(const QByteArray &path);

// Whether the image holds several pictures: frames of an animation, pages of a
// TIFF, an animated PNG's frames, several top-level HEIF images.
bool hasSeveralImages(const QByteArray &path);

// The picture as shown: its orientation applied. Reads HEIF through libheif.
Result<QImage> readImageFile(const QByteArray &path);

// The encoded bytes of `image` as `mimeType` ("image/jpeg", "image/png",
// "image/heif", or any type Qt can write). A JPEG gets a white ground under
// transparent pixels, which it cannot hold.
Result<QByteArray> encodeImage(const QImage &image, const QString &mimeType);

// Whether the image was turned where it lies, so that all its hard links see it.
enum class RotationMode
{
    Replaced,
    InPlace,
};

// Turns the image at `path` a quarter to the right (`clockwise`) or to the left, as
// it is shown, whatever its EXIF orientation. JPEGs turn without loss where their
// size allows, else they are re-encoded keeping their metadata segments. The new
// file replaces the old one whole (for a link, its target); a hard-linked file is
// rewritten in place instead, from a finished copy beside it.
Result<RotationMode> rotateImageFile(const QByteArray &path, bool clockwise);

} // namespace Vorel
