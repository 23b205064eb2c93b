#pragma once

#include "media/SoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <memory>

class QAudioSink;

namespace Vorel {

// A run of one of the system's sound devices through Qt's sound output.
class SoundDeviceOutput final : public QObject, public SoundOutput
{
    Q_OBJECT
public:
    SoundDeviceOutput(const QAudioDevice &device,
                      const QAudioFormat &format,
                      qsizetype bufferBytes);
    ~SoundDeviceOutput() override;

    void start(QIODevice *source) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    void reset() override;
    void setVolume(float volume) override;
    qint64 processedUSecs() const override;
    bool hasFailed() const override;
    void setFailureHandler(std::function<void()> failed) override;

    // The stereo float format at `sampleRate`.
    static QAudioFormat formatAt(int sampleRate);

private:
    std::unique_ptr<QAudioSink> m_sink;
    std::function<void()> m_failed;
};

} // namespace Vorel
