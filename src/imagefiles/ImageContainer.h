#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QSize>
#include <optional>

namespace Vorel {

// What our own readers of the GIF, PNG and WebP containers find without decoding a
// pixel: the frames, each frame's stored delay and the stated size of frame 0.
struct ImageContainer
{
    enum class Format
    {
        Gif,
        Png,
        WebP,
    };

    // One APNG frame: its control chunk and where its image data lies.
    struct PngFrame
    {
        QSize size;
        QPoint offset;
        quint8 disposeOp = 0;
        quint8 blendOp = 0;
        struct Chunk
        {
            qint64 dataOffset = 0; // past the sequence number of an fdAT chunk
            qint64 length = 0;
        };
        QList<Chunk> data;
    };

    Format format = Format::Gif;
    qint64 frameCount = 0;
    // Seconds as stored, per frame; none where a frame states no delay.
    QList<std::optional<double>> rawDelays;
    QSize pixelSize; // 0 where the file states none
    // Animated PNG only: the chunks before the first image data other than the
    // animation's own (IHDR first), kept whole with length, type and CRC, and the frames.
    QByteArray pngHeaderChunks;
    QList<PngFrame> pngFrames;
};

// The most pixels a canvas or one frame may have; a file stating more is refused
// before anything of that size is allocated (a few hundred bytes can ask for gigabytes).
inline constexpr qint64 maximumFramePixels = 100'000'000;

// Whether `width` × `height` is a size our readers take: positive sides, at most
// `maximumFramePixels`, computed without overflow.
bool isAcceptedFrameSize(qint64 width, qint64 height);

enum class ContainerScan
{
    Whole,
    // Enough to tell one frame from several: a PNG up to its first image data, a
    // WebP up to its second frame, a GIF up to its second frame.
    UntilSecondFrame,
};

// Reads the container of the open file `fd` (not taking it over). None when the file
// is no GIF, PNG or WebP, holds no frame, or states a canvas over
// `maximumFramePixels` (an animated PNG's also past the image readers' allocation
// limit, as it is composited here). Chunks said to run past the end of the file end
// the scan, and frames larger than that or not inside the canvas are left out.
std::optional<ImageContainer> readImageContainer(int fd, ContainerScan scan);

// Whether the file starts like a GIF, PNG or WebP: one our readers alone judge.
bool hasContainerSignature(int fd);

} // namespace Vorel
