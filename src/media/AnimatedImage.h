#pragma once

#include "platform/Error.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QUrl>
#include <memory>
#include <optional>

class QFile;
class QImageReader;

namespace Vorel {

struct ImageContainer;
class HeifSequenceDecoder;

// The frames, delays and pixel size of one image file, read once and never changed,
// so it may be shared between threads. Opening reads the container only and decodes
// no pixels; frames are decoded through a FrameDecoder, one per caller.
class AnimatedImage final
{
public:
    // None when the file cannot be opened or read as an image, or holds no frame.
    static std::shared_ptr<const AnimatedImage> open(const QUrl &url);

    QUrl url() const { return m_url; }
    qint64 frameCount() const { return m_frameCount; }
    const QList<double> &delays() const { return m_delays; }
    // Width and height of frame 0; 0 for a dimension the file does not state.
    QSizeF pixelSize() const { return m_pixelSize; }

    // Seconds from the start to frame `index`: the delays of all frames before it.
    double timeOffset(qint64 index) const;

    ~AnimatedImage();

private:
    friend class FrameDecoder;
    AnimatedImage() = default;

    QUrl m_url;
    qint64 m_frameCount = 0;
    QList<double> m_delays;
    QSizeF m_pixelSize;
    std::shared_ptr<const ImageContainer> m_container; // none for other formats
    bool m_isHeif = false;         // frames are the file's top-level images
    bool m_isHeifSequence = false; // frames are those of the file's sequence track
};

// Decodes the frames of one AnimatedImage for one caller (player, strip, export).
// The readers underneath decode in order only, so asking for an earlier frame than
// the last starts again from frame 0. Not to be shared between threads.
class FrameDecoder final
{
public:
    explicit FrameDecoder(std::shared_ptr<const AnimatedImage> image);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;

    // The whole picture at frame `index`, composited over the frames before it; a
    // null image for an index outside 0 ..< frameCount or when decoding fails.
    QImage frameImage(qint64 index);

private:
    bool restart();
    QImage decodeNextPngFrame();

    std::shared_ptr<const AnimatedImage> m_image;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QImageReader> m_reader;
    std::unique_ptr<HeifSequenceDecoder> m_sequence;
    qint64 m_next = 0; // the frame the next read gives
    QImage m_last;
    // Animated PNG composition: the canvas, and what the last frame asks to be
    // done to its area before the next frame is drawn.
    QImage m_canvas;
    QImage m_saved;
    QRect m_lastRect;
    quint8 m_lastDispose = 0;
};

// Seconds a frame is shown, from the delay its file stores: none or below 0.02 s
// gives 0.1 s, as browsers play such frames; 0.02 s itself stays.
double frameDelay(std::optional<double> stored);

// Writes `image` as a PNG file at `url` through a temporary file in the same folder
// renamed over the target, so a failed write never leaves half a file.
Result<void> writePNG(const QImage &image, const QUrl &url);

// Whether an image file has two frames or more, reading as little as that takes:
// a PNG up to its first image data, a WebP or GIF up to its second frame, a HEIF file
// its sequence track's tables or its list of top-level images. The one test of
// "animation or still" for every view: it answers as AnimatedImage::open's frame count
// does.
bool hasSeveralFrames(const QUrl &url);

} // namespace Vorel
