/*
 * Measures how soon a photo appears in the image viewer and how long the main thread stalls while
 * stepping through photos. Each path is opened in a fresh view, once to warm up and three times
 * for timing, and the quickest fitted and full-resolution times are printed, with djpeg runs
 * beside them for JPEG names. With more than one path, the same files are then stepped through in
 * one viewer window under a MainThreadMeter. A time of -1 means no result, and the searches for
 * the quickest run skip it.
 */
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "model/FileItem.h"
#include "viewerui/ImageViewerView.h"
#include "viewerui/ViewerWindowController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>

namespace Vorel::Bench {

namespace {

struct PaintTimes
{
    qint64 fitted = -1; // the fitted image on screen, from a preview or the full decode
    qint64 full = -1;   // the full-resolution image decoded, ready for zooming in
};

// Milliseconds from asking for the view to the fitted image painted.
PaintTimes timeFittedPaint(const QString &path)
{
    PaintTimes times;
    QWidget host;
    host.resize(960, 680);
    QElapsedTimer clock;
    clock.start();
    // The clock is already running here, so building the view counts towards both times. The host
    // owns the view and outlives the loop, so the connections, which have the loop as context, are
    // gone before the view is destroyed.
    auto *view = new ImageViewerView(QUrl::fromLocalFile(path), &host);
    view->resize(host.size());
    host.show();
    QEventLoop loop;
    const auto painted = [&] {
        if (times.fitted < 0) {
            (void)host.grab(); // paints the fitted image
            times.fitted = clock.elapsed();
        }
    };
    QObject::connect(view, &ImageViewerView::previewShown, &loop, painted);
    QObject::connect(view, &ImageViewerView::loaded, &loop, [&](bool) {
        // Taken before painted(), so the grab is not part of it. With a preview at 15 ms and the
        // decode at 120 ms, fitted stays 15 and full becomes 120; without a preview, fitted is set
        // here too, after full.
        times.full = clock.elapsed();
        painted();
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    // The flag that loaded carries is ignored above, so both times may be set without a picture;
    // they are dropped here.
    if (!view->hasImage())
        return {};
    return times;
}

qint64 timeDjpeg(const QString &path)
{
    return toolRunMs(QStringLiteral("djpeg"),
                     {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path});
}

// The longest main-thread block while stepping back and forth between photos.
qint64 longestStepBlock(const QStringList &paths)
{
    QList<FileItem> items;
    QList<ViewerKind> kinds;
    for (const QString &path : paths) {
        FileItem item;
        item.setUrl(QUrl::fromLocalFile(path));
        item.name = QFileInfo(path).fileName();
        items.append(item);
        kinds.append(ViewerKind::image);
    }
    auto *window = new ViewerWindowController(items, kinds, 0);
    window->show();
    MainThreadMeter meter;
    for (int step = 0; step < 6; ++step) {
        window->showNext();
        auto *view = qobject_cast<ImageViewerView *>(window->current());
        QEventLoop loop;
        QObject::connect(view, &ImageViewerView::loaded, &loop, [&](bool) { loop.quit(); });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // A view that already has its image may have sent loaded earlier, and waiting for it would
        // then last the full minute.
        if (!view->hasImage())
            loop.exec();
        (void)window->grab();
    }
    const qint64 longest = meter.longestGap();
    window->close();
    return longest;
}

int imageBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench image FILE...\n");
        return 2;
    }
    for (const QString &path : args) {
        // The first run warms the page cache, so both sides read from memory.
        (void)timeFittedPaint(path);
        qint64 best = -1;
        qint64 bestFull = -1;
        for (int run = 0; run < 3; ++run) {
            const PaintTimes times = timeFittedPaint(path);
            if (times.fitted >= 0 && (best < 0 || times.fitted < best))
                best = times.fitted;
            if (times.full >= 0 && (bestFull < 0 || times.full < bestFull))
                bestFull = times.full;
        }
        QStringList fields{QStringLiteral("fitted and painted %1 ms").arg(best),
                           QStringLiteral("full resolution %1 ms").arg(bestFull)};
        const QString lower = path.toLower();
        if (lower.endsWith(u".jpg") || lower.endsWith(u".jpeg")) {
            qint64 djpegBest = -1;
            for (int run = 0; run < 3; ++run) {
                const qint64 ms = timeDjpeg(path);
                if (ms >= 0 && (djpegBest < 0 || ms < djpegBest))
                    djpegBest = ms;
            }
            fields << QStringLiteral("djpeg %1 ms").arg(djpegBest);
            // Skips a djpeg that failed (-1) or took under a millisecond (0), which cannot be a
            // divisor. A best of 30 ms against 60 ms prints 0.50.
            if (djpegBest > 0)
                fields << QStringLiteral("ratio %1").arg(double(best) / djpegBest, 0, 'f', 2);
        }
        printResult(QFileInfo(path).fileName(), fields);
    }
    if (args.size() > 1)
        printResult(
            QStringLiteral("stepping"),
            {QStringLiteral("longest main-thread block %1 ms").arg(longestStepBlock(args))});
    return 0;
}

const CommandRegistrar registrar("image", "FILE...", imageBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
