#include "bench/Commands.h"
#include "platform/Error.h"
#include "viewer/TrimmedCopy.h"
#include "viewerui/MediaPlayers.h"
#include "viewerui/VideoSurface.h"
#include "viewerui/ViewerFactory.h"
#include "viewerui/ViewerProtocols.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace Vorel::Bench {

namespace {

// The passthrough export of a range beside the tool's own stream copy of the same
// range into the same folder, alternating so that neither profits from a warmer page
// cache; then the time from opening the file in the player to its first frame.
int trimBench(const QStringList &args)
{
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: vorel-bench trim FILE START END\n");
        return 2;
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    const double start = args[1].toDouble();
    const double end = args[2].toDouble();
    const QUrl source = QUrl::fromLocalFile(path);
    const QString plainCopy = QFileInfo(path).absolutePath() + QStringLiteral("/.bench-plain-")
                              + QFileInfo(path).fileName();

    // One untimed pass reads the source into the page cache for both.
    auto runTool = [&] {
        QProcess tool;
        tool.start(ffmpegPath,
                   {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                    QStringLiteral("-y"), QStringLiteral("-ss"), QString::number(start, 'f', 3),
                    QStringLiteral("-to"), QString::number(end, 'f', 3), QStringLiteral("-i"), path,
                    QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"),
                    QStringLiteral("copy"), plainCopy});
        const bool ran = tool.waitForFinished(-1) && tool.exitCode() == 0;
        QFile::remove(plainCopy);
        return ran;
    };
    if (!runTool()) {
        std::fprintf(stderr, "ffmpeg could not copy the range\n");
        return 1;
    }
    QList<qint64> ours;
    QList<qint64> theirs;
    QElapsedTimer clock;
    for (int round = 0; round < 3; ++round) {
        clock.start();
        const auto copy = exportTrimmedCopy(source, start, end);
        ours << clock.elapsed();
        if (!copy) {
            std::fprintf(stderr, "%s\n", qPrintable(copy.error().message));
            return 1;
        }
        QFile::remove(copy->toLocalFile());
        clock.start();
        runTool();
        theirs << clock.elapsed();
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const qint64 ourMedian = ours.at(1);
    const qint64 theirMedian = theirs.at(1);
    printResult(
        QStringLiteral("trim"),
        {QStringLiteral("%1 bytes").arg(QFileInfo(path).size()),
         QStringLiteral("median %1 ms").arg(ourMedian),
         QStringLiteral("ffmpeg -c copy median %1 ms").arg(theirMedian),
         QStringLiteral("ratio %1")
             .arg(theirMedian > 0 ? double(ourMedian) / double(theirMedian) : 0.0, 0, 'f', 3)});

    // Open to first frame, offscreen.
    QElapsedTimer opening;
    opening.start();
    // The player comes from the media plugin, as in the viewer: its load is part of the
    // time to the first frame.
    Error failure;
    MediaPlayers *players = mediaPlayers(&failure);
    if (!players) {
        std::fprintf(stderr, "%s\n", qPrintable(failure.message + u' ' + failure.detail));
        return 1;
    }
    std::unique_ptr<QWidget> view(players->makeVideoPlayer(source, {}, nullptr));
    auto *surface = view->findChild<VideoSurface *>();
    view->resize(1280, 720);
    view->show();
    QEventLoop loop;
    qint64 firstFrame = -1;
    QObject::connect(surface, &VideoSurface::frameShown, &loop, [&] {
        if (firstFrame < 0)
            firstFrame = opening.elapsed();
        loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    const QSize size = surface->videoSize();
    if (auto *player = dynamic_cast<StoppableViewer *>(view.get()))
        player->stopViewer();
    printResult(QStringLiteral("video first frame"),
                {QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                 QStringLiteral("%1 ms").arg(firstFrame)});
    return firstFrame < 0 ? 1 : 0;
}

const CommandRegistrar registrar("trim", "FILE START END", trimBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
