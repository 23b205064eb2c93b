#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace Vorel {

// Decodes one file's first audio stream into interleaved stereo float frames at a
// chosen output rate, through a tempo filter that changes speed without changing pitch.
// Not thread-safe: the playback engine owns it on its decode thread.
class AudioDecoder final
{
public:
    static constexpr int channels = 2;

    // Null with `error` set when the file, its audio stream or its codec cannot be opened.
    static std::unique_ptr<AudioDecoder>
    open(const QByteArray &pathBytes, int outputRate, QString *error = nullptr);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    int outputRate() const;
    double duration() const; // seconds of the file at normal speed; 0 when unknown
    double rate() const;

    // Fills up to `maxFrames` frames; returns the count written, 0 at the end of the file.
    int read(float *frames, int maxFrames);
    // Drops buffered audio and continues from `seconds` (clamped into the file) at the
    // new rate; the tempo filter is rebuilt so no audio of the old rate remains.
    bool seek(double seconds);
    void setRate(double rate);
    // The file time of the next frame read() returns, from the decoder's timestamps
    // before the tempo filter; exact at a seek, approximate while playing.
    double decodedPosition() const;

private:
    struct State;
    explicit AudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace Vorel
