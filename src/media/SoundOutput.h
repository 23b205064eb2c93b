#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>

class QIODevice;

namespace Vorel {

// A sound device to play on, and the rate it takes stereo 32-bit float audio at.
struct SoundDevice
{
    QByteArray id; // empty: the system's default device
    int sampleRate = 0;
};

// One run of a sound device in pull mode, made by the sound devices of the "mediaplayers"
// plugin. Made, driven and deleted on the main thread; its source is read on the
// device's own thread.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;

    // Starts pulling from `source`, which must outlive the run; hasFailed() tells at once
    // whether the device refused to open.
    virtual void start(QIODevice *source) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Stops pulling and drops what the device still holds.
    virtual void stop() = 0;
    virtual void reset() = 0;
    virtual void setVolume(float volume) = 0;
    // Microseconds of audio the device has played since start().
    virtual qint64 processedUSecs() const = 0;
    // The device could not open, or stopped with an error.
    virtual bool hasFailed() const = 0;
    // Called on the main thread when the device stops with an error; none: not told.
    virtual void setFailureHandler(std::function<void()> failed) = 0;
};

} // namespace Vorel
