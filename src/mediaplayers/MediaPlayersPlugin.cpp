/*
 * Makes the two player widgets and links the audio engine to the system's sound devices. For
 * sound, defaultDevice picks the device and a rate it accepts, and makeOutput later turns that
 * pair back into a QAudioDevice and a format. Both build the format with
 * SoundDeviceOutput::formatAt, so what was checked is what gets opened.
 */
#include "mediaplayers/MediaPlayersPlugin.h"

#include "mediaplayers/InlineMediaPlayer.h"
#include "mediaplayers/SoundDeviceOutput.h"
#include "mediaplayers/VideoPlayerView.h"

#include <QMediaDevices>

namespace Vorel {

QWidget *MediaPlayersPlugin::makeVideoPlayer(const QUrl &url, RevealItems reveal, QWidget *parent)
{
    return new VideoPlayerView(url, std::move(reveal), parent);
}

QWidget *MediaPlayersPlugin::makeInlinePlayer(const FileItem &item, QWidget *parent)
{
    return new InlineMediaPlayer(item, parent);
}

std::optional<SoundDevice> MediaPlayersPlugin::defaultDevice(QString *error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        if (error)
            *error = tr("No sound output is available.");
        return std::nullopt;
    }
    // The device's own rate is preferred; one that reports none (zero or less) is tried at 44100
    // Hz.
    const int preferredRate = device.preferredFormat().sampleRate();
    const QAudioFormat format =
        SoundDeviceOutput::formatAt(preferredRate > 0 ? preferredRate : 44100);
    if (!device.isFormatSupported(format)) {
        if (error)
            *error = tr("The sound output does not take stereo audio at %1 Hz.")
                         .arg(format.sampleRate());
        return std::nullopt;
    }
    // Just the id and rate are handed out: the channels and sample type are fixed by formatAt.
    return SoundDevice{device.id(), format.sampleRate()};
}

std::unique_ptr<SoundOutput> MediaPlayersPlugin::makeOutput(const SoundDevice &device,
                                                            qsizetype bufferBytes)
{
    // Nearly always the default device, which needs no search.
    QAudioDevice chosen = QMediaDevices::defaultAudioOutput();
    // The search runs only for another device than the default. An id that no longer matches an
    // output, such as one unplugged since, leaves the default chosen.
    if (!device.id.isEmpty() && chosen.id() != device.id) {
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        for (const QAudioDevice &output : outputs) {
            if (output.id() == device.id) {
                chosen = output;
                break;
            }
        }
    }
    return std::make_unique<SoundDeviceOutput>(
        chosen, SoundDeviceOutput::formatAt(device.sampleRate), bufferBytes);
}

} // namespace Vorel
