/*
 * Measures audio in two ways: decoding and analysis at full speed without a device, and live
 * playback with a ring that draws the levels. The first command pulls blocks from the decoder
 * through the analyzer until no frames are left, then times ffmpeg on the same file. The second
 * runs two timers in one event loop, one repainting the ring and one disturbing playback with
 * seeks and rate changes. Its handlers share the playback object and locals of the function, so
 * they matter only while that loop runs.
 */
#include "bench/Commands.h"
#include "media/AudioDecoder.h"
#include "media/AudioPlayback.h"
#include "media/SpectrumAnalyzer.h"
#include "viewerui/RingView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Vorel::Bench {

namespace {

// Decode, tempo and analysis with no output device, as fast as they go, beside the
// command-line tool's decode through the same tempo filter.
int audioBench(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vorel-bench audio FILE RATE\n");
        return 2;
    }
    const QString path = args[0];
    const double rate = args[1].toDouble();
    QElapsedTimer clock;
    clock.start();
    QString error;
    auto decoder = AudioDecoder::open(QFile::encodeName(path), 44100, &error);
    if (!decoder) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    decoder->setRate(rate);
    SpectrumAnalyzer analyzer(56, 44100);
    // Room for size frames of interleaved samples, one float per channel, because read() counts in
    // frames and not in single samples.
    std::vector<float> block(SpectrumAnalyzer::size * AudioDecoder::channels);
    qint64 frames = 0;
    qint64 blocks = 0;
    qint64 analysisNs = 0;
    QElapsedTimer analysisClock;
    for (;;) {
        // A block may come back shorter than asked, so only the frames received go to the
        // analyzer. Zero ends the loop.
        const int got = decoder->read(block.data(), SpectrumAnalyzer::size);
        if (got == 0)
            break;
        // Restarted for each block, so the sum leaves out decoding. Nanoseconds are added up
        // because a single analysis can be too short for a millisecond clock.
        analysisClock.start();
        analyzer.processInterleaved(block.data(), got, AudioDecoder::channels);
        analysisNs += analysisClock.nsecsElapsed();
        frames += got;
        ++blocks;
    }
    // Covers opening, decoding, tempo and analysis together, so the ratio below sets all of that
    // against the tool's decode and tempo.
    const qint64 ours = clock.elapsed();

    const qint64 theirs = toolRunMs(
        QStringLiteral("/usr/bin/ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
         QStringLiteral("-i"), path, QStringLiteral("-af"), QStringLiteral("atempo=%1").arg(rate),
         QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    const bool toolRan = theirs >= 0;

    // Nanoseconds become microseconds per block: 3,000,000 ns over 200 blocks is 15.0 us. A file
    // that gives no blocks shows 0.0 instead of dividing by zero.
    printResult(QStringLiteral("audio"),
                {QStringLiteral("%1 frames out").arg(frames), QStringLiteral("%1 ms").arg(ours),
                 QStringLiteral("ffmpeg %1 ms").arg(toolRan ? theirs : -1),
                 QStringLiteral("ratio %1")
                     .arg(toolRan && theirs > 0 ? double(ours) / double(theirs) : 0.0, 0, 'f', 2),
                 QStringLiteral("%1 us per analysis")
                     .arg(blocks ? double(analysisNs) / 1000.0 / double(blocks) : 0.0, 0, 'f', 1)});
    return 0;
}

const CommandRegistrar registrar("audio", "FILE RATE", audioBench);

// Thirty seconds on the sound output (PULSE_SERVER may point at a null sink) with a seek
// every second and a rate change every three, drawing the ring at every 16 ms refresh:
// the output's underruns and how old the levels are when the ring has painted them.
int audioLiveBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench audio-live FILE [SECONDS]\n");
        return 2;
    }
    const int seconds = args.size() > 1 ? args[1].toInt() : 30;
    QString error;
    auto playback = AudioPlayback::open(QFile::encodeName(args[0]), &error);
    if (!playback) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double duration = playback->duration();
    // Looping keeps the sound going when the file is shorter than the run.
    playback->setLoops(true);
    playback->play();

    RingView ring;
    ring.resize(300, 300);
    ring.show();
    std::vector<double> delays;
    std::chrono::steady_clock::time_point lastMade;
    int refreshes = 0;
    QTimer refresh;
    // A coarse timer may be a few per cent off its interval, which would blur a 16 ms refresh.
    refresh.setTimerType(Qt::PreciseTimer);
    refresh.setInterval(16);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        std::chrono::steady_clock::time_point madeAt;
        const QList<float> levels = playback->analyzer().levels(&madeAt);
        ring.updateLevels(levels);
        // repaint() draws before it returns, whereas update() would only queue the drawing. The
        // clock read below therefore includes the painting.
        ring.repaint();
        ++refreshes;
        // Each new set of levels once, from the tap's analysis to its first painting.
        if (playback->isPlaying() && madeAt != lastMade && madeAt.time_since_epoch().count() > 0)
            delays.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - madeAt)
                    .count());
        lastMade = madeAt;
    });
    refresh.start();

    const double rates[] = {1.0, 1.5, 0.75, 2.0, 0.5, 3.0, 1.25};
    int tick = 0;
    QTimer steps;
    steps.setInterval(1000);
    QObject::connect(&steps, &QTimer::timeout, [&] {
        ++tick;
        // The third tick takes index 1 (1.5), the sixth index 2 (0.75), and the twenty-first comes
        // round to index 0 (1.0).
        if (tick % 3 == 0)
            playback->setRate(rates[(tick / 3) % std::size(rates)]);
        // Steps of 7.3 s wrap round a second before the end: with 60 s, tick 9 gives 65.7 mod 59 =
        // 6.7 s. The lower bound of 1 keeps the divisor above zero for very short files.
        playback->seek(std::fmod(tick * 7.3, std::max(duration - 1, 1.0)));
    });
    steps.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Read before stop(), so that stopping cannot affect the count.
    const quint64 underruns = playback->underruns();
    playback->stop();

    // The lambda below indexes straight into this vector and relies on the order. With p = 1.0 it
    // gives the last element, which is the maximum.
    std::sort(delays.begin(), delays.end());
    auto percentile = [&](double p) {
        return delays.empty() ? 0.0 : delays[size_t(p * double(delays.size() - 1))];
    };
    printResult(QStringLiteral("audio-live"),
                {QStringLiteral("%1 s").arg(seconds), QStringLiteral("%1 underruns").arg(underruns),
                 QStringLiteral("%1 refreshes").arg(refreshes),
                 QStringLiteral("%1 level sets painted").arg(delays.size()),
                 QStringLiteral("tap to painted ring median %1 ms").arg(percentile(0.5), 0, 'f', 1),
                 QStringLiteral("p95 %1 ms").arg(percentile(0.95), 0, 'f', 1),
                 QStringLiteral("max %1 ms").arg(percentile(1.0), 0, 'f', 1)});
    return 0;
}

// Needs widgets because the ring is shown on screen; the offline command above draws nothing and
// registers without them.
const CommandRegistrar
    liveRegistrar("audio-live", "FILE [SECONDS]", audioLiveBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
