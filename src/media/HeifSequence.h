#pragma once

#include "platform/UniqueFd.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <memory>
#include <optional>

namespace Vorel {

// The image sequence track of a HEIF file (a burst, a short animation), which libheif
// does not read here: ffmpeg's container reader and decoders read it. The files come
// from anywhere: they are read through the descriptor given (a regular file opened by
// `openForReading`), by the MP4 reader alone, with no other file or protocol opened; a
// track of more than `maximumSequenceFrames` frames or with frames over
// `maximumFramePixels` is refused before anything of that size is decoded. Blocking:
// never on the main thread. ffmpeg is opened on first use.

inline constexpr qint64 maximumSequenceFrames = 100'000;

struct HeifSequenceTrack
{
    // Seconds each frame is shown, from the track's sample times, in decoding order.
    QList<double> delays;
    QSize size; // as the track's sample description states it
};

// Whether the open file `fd` (not taken over) says in its first box that it is a HEIF
// image sequence and holds a movie box: its first boxes only, without ffmpeg.
bool mayHoldHeifSequence(int fd);

// The sequence track of the open file `fd` (not taken over): the frames' times and the
// frame size, read from the track's tables, no frame decoded. None when the file is no
// HEIF sequence, holds no track that can be decoded here, or is over the limits above.
std::optional<HeifSequenceTrack> readHeifSequence(int fd);

// Decodes the frames of a sequence track one after the other.
class HeifSequenceDecoder final
{
public:
    // None when `fd` holds no sequence track that can be decoded here.
    static std::unique_ptr<HeifSequenceDecoder> open(UniqueFd fd);
    ~HeifSequenceDecoder();
    HeifSequenceDecoder(const HeifSequenceDecoder &) = delete;
    HeifSequenceDecoder &operator=(const HeifSequenceDecoder &) = delete;

    // The next frame in display order; a null image after the last or when the track
    // cannot be decoded further.
    QImage nextFrame();

private:
    struct State;
    explicit HeifSequenceDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace Vorel
