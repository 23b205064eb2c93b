#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "media/VlcPlayer.h"
#include "viewerui/VLCPlayerView.h"
#include "viewerui/VideoSurface.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace Vorel::Bench {

namespace {

double threadCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double rusageCpuMs(int who)
{
    rusage usage = {};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Plays the file in the player view on the offscreen platform for the given time:
// frames libVLC finished against frames the view showed, the main thread's CPU time
// per shown frame (taking the frame, the event loop, painting), and the process's CPU
// time; then the command-line decoder on the same span of the same file.
int vlcBench(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vorel-bench vlc FILE SECONDS\n");
        return 2;
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    const double seconds = args[1].toDouble();
    if (!(seconds > 0)) {
        std::fprintf(stderr, "SECONDS must be positive\n");
        return 2;
    }

    const double processBefore = rusageCpuMs(RUSAGE_SELF);
    VLCPlayerView view(QUrl::fromLocalFile(path));
    view.resize(1280, 720);
    view.show();
    qint64 shown = 0;
    QObject::connect(view.surface(), &VideoSurface::frameShown, [&shown] { ++shown; });
    // The clock starts with the first picture, so opening the file is not counted.
    QElapsedTimer wait;
    wait.start();
    while (shown == 0 && wait.elapsed() < 20'000)
        spinFor(5);
    if (shown == 0) {
        std::fprintf(stderr, "no frame arrived\n");
        return 1;
    }
    const VlcFrameStats start = view.player()->frameStats();
    const qint64 shownAtStart = shown;
    // One blocking run of the event loop: the main thread wakes only for its own work,
    // so its CPU time is that work (frames taken and painted, the refresh ticks).
    const double mainBefore = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double mainMs = threadCpuMs() - mainBefore;
    const qint64 wallMs = clock.elapsed();
    const VlcFrameStats end = view.player()->frameStats();
    view.stopViewer();
    const double processMs = rusageCpuMs(RUSAGE_SELF) - processBefore;
    const qint64 decoded = end.decoded - start.decoded;
    const qint64 frames = shown - shownAtStart;
    const QSize size = view.surface()->videoSize();
    printResult(QStringLiteral("vlc"),
                {QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                 QStringLiteral("%1 ms played").arg(wallMs),
                 QStringLiteral("%1 frames decoded").arg(decoded),
                 QStringLiteral("%1 shown").arg(frames),
                 QStringLiteral("%1 dropped").arg(decoded - frames),
                 QStringLiteral("%1 ms main thread per frame")
                     .arg(frames > 0 ? mainMs / double(frames) : 0.0, 0, 'f', 2),
                 QStringLiteral("%1 ms CPU (process, from open)").arg(processMs, 0, 'f', 0),
                 QStringLiteral("%1 % of one core").arg(processMs / wallMs * 100.0, 0, 'f', 0)});

    const double childrenBefore = rusageCpuMs(RUSAGE_CHILDREN);
    QProcess tool;
    clock.restart();
    tool.start(QStringLiteral("/usr/bin/ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-i"), path,
                QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!tool.waitForFinished(600'000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", tool.readAllStandardError().constData());
        return 1;
    }
    const qint64 toolMs = clock.elapsed();
    printResult(QStringLiteral("ffmpeg -f null"),
                {QStringLiteral("%1 ms wall").arg(toolMs),
                 QStringLiteral("%1 ms CPU")
                     .arg(rusageCpuMs(RUSAGE_CHILDREN) - childrenBefore, 0, 'f', 0)});
    return 0;
}

const CommandRegistrar registrar("vlc", "FILE SECONDS", vlcBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
