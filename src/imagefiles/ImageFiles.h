#pragma once

#include "platform/Error.h"
#include "platform/FileReplace.h"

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

// The picture as shown, from `bytes` already read from the file at `path` (which names
// it in errors and, with the bytes, tells its type).
Result<QImage> decodeImageFileBytes(const QByteArray &bytes, const QByteArray &path);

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

// An image turned in memory, not yet written: its new bytes, and the file they were
// made from as it was read (which file, its bytes), so that the write goes only there.
struct TurnedImage
{
    LoadedFile source;
    QByteArray bytes;
};

// Files larger than this are not turned: the whole file is held in memory.
inline constexpr qint64 maximumTurnedImageBytes = 256LL * 1024 * 1024;

// Reads the image at `path` once and turns it a quarter to the right (`clockwise`) or
// to the left, as it is shown, whatever its EXIF orientation. JPEGs turn without loss
// where their size allows, else by their orientation tag.
Result<TurnedImage> turnImageFile(const QByteArray &path, bool clockwise);

// Writes `turned` over the file it was read from, only while `path` still leads to
// that file with that content (a link or folder swapped in meanwhile, or a change,
// fails naming the item and writes nothing). The new file replaces the old one whole
// (for a link, its target, in the target's folder); a hard-linked file is rewritten in
// place instead, from a finished copy beside it.
Result<RotationMode> writeTurnedImage(const QByteArray &path, const TurnedImage &turned);

// Both of the above.
Result<RotationMode> rotateImageFile(const QByteArray &path, bool clockwise);

// Whether turning the image keeps its picture exactly: a JPEG (turned by blocks or by
// its tag), a HEIF file whose rotation property can be changed, a lossless format
// (PNG, TIFF, a lossless WebP…). False when the picture would be decoded and encoded
// again with loss (a lossy WebP, a HEIF file of a shape not edited), or when the file
// cannot be read. Reads the file.
bool turnsWithoutLoss(const QByteArray &path);

} // namespace Vorel
