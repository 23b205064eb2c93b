/*
 * Wraps one QAudioSink as a sound output: the transport calls go straight to the sink, which pulls
 * its data from the device given to start. The sink's state changes are watched to tell the owner,
 * through one handler, when a run ends by failure.
 */
#include "mediaplayers/SoundDeviceOutput.h"

#include <QAudioSink>

namespace Vorel {

SoundDeviceOutput::SoundDeviceOutput(const QAudioDevice &device,
                                     const QAudioFormat &format,
                                     qsizetype bufferBytes)
    : m_sink(std::make_unique<QAudioSink>(device, format))
{
    m_sink->setBufferSize(bufferBytes);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // An ordinary stop ends in the same state, so the error decides whether the owner is told.
        if (state == QAudio::StoppedState && hasFailed() && m_failed)
            m_failed();
    });
}

SoundDeviceOutput::~SoundDeviceOutput()
{
    // The sink's last state change must not reach an owner that is going.
    m_failed = nullptr;
    // The sink is a member and is destroyed after this body, when it may still change state.
    m_sink->disconnect(this);
}

QAudioFormat SoundDeviceOutput::formatAt(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(2);
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

void SoundDeviceOutput::start(QIODevice *source) { m_sink->start(source); }

void SoundDeviceOutput::suspend() { m_sink->suspend(); }

void SoundDeviceOutput::resume() { m_sink->resume(); }

void SoundDeviceOutput::stop() { m_sink->stop(); }

void SoundDeviceOutput::reset() { m_sink->reset(); }

void SoundDeviceOutput::setVolume(float volume) { m_sink->setVolume(volume); }

qint64 SoundDeviceOutput::processedUSecs() const { return m_sink->processedUSecs(); }

bool SoundDeviceOutput::hasFailed() const
{
    // An underrun does not count as a failure: the sink can go on once data arrives.
    return m_sink->error() == QAudio::OpenError || m_sink->error() == QAudio::FatalError;
}

void SoundDeviceOutput::setFailureHandler(std::function<void()> failed)
{
    // Replaces the handler set before; an empty function turns the notice off.
    m_failed = std::move(failed);
}

} // namespace Vorel
