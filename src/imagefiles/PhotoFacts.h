#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace Vorel {

// What a photo's EXIF block says about where and how it was taken: the few facts Get
// Info shows. The block comes from anywhere, so the reader trusts none of it: it reads
// at most `maximumExifBytes`, checks every offset and count against the block, follows
// the Exif and GPS sub-directories once each and never a chain, and keeps texts short
// and free of control characters.

inline constexpr qsizetype maximumExifBytes = 64 * 1024;

struct PhotoFacts
{
    QString make;  // plain text, trimmed; empty when absent
    QString model; // the same
    // DateTimeOriginal, else DateTime: the camera's clock, with no time zone.
    std::optional<QDateTime> dateTaken;
    // Degrees, north and east positive.
    std::optional<double> latitude;
    std::optional<double> longitude;
    int orientation = 1; // 1 to 8; 1 when absent or out of range

    // Orientations 5 to 8 turn the picture a quarter: its sides swap when shown.
    bool swapsSides() const { return orientation >= 5 && orientation <= 8; }
    bool isEmpty() const
    {
        return make.isEmpty() && model.isEmpty() && !dateTaken && !latitude && orientation == 1;
    }
};

// Where an EXIF block was found.
enum class PhotoContainer
{
    None,
    Jpeg,
    Png,
    WebP,
    Heif,
};

struct ExifBlock
{
    PhotoContainer container = PhotoContainer::None;
    QByteArray tiff; // from the TIFF header on; at most `maximumExifBytes`
};

// The facts of a TIFF-structured EXIF block (starting at "II*\0" or "MM\0*"); none
// when it is not one. Pure: reads `tiff` only.
std::optional<PhotoFacts> parseExifBlock(const QByteArray &tiff);

// The EXIF block of a JPEG (APP1), PNG (eXIf), WebP (EXIF chunk) or HEIF file (its
// primary image's Exif item, through libheif) open on `fd`, read by offset. The
// container is None when the file is none of these; the block is empty when the file
// has none, or one larger than `maximumExifBytes`. Blocking: never on the main thread.
ExifBlock readExifBlock(int fd);

// The same for a whole file held in memory (the fuzz driver's input), for the three
// containers read without libheif.
ExifBlock exifBlockInBytes(const QByteArray &file);

// "Canon EOS R5" from "Canon" and "Canon EOS R5", "NIKON D750" from "NIKON" and "D750".
QString cameraText(const PhotoFacts &facts);
// "48.8584° N, 2.2945° E"
QString placeText(double latitude, double longitude);

} // namespace Vorel
