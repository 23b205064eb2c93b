#include "bench/Commands.h"
#include "media/AudioDecoder.h"
#include "media/SpectrumAnalyzer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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
    std::vector<float> block(SpectrumAnalyzer::size * AudioDecoder::channels);
    qint64 frames = 0;
    qint64 blocks = 0;
    qint64 analysisNs = 0;
    QElapsedTimer analysisClock;
    for (;;) {
        const int got = decoder->read(block.data(), SpectrumAnalyzer::size);
        if (got == 0)
            break;
        analysisClock.start();
        analyzer.processInterleaved(block.data(), got, AudioDecoder::channels);
        analysisNs += analysisClock.nsecsElapsed();
        frames += got;
        ++blocks;
    }
    const qint64 ours = clock.elapsed();

    QProcess tool;
    clock.restart();
    tool.start(QStringLiteral("/usr/bin/ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                QStringLiteral("-i"), path, QStringLiteral("-af"),
                QStringLiteral("atempo=%1").arg(rate), QStringLiteral("-f"), QStringLiteral("null"),
                QStringLiteral("-")});
    const bool toolRan = tool.waitForFinished(600'000) && tool.exitCode() == 0;
    const qint64 theirs = clock.elapsed();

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

} // namespace

} // namespace Vorel::Bench
