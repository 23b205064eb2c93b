#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <optional>

namespace Vorel {

// What a PNG file's header says of its image, read without decoding anything.
struct PngHeader
{
    QSize size;
    bool isInterlaced = false;
};

// The header of the PNG file held in `bytes`; none where they do not start as one.
std::optional<PngHeader> readPngHeader(QByteArrayView bytes);

// The image of the PNG file held in `bytes`, made `size` by area averaging in
// premultiplied alpha, as a smooth downscale of the whole image gives, in
// Format_ARGB32_Premultiplied. Rows are decoded one at a time and each is added into
// the result as it comes: beside the result, only a row of the image and a row of sums
// are ever held, where a decoded image of a large icon is megabytes.
//
// Each side of `size` must be at least 1 and at most the image's. A null image where
// the file is broken or truncated, interlaced (its rows come in seven passes over the
// whole image), or wider or taller than `maximumSide`. The file is read as hostile:
// text, profile and unknown chunks are passed over unread, and what libpng allocates
// for any other chunk is bounded.
QImage decodeShrunkPng(QByteArrayView bytes, QSize size, int maximumSide);

} // namespace Vorel
