#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

namespace Vorel {

// The one reader of HEIF, HEIC and AVIF files, for the viewer, the thumbnails and the
// image actions. The files come from anywhere: each is read through the descriptor it
// is given (a regular file opened by `openForReading`), and an image is decoded only
// when its width × height is at most `maximumHeifPixels`, checked before the decoder
// allocates (libheif's own limit is per side: 32,768 × 32,768 is a billion pixels).
// libheif is opened on first use, not at start-up: loading it initialises its HEVC
// decoder's tables. Blocking; safe from several threads at once.

// The limit is the one the other image readers keep (Qt's allocation limit of 256 MB,
// at four bytes a pixel): 64 megapixels, past the largest phone photos. A grid of one
// small tile may describe any size up to it in a few hundred bytes, and libheif fills
// all of it: 482 bytes stating 100 megapixels took 700 MB and seconds to decode.
inline constexpr qint64 maximumHeifPixels = 256LL * 1024 * 1024 / 4;

struct HeifImageInfo
{
    QSize size; // as stored, before rotation and mirroring
    bool isPrimary = false;
};

// The file's top-level images in file order; none when it is no HEIF file or libheif
// is missing.
std::optional<QList<HeifImageInfo>> heifTopLevelImages(int fd);

// The frames of a HEIF file as an animation: its top-level images in file order, so a
// file of one image is a still of one frame. None when it is no HEIF file, holds no
// image, or libheif is missing. Image sequence tracks are not read by this libheif: a
// sequence file shows its cover image.
std::optional<QList<HeifImageInfo>> heifFrames(int fd);

// The EXIF data of the primary image (its "Exif" item), from the TIFF header on; none
// when it has none, or one larger than `maximumSize`, or libheif is missing.
std::optional<QByteArray> heifExifData(int fd, qsizetype maximumSize);

// The top-level image `index` (none: the primary image) decoded as shown, its
// rotation and mirroring applied, in RGBA; none with `error` set (when given) when it
// cannot be read or decoded, or is larger than `maximumHeifPixels`.
// Whether libheif could be opened (opening it on the first call). Any thread.
bool hasHeifLibrary();

// What a reader of HEIF images shows where libheif is missing: the package to install.
QString missingHeifLibraryMessage();

std::optional<QImage>
decodeHeifImage(int fd, std::optional<int> index = std::nullopt, QString *error = nullptr);

} // namespace Vorel
