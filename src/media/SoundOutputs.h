#pragma once

#include "media/SoundOutput.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace Vorel {

// The system's sound devices, reached through the "mediaplayers" plugin so that the
// program maps the sound server's client and codecs only when the first sound plays.
class SoundOutputs
{
public:
    virtual ~SoundOutputs() = default;
    // The default device at its own rate (44,100 Hz when it states none); none, with
    // `error` set, when there is no device or it refuses stereo float audio.
    virtual std::optional<SoundDevice> defaultDevice(QString *error) = 0;
    // A run of `device` holding about `bufferBytes` of audio; main thread.
    virtual std::unique_ptr<SoundOutput> makeOutput(const SoundDevice &device,
                                                    qsizetype bufferBytes) = 0;
};

} // namespace Vorel

#define VorelSoundOutputs_iid "app.vorel.Vorel.SoundOutputs/1"
Q_DECLARE_INTERFACE(Vorel::SoundOutputs, VorelSoundOutputs_iid)
