#pragma once

#include "media/SoundOutput.h"
#include "media/SpectrumAnalyzer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <thread>

namespace Vorel {

class AudioDecoder;

// Plays one audio file for the audio player: a decode thread feeds the pitch-keeping
// tempo filter's output into a ring buffer that the sound output pulls from, and hands
// every 2048-frame block it produces to the spectrum analyser. All operations run on
// the main thread.
//
// A segment is one run of the output from a start position: play() from a stopped
// position schedules one, pause() keeps it, seek() discards it. The position is the
// segment's start plus the output's processed time mapped back through the tempo
// changes made during the segment.
class AudioPlayback final : public QObject
{
    Q_OBJECT
public:
    static constexpr int bandCount = 56;

    // The sound output at its rate (44,100 Hz when it states none); none, with `error`
    // set, when there is no output, it refuses stereo float audio, or the plugin that
    // reaches the sound server could not be loaded. Loads that plugin on first use.
    using Output = SoundDevice;
    static std::optional<Output> defaultOutput(QString *error = nullptr);
    // Plays what `decoder` (opened at the output's rate, on any thread) decodes.
    static std::unique_ptr<AudioPlayback>
    create(const Output &output, std::shared_ptr<AudioDecoder> decoder, QObject *parent = nullptr);
    // Both steps at once; blocks on the file. None, with `error` set, when the file has
    // no audio that decodes or there is no output.
    static std::unique_ptr<AudioPlayback>
    open(const QByteArray &pathBytes, QString *error = nullptr, QObject *parent = nullptr);
    ~AudioPlayback() override;

    double duration() const { return m_duration; }
    int outputRate() const { return m_output.sampleRate; }
    double currentTime() const;
    bool isPlaying() const { return m_isPlaying; }
    bool isScheduled() const { return m_isScheduled; }

    void play();
    void pause();
    void seek(double seconds);
    // Ends playback for good: a completion that arrives later changes nothing and
    // play() does nothing.
    void stop();

    double rate() const { return m_rate; }
    void setRate(double rate);
    float volume() const { return m_volume; }
    void setVolume(float volume);
    bool loops() const { return m_loops; }
    void setLoops(bool loops) { m_loops = loops; }

    SpectrumAnalyzer &analyzer() { return *m_analyzer; }
    // Why the output could not start; empty while it works.
    QString errorText() const { return m_errorText; }

    // Counts discarded segments; a segment's completion carries the value it had when it
    // was scheduled and is ignored once the value moved on.
    int generation() const { return m_generation; }
    // The end of the segment scheduled at generation `generation`: not playing, the
    // position at the end, the levels cleared; with loops the file starts again.
    void segmentFinished(int generation);

    // Seconds the output has played of the current or the last finished segment.
    double outputSeconds() const;
    // Times the output asked for audio that the decoder had not yet made.
    quint64 underruns() const;

Q_SIGNALS:
    // The file played to its end (before a loop starts it again).
    void finished();
    // The output could not start or stopped with an error; errorText() says why.
    void failed();

private:
    struct Shared;
    class RingDevice;

    AudioPlayback(QObject *parent);
    static void decodeLoop(std::shared_ptr<Shared> shared,
                           std::shared_ptr<AudioDecoder> decoder,
                           std::shared_ptr<SpectrumAnalyzer> analyzer);
    void schedule(double from);
    void startOutput();
    void discardOutput();
    void primed(quint64 serial);
    void drained(quint64 serial);
    void waitForOutputEnd(quint64 serial, int generation);
    void outputFailed();
    void requestRestart(double at);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<SpectrumAnalyzer> m_analyzer;
    std::unique_ptr<RingDevice> m_device;
    std::unique_ptr<SoundOutput> m_sink;
    std::thread m_worker; // layers: own thread — the decoder's own loop
    Output m_output;
    double m_duration = 0;
    double m_stoppedTime = 0;
    double m_rate = 1.0;
    double m_lastOutputSeconds = 0;
    float m_volume = 1.0f;
    qint64 m_lastPlayed = -1;
    QElapsedTimer m_outputStall; // since the output's count last moved near the end
    quint64 m_serial = 0;        // the ring's content, moved on by every restart of the decoder
    int m_generation = 0;
    int m_segmentGeneration = 0;
    bool m_isScheduled = false;
    bool m_isPlaying = false;
    bool m_loops = false;
    bool m_isPrimed = false;
    bool m_outputStarted = false;
    bool m_isStopped = false;
    QString m_errorText;
};

} // namespace Vorel
