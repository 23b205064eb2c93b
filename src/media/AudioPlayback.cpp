#include "media/AudioPlayback.h"

#include "media/AudioDecoder.h"
#include "media/SoundOutputs.h"
#include "platform/IoExecutor.h"
#include "platform/Plugins.h"

#include <QIODevice>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr int blockFrames = SpectrumAnalyzer::size;
constexpr int channels = AudioDecoder::channels;
// Small, because the analyser sees each block as it enters the ring: the ring's length
// is how far the spectrum runs ahead of the sound. Three blocks still ride out a busy
// main thread for well over the output's own buffer.
constexpr size_t ringFrames = 3 * blockFrames;
// What the output gets in place of missing audio in one read: short, so that an
// underrun delays the sound by little.
constexpr int silenceFrames = 256;
constexpr int outputFrameBytes = channels * int(sizeof(float));

// Where a tempo takes over within a segment: the output frame its first audio has and
// the file time that audio starts at.
struct TempoSegment
{
    qint64 outputFrame = 0;
    double fileTime = 0;
    double rate = 1.0;
};

// The sound devices, from the plugin loaded when the first sound plays; none after
// telling `error` why.
SoundOutputs *soundOutputs(QString *error)
{
    const Result<SoundOutputs *> outputs = loadPluginAs<SoundOutputs>(
        QStringLiteral("mediaplayers"),
        AudioPlayback::tr("The sound output’s plugin is of another version."));
    if (outputs)
        return *outputs;
    if (error)
        *error = outputs.error().message + u'\n' + outputs.error().detail;
    return nullptr;
}

} // namespace

// What the decode thread, the output's reads and the main thread share, under `lock`.
struct AudioPlayback::Shared
{
    std::mutex lock;
    std::condition_variable wake;
    std::vector<float> ring = std::vector<float>(ringFrames * channels);
    size_t ringStart = 0; // in frames
    size_t ringCount = 0;
    // The ring's content: every restart of the decoder moves it on, and a block decoded
    // for an older serial is dropped.
    quint64 serial = 0;
    bool restartPending = false;
    double restartAt = 0;
    double rate = 1.0;
    bool rateChanged = false;
    bool decoderEnded = true; // nothing to decode until the first restart
    bool primedSent = false;
    bool drainedSent = false;
    bool quit = false;
    qint64 framesQueued = 0; // frames of this serial put into the ring
    qint64 framesRead = 0;   // frames of this serial the output has taken
    qint64 silenceGiven = 0; // frames of silence the output got in place of missing audio
    std::vector<TempoSegment> tempo;
    std::atomic<quint64> underruns = 0;
    // Set by the main thread; the decode thread and the output reads post to it.
    QPointer<AudioPlayback> owner;

    size_t freeFrames() const { return ringFrames - ringCount; }
};

// The output's source in pull mode: hands out the ring's frames. It may be read on the
// output's own thread, so it touches only the shared state and posts to the main thread.
class AudioPlayback::RingDevice final : public QIODevice
{
public:
    explicit RingDevice(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    bool isSequential() const override { return true; }
    // Never at its end: when the output runs dry at the end of a device, it starts a
    // drain whose answer arrives on the sound server's thread, possibly after the
    // output is gone. The segment ends by our own count instead, and the device hands
    // out silence while the ring is empty.
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override
    {
        std::lock_guard guard(m_shared->lock);
        const qint64 frameBytes = channels * sizeof(float);
        return std::max<qint64>(qint64(m_shared->ringCount) * frameBytes, frameBytes)
               + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 frameBytes = channels * sizeof(float);
        const qint64 wanted = maxSize / frameBytes;
        if (wanted <= 0)
            return 0;
        std::unique_lock guard(m_shared->lock);
        Shared &s = *m_shared;
        const qint64 count = std::min<qint64>(wanted, qint64(s.ringCount));
        for (qint64 done = 0; done < count;) {
            const size_t run = std::min<size_t>(size_t(count - done), ringFrames - s.ringStart);
            std::memcpy(data + done * frameBytes, s.ring.data() + s.ringStart * channels,
                        run * frameBytes);
            s.ringStart = (s.ringStart + run) % ringFrames;
            s.ringCount -= run;
            done += qint64(run);
        }
        s.framesRead += count;
        if (count > 0) {
            s.wake.notify_all();
            return count * frameBytes;
        }
        if (s.decoderEnded && !s.restartPending) {
            if (!s.drainedSent) {
                s.drainedSent = true;
                const quint64 serial = s.serial;
                if (s.owner)
                    IoExecutor::toMainThread(
                        s.owner, [serial](AudioPlayback &owner) { owner.drained(serial); });
            }
            // Past the end the output gets silence until the segment closes it (see
            // atEnd).
        } else {
            // The decoder fell behind: a little silence keeps the output running.
            ++s.underruns;
        }
        // The position skips this silence: it counts only frames taken from the ring.
        const qint64 silence = std::min<qint64>(wanted, silenceFrames);
        std::memset(data, 0, size_t(silence * frameBytes));
        s.silenceGiven += silence;
        return silence * frameBytes;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<Shared> m_shared;
};

void AudioPlayback::decodeLoop(std::shared_ptr<Shared> shared,
                               std::shared_ptr<AudioDecoder> decoder,
                               std::shared_ptr<SpectrumAnalyzer> analyzer)
{
    std::vector<float> block(size_t(blockFrames) * channels);
    Shared &s = *shared;
    std::unique_lock guard(s.lock);
    for (;;) {
        s.wake.wait(guard, [&] {
            return s.quit || s.restartPending || s.rateChanged
                   || (!s.decoderEnded && s.freeFrames() >= size_t(blockFrames));
        });
        if (s.quit)
            return;
        if (s.restartPending) {
            const quint64 serial = s.serial;
            const double at = s.restartAt;
            const double rate = s.rate;
            s.restartPending = false;
            s.rateChanged = false;
            guard.unlock();
            if (rate != decoder->rate())
                decoder->setRate(rate);
            decoder->seek(at);
            guard.lock();
            if (serial == s.serial)
                s.decoderEnded = false;
            continue;
        }
        if (s.rateChanged) {
            // The audio already in the ring plays at the old rate; the new one takes
            // over at the next frame queued, from where the decoder had got to.
            const quint64 serial = s.serial;
            const double rate = s.rate;
            s.rateChanged = false;
            guard.unlock();
            decoder->setRate(rate);
            const double fileTime = decoder->decodedPosition();
            guard.lock();
            if (serial == s.serial)
                s.tempo.push_back({s.framesQueued, fileTime, rate});
            continue;
        }
        const quint64 serial = s.serial;
        guard.unlock();
        const int got = decoder->read(block.data(), blockFrames);
        // The tap: every block after the tempo filter, first channel, on this thread.
        if (got > 0)
            analyzer->processInterleaved(block.data(), got, channels);
        guard.lock();
        if (serial != s.serial || s.restartPending)
            continue; // discarded by a seek while it was decoded
        if (got == 0) {
            s.decoderEnded = true;
        } else {
            size_t end = (s.ringStart + s.ringCount) % ringFrames;
            for (int done = 0; done < got;) {
                const size_t run = std::min<size_t>(size_t(got - done), ringFrames - end);
                std::memcpy(s.ring.data() + end * channels, block.data() + size_t(done) * channels,
                            run * channels * sizeof(float));
                end = (end + run) % ringFrames;
                done += int(run);
            }
            s.ringCount += size_t(got);
            s.framesQueued += got;
        }
        // The output starts once the ring is full, so it never begins with silence; a
        // file with nothing to play goes straight to its end.
        const bool ready = s.decoderEnded || s.freeFrames() < size_t(blockFrames);
        if (ready && !s.primedSent) {
            s.primedSent = true;
            if (s.owner)
                IoExecutor::toMainThread(s.owner,
                                         [serial](AudioPlayback &owner) { owner.primed(serial); });
        }
    }
}

AudioPlayback::AudioPlayback(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
}

AudioPlayback::~AudioPlayback() { stop(); }

std::optional<AudioPlayback::Output> AudioPlayback::defaultOutput(QString *error)
{
    SoundOutputs *outputs = soundOutputs(error);
    if (!outputs)
        return std::nullopt;
    return outputs->defaultDevice(error);
}

std::unique_ptr<AudioPlayback>
AudioPlayback::create(const Output &output, std::shared_ptr<AudioDecoder> decoder, QObject *parent)
{
    if (!decoder)
        return {};
    std::unique_ptr<AudioPlayback> playback(new AudioPlayback(parent));
    playback->m_output = output;
    playback->m_duration = std::max(decoder->duration(), 0.0);
    // The transform's plan is made here, on the main thread; running it with new arrays
    // on the decode thread is safe.
    playback->m_analyzer = std::make_shared<SpectrumAnalyzer>(bandCount, output.sampleRate);
    playback->m_shared->owner = playback.get();
    playback->m_device = std::make_unique<RingDevice>(playback->m_shared);
    playback->m_device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // layers: own thread — one decoding loop for a whole playback, paced by the sound device
    playback->m_worker = std::thread(&AudioPlayback::decodeLoop, playback->m_shared,
                                     std::move(decoder), playback->m_analyzer);
    return playback;
}

std::unique_ptr<AudioPlayback>
AudioPlayback::open(const QByteArray &pathBytes, QString *error, QObject *parent)
{
    const std::optional<Output> output = defaultOutput(error);
    if (!output)
        return {};
    std::shared_ptr<AudioDecoder> decoder =
        AudioDecoder::open(pathBytes, output->sampleRate, error);
    return create(*output, std::move(decoder), parent);
}

double AudioPlayback::currentTime() const
{
    if (!m_isPlaying || !m_outputStarted || !m_sink)
        return m_stoppedTime;
    // Frames heard from the ring: the output's processed time less the silence it got
    // when the decoder fell behind.
    qint64 silence = 0;
    std::vector<TempoSegment> tempo;
    {
        std::lock_guard guard(m_shared->lock);
        silence = m_shared->silenceGiven;
        tempo = m_shared->tempo;
    }
    const qint64 played =
        std::max<qint64>(0, m_sink->processedUSecs() * m_output.sampleRate / 1'000'000 - silence);
    double time = m_stoppedTime;
    for (auto it = tempo.crbegin(); it != tempo.crend(); ++it) {
        if (it->outputFrame <= played || it + 1 == tempo.crend()) {
            time = it->fileTime + double(played - it->outputFrame) / m_output.sampleRate * it->rate;
            break;
        }
    }
    return std::clamp(time, 0.0, m_duration);
}

double AudioPlayback::outputSeconds() const
{
    if (!m_sink || !m_outputStarted)
        return m_lastOutputSeconds;
    qint64 silence = 0;
    {
        std::lock_guard guard(m_shared->lock);
        silence = m_shared->silenceGiven;
    }
    return double(m_sink->processedUSecs()) / 1e6 - double(silence) / m_output.sampleRate;
}

quint64 AudioPlayback::underruns() const { return m_shared->underruns.load(); }

void AudioPlayback::requestRestart(double at)
{
    std::lock_guard guard(m_shared->lock);
    Shared &s = *m_shared;
    s.serial = ++m_serial;
    s.restartPending = true;
    s.rateChanged = false;
    s.restartAt = at;
    s.rate = m_rate;
    s.decoderEnded = false;
    s.primedSent = false;
    s.drainedSent = false;
    s.ringStart = 0;
    s.ringCount = 0;
    s.framesQueued = 0;
    s.framesRead = 0;
    s.silenceGiven = 0;
    s.tempo = {{0, at, m_rate}};
    s.wake.notify_all();
}

void AudioPlayback::schedule(double from)
{
    const double remaining = (m_duration - from) * m_output.sampleRate;
    if (remaining < 1)
        return; // nothing left to play: no segment, and no field changes
    m_isScheduled = true;
    m_stoppedTime = from;
    m_segmentGeneration = m_generation;
    m_isPrimed = false;
    m_outputStarted = false;
    SoundOutputs *outputs = soundOutputs(nullptr);
    // Two blocks: with the ring's three, what is heard trails the spectrum by little.
    m_sink = outputs ? outputs->makeOutput(m_output, qsizetype(2 * blockFrames) * outputFrameBytes)
                     : nullptr;
    if (m_sink) {
        m_sink->setVolume(m_volume);
        m_sink->setFailureHandler([this] {
            if (m_outputStarted)
                outputFailed();
        });
    }
    requestRestart(from);
}

void AudioPlayback::play()
{
    if (m_isStopped)
        return;
    if (!m_isScheduled)
        schedule(m_duration - 0.05 <= m_stoppedTime ? 0.0 : m_stoppedTime);
    m_isPlaying = true;
    m_errorText.clear();
    if (!m_sink || !m_isPrimed)
        return; // the output starts once the decoder has its first audio ready
    if (m_outputStarted)
        m_sink->resume();
    else
        startOutput();
}

void AudioPlayback::startOutput()
{
    m_outputStarted = true;
    m_sink->start(m_device.get());
    if (m_sink->hasFailed())
        outputFailed();
}

void AudioPlayback::outputFailed()
{
    // Reporting playback with no sound would mislead: stay paused and say why.
    m_stoppedTime = currentTime();
    m_isPlaying = false;
    m_outputStarted = false;
    m_isScheduled = false;
    if (m_sink)
        m_sink->reset();
    m_errorText = tr("The sound output cannot play this file.");
    Q_EMIT failed();
}

void AudioPlayback::primed(quint64 serial)
{
    if (serial != m_serial || !m_sink || m_isPrimed)
        return;
    m_isPrimed = true;
    if (m_isPlaying && !m_outputStarted)
        startOutput();
}

void AudioPlayback::drained(quint64 serial)
{
    if (serial != m_serial || !m_sink)
        return;
    if (!m_outputStarted) {
        // Nothing reached the output: the segment is over at once.
        segmentFinished(m_segmentGeneration);
        return;
    }
    m_lastPlayed = -1;
    m_outputStall.restart();
    waitForOutputEnd(serial, m_segmentGeneration);
}

// The last frame has left the ring; the segment ends when the output has played it, or
// when the output stops counting well past the time that should take.
void AudioPlayback::waitForOutputEnd(quint64 serial, int generation)
{
    if (serial != m_serial || !m_sink || generation != m_generation)
        return;
    qint64 queued = 0;
    qint64 silence = 0;
    {
        std::lock_guard guard(m_shared->lock);
        queued = m_shared->framesQueued;
        silence = m_shared->silenceGiven;
    }
    const qint64 played = m_sink->processedUSecs() * m_output.sampleRate / 1'000'000 - silence;
    const bool caughtUp = played + m_output.sampleRate / 100 >= queued;
    if (m_isPlaying && played != m_lastPlayed)
        m_outputStall.restart();
    m_lastPlayed = played;
    if (!m_isPlaying || (!caughtUp && m_outputStall.elapsed() < 500)) {
        QTimer::singleShot(10, this,
                           [this, serial, generation] { waitForOutputEnd(serial, generation); });
        return;
    }
    segmentFinished(generation);
}

void AudioPlayback::discardOutput()
{
    if (m_sink) {
        m_lastOutputSeconds = outputSeconds();
        m_sink->setFailureHandler({});
        m_sink->stop();
        m_sink.reset();
    }
    m_outputStarted = false;
    m_isPrimed = false;
    std::lock_guard guard(m_shared->lock);
    m_shared->serial = ++m_serial; // blocks still in flight are dropped
    m_shared->decoderEnded = true;
    m_shared->restartPending = false;
    m_shared->ringCount = 0;
    m_shared->wake.notify_all();
}

void AudioPlayback::segmentFinished(int generation)
{
    if (generation != m_generation || m_isStopped)
        return; // discarded by a seek or a stop; a newer segment may be playing
    discardOutput();
    m_isScheduled = false;
    m_isPlaying = false;
    m_stoppedTime = m_duration;
    m_analyzer->reset();
    Q_EMIT finished();
    if (m_loops) {
        // Starting again schedules a fresh segment, so the position restarts at 0:00.
        m_stoppedTime = 0;
        play();
    }
}

void AudioPlayback::pause()
{
    if (m_isStopped)
        return;
    m_stoppedTime = currentTime();
    if (m_sink && m_outputStarted)
        m_sink->suspend();
    m_isPlaying = false;
    m_analyzer->reset();
}

void AudioPlayback::seek(double seconds)
{
    if (m_isStopped)
        return;
    const bool wasPlaying = m_isPlaying;
    ++m_generation; // before the output stops, so its end is ignored
    discardOutput();
    m_isPlaying = false;
    m_isScheduled = false;
    m_stoppedTime = std::min(m_duration, std::max(seconds, 0.0));
    if (wasPlaying)
        play();
}

void AudioPlayback::setRate(double rate)
{
    const double clamped = std::clamp(rate, 0.5, 3.0);
    if (clamped == m_rate)
        return;
    m_rate = clamped;
    std::lock_guard guard(m_shared->lock);
    m_shared->rate = clamped;
    if (m_shared->restartPending) {
        // The segment has not begun: it starts at the new rate.
        m_shared->tempo = {{0, m_shared->restartAt, clamped}};
    } else {
        m_shared->rateChanged = true;
        m_shared->wake.notify_all();
    }
}

void AudioPlayback::setVolume(float volume)
{
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    if (m_sink)
        m_sink->setVolume(m_volume);
}

void AudioPlayback::stop()
{
    if (!m_isStopped) {
        m_isStopped = true;
        ++m_generation;
        if (m_isPlaying)
            m_stoppedTime = currentTime();
        discardOutput();
        m_isPlaying = false;
    }
    if (m_worker.joinable()) {
        {
            std::lock_guard guard(m_shared->lock);
            m_shared->quit = true;
            m_shared->owner = nullptr;
            m_shared->wake.notify_all();
        }
        m_worker.join();
    }
}

} // namespace Vorel
