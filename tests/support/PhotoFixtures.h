#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Vorel::Test {

// One EXIF directory entry: its tag, type and count, and its value's bytes already in
// the block's byte order (see the helpers below).
struct ExifField
{
    quint16 tag = 0;
    quint16 type = 0;
    quint32 count = 0;
    QByteArray value;
};

// EXIF values in one byte order.
class ExifValues
{
public:
    explicit ExifValues(bool bigEndian)
        : m_bigEndian(bigEndian)
    {
    }
    bool isBigEndian() const { return m_bigEndian; }
    QByteArray u16(quint16 value) const;
    QByteArray u32(quint32 value) const;
    ExifField ascii(quint16 tag, const QByteArray &text) const; // NUL added
    ExifField shortValue(quint16 tag, quint16 value) const;
    // Degrees, minutes and seconds as three rationals (seconds in hundredths).
    ExifField
    degrees(quint16 tag, quint32 degrees, quint32 minutes, quint32 hundredthSeconds) const;

private:
    bool m_bigEndian;
};

// A TIFF-structured EXIF block: the header, the first directory (with pointers to the
// Exif and GPS directories when they have fields), those directories, then the values
// too long to stand inside their entries.
QByteArray exifBlock(const ExifValues &values,
                     const QList<ExifField> &main,
                     const QList<ExifField> &exif = {},
                     const QList<ExifField> &gps = {});

// A camera ("Canon", "EOS R5"), a date taken and a place (48°51'30.00" N, 2°17'40.20" E),
// orientation 6.
QByteArray samplePhotoExif(bool bigEndian = true);

// The block inside each container, around a picture of no importance (the JPEG a real
// 64 × 48 one, the others only as far as the reader looks).
QByteArray jpegWithExif(const QByteArray &tiff);
QByteArray pngWithExif(const QByteArray &tiff);
QByteArray webpWithExif(const QByteArray &tiff);

} // namespace Vorel::Test
