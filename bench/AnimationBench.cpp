/*
 * Measures how an animated image plays and decodes, and prints one row of figures. The command
 * plays the file in a visible player under a local event loop, while two signal handlers collect
 * timing errors and counts in locals they capture by reference. The playback figures are taken
 * once that loop ends, because the decoding that follows would add to the process's CPU time and
 * peak memory. A separate decoder then goes through every frame and ffmpeg decodes the same file,
 * which gives the two times for the ratio.
 */
#include "bench/Commands.h"
#include "media/AnimatedImage.h"
#include "viewerui/AnimationPlayerView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace Vorel::Bench {

namespace {

// User plus system time of the whole process, so work on other threads counts too, while child
// processes do not. One reading covers the time since the process started; callers subtract two.
double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. It is a high-water mark for the
    // process and does not fall when memory is freed.
    return usage.ru_maxrss / 1024;
}

// Takes the values by copy because it sorts them. The position is cut down to a whole index
// without interpolation: with 10 values, 0.95 * 9 = 8.55 picks index 8.
double percentile(std::vector<double> values, double fraction)
{
    // Without this return, size() - 1 would wrap round to a huge unsigned number.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(
        std::clamp(fraction * double(values.size() - 1), 0.0, double(values.size() - 1)));
    return values[at];
}

// Plays the file in a shown player (with its strip) for SECONDS: how far each frame's
// interval strays from its delay, how many frames came before their picture, CPU
// time and peak memory; then decodes every frame beside the command-line tool.
int animationBench(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vorel-bench animation FILE SECONDS [nostrip]\n");
        return 2;
    }
    const QUrl url = QUrl::fromLocalFile(args[0]);
    const double seconds = args[1].toDouble();
    const auto animation = AnimatedImage::open(url);
    if (!animation) {
        std::fprintf(stderr, "cannot open %s as an animation\n", qPrintable(args[0]));
        return 1;
    }

    // A third argument "nostrip" plays without the frame strip, as Get Info does.
    AnimationPlayerView player(animation, args.value(2) != QLatin1String("nostrip"));
    player.resize(800, 600);
    std::vector<double> errors;
    qint64 changes = 0;
    qint64 pictures = 0;
    qint64 lastIndex = -1;
    std::chrono::steady_clock::time_point lastAt;
    QObject::connect(&player, &AnimationPlayerView::frameChanged, [&](qint64 index) {
        const auto now = std::chrono::steady_clock::now();
        // The first change has nothing to be measured from, and one made while paused says nothing
        // about timing. Both still update lastIndex and lastAt below.
        if (lastIndex >= 0 && player.isPlaying()) {
            const double interval = std::chrono::duration<double, std::milli>(now - lastAt).count();
            // The interval that just ended belongs to the frame that was showing, hence lastIndex
            // and not index. A delay of 0.1 s at speed 2 gives 50 ms, so an interval of 53 ms is
            // an error of 3.
            const double delay = animation->delays().value(lastIndex) * 1000 / player.speed();
            errors.push_back(std::abs(interval - delay));
            ++changes;
        }
        lastIndex = index;
        lastAt = now;
    });
    QObject::connect(&player, &AnimationPlayerView::frameShown, [&](qint64) { ++pictures; });

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    player.show();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    player.hide();
    const double playCpu = cpuSeconds() - cpuBefore;
    const qint64 playWall = wall.elapsed();
    // Has to be read before the full decode below, whose own peak could otherwise hide the
    // player's.
    const long playRss = peakRssMiB();
    const int cached = player.cachedFrameCount();
    const qint64 cachedMiB = player.cachedBytes() / (1024 * 1024);

    // Every frame in order through the player's decoder, beside the tool's own decode.
    QElapsedTimer clock;
    // Started before the decoder is made, so its setup is part of the time.
    clock.start();
    FrameDecoder decoder(animation);
    qint64 decoded = 0;
    // Null images are not counted, so a total below frameCount() shows that some frames gave no
    // picture.
    for (qint64 i = 0; i < animation->frameCount(); ++i)
        decoded += decoder.frameImage(i).isNull() ? 0 : 1;
    const qint64 ours = clock.elapsed();
    const qint64 theirs =
        toolRunMs(QStringLiteral("/usr/bin/ffmpeg"),
                  {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                   QStringLiteral("-i"), args[0], QStringLiteral("-f"), QStringLiteral("null"),
                   QStringLiteral("-")});
    // A negative time means there is none to compare with: the row then shows -1 ms and a ratio of
    // 0.00.
    const bool toolRan = theirs >= 0;

    // The frame count is changes + 1 because the first frame closes no interval: 49 intervals mean
    // 50 frames.
    printResult(QStringLiteral("animation"),
                {QStringLiteral("%1 frames of %2x%3")
                     .arg(animation->frameCount())
                     .arg(animation->pixelSize().width())
                     .arg(animation->pixelSize().height()),
                 QStringLiteral("%1 intervals").arg(changes),
                 QStringLiteral("error p50 %1 ms").arg(percentile(errors, 0.5), 0, 'f', 2),
                 QStringLiteral("p95 %1 ms").arg(percentile(errors, 0.95), 0, 'f', 2),
                 QStringLiteral("max %1 ms")
                     .arg(errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end()), 0,
                          'f', 2),
                 QStringLiteral("%1 pictures for %2 frames").arg(pictures).arg(changes + 1),
                 QStringLiteral("CPU %1 s in %2 s")
                     .arg(playCpu, 0, 'f', 2)
                     .arg(playWall / 1000.0, 0, 'f', 1),
                 QStringLiteral("cache %1 frames %2 MiB").arg(cached).arg(cachedMiB),
                 QStringLiteral("%1 MiB peak RSS playing").arg(playRss),
                 QStringLiteral("decode all %1 frames %2 ms").arg(decoded).arg(ours),
                 QStringLiteral("ffmpeg %1 ms").arg(toolRan ? theirs : -1),
                 QStringLiteral("ratio %1")
                     .arg(toolRan && theirs > 0 ? double(ours) / double(theirs) : 0.0, 0, 'f', 2),
                 QStringLiteral("%1 MiB peak RSS").arg(peakRssMiB())});
    return 0;
}

const CommandRegistrar
    registrar("animation", "FILE SECONDS [nostrip]", animationBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
