#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/PaneViewController.h"
#include "guimodel/ThumbnailCache.h"
#include "guimodel/ThumbnailStore.h"
#include "model/FileItem.h"
#include "model/ViewMode.h"
#include "views/FileContentView.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace Vorel::Bench {

namespace {

constexpr int photoCount = 1000;

// Makes the photos missing from `folder` with ImageMagick on every core: 4000x3000 camera
// JPEGs of a noisy gradient, each shifted differently from one base picture, so no two
// are alike and each decodes as a real photo does. Made once; later runs reuse them.
bool makePhotos(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QString script = QStringLiteral(
        "cd \"$1\" || exit 1\n"
        "if [ ! -e .base.ppm ]; then convert -size 4000x3000 gradient:'#4a7'-'#d84' "
        "-attenuate 0.6 +noise Gaussian -blur 0x0.6 .base.tmp.ppm && mv .base.tmp.ppm .base.ppm "
        "|| exit 1; fi\n"
        "seq 0 %1 | xargs -P \"$(nproc)\" -I{} sh -c 'i={}; n=$(printf %04d $i); "
        "[ -e photo-$n.jpg ] || { convert .base.ppm -roll +$((i*37%4000))+$((i*53%3000)) "
        "-quality 88 .tmp-$n.jpg && mv .tmp-$n.jpg photo-$n.jpg; }'\n")
                               .arg(photoCount - 1);
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), folder});
    return shell.waitForFinished(-1) && shell.exitCode() == 0;
}

// The peer: ImageMagick's thumbnails of the same photos, one process per photo on every
// core, in milliseconds.
qint64 convertThumbnailsMs(const QString &folder, const QString &out)
{
    const QString script = QStringLiteral(
        "cd \"$1\" && ls photo-*.jpg | xargs -P \"$(nproc)\" -I{} "
        "convert {} -thumbnail 256x256 \"$2/{}.png\"");
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), script, QStringLiteral("sh"), folder, out});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
        return -1;
    return timer.elapsed();
}

// vorel-bench thumbnails DIR [--cache FOLDER]: "large" (256 px) thumbnails of 1,000
// camera-size photos (made under DIR/photos once) into a private thumbnail cache, while
// a gallery pane on the photos scrolls: the time until all are made beside ImageMagick's
// `convert -thumbnail 256x256` on every core, and the longest main-thread block
// meanwhile. With --cache the cache is FOLDER and kept, for check-results.sh.
int thumbnails(const QStringList &args)
{
    QStringList rest = args;
    QString cacheFolder;
    const qsizetype cacheAt = rest.indexOf(QStringLiteral("--cache"));
    if (cacheAt >= 0 && cacheAt + 1 < rest.size()) {
        cacheFolder = QDir(rest[cacheAt + 1]).absolutePath();
        rest.remove(cacheAt, 2);
    }
    if (rest.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench thumbnails DIR [--cache FOLDER]\n");
        return 2;
    }
    const QString photos = QDir(rest[0]).absoluteFilePath(QStringLiteral("photos"));
    if (!makePhotos(photos)) {
        std::fprintf(stderr, "thumbnails: cannot make the photos in %s\n", qPrintable(photos));
        return 1;
    }
    QTemporaryDir temporary;
    if (cacheFolder.isEmpty())
        cacheFolder = temporary.filePath(QStringLiteral("thumbnails"));
    QDir(cacheFolder).removeRecursively();

    BenchPaneServices bench;
    ThumbnailCache cache(ThumbnailCache::Limits{}, ThumbnailStore(cacheFolder));
    bench.services().thumbnails = &cache;
    QSet<QString> made;
    QObject::connect(&cache, &ThumbnailCache::thumbnailReady,
                     [&made](const QUrl &url, int bucket, const QImage &) {
                         if (bucket == 256)
                             made.insert(url.toLocalFile());
                     });

    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    PaneViewController pane(QUrl::fromLocalFile(photos), ViewMode::Gallery, bench.services());
    pane.resize(1200, 800);
    pane.show();
    while (pane.isLoading() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Every photo at the large size, as a view asks for them: on the main thread, each
    // answered there.
    int asked = 0;
    for (const FileItem &item : pane.visibleItems()) {
        if (item.url().fileName().startsWith(u"photo-")) {
            cache.requestThumbnail(item, 256, 1, &pane, [](const QImage &) {});
            ++asked;
        }
    }
    // Meanwhile the user scrolls the gallery's strip back and forth.
    QTimer scroller;
    int step = 0;
    QObject::connect(&scroller, &QTimer::timeout, [&pane, &step] {
        auto *area = qobject_cast<QAbstractScrollArea *>(pane.content()->focusView());
        if (area == nullptr)
            return;
        QScrollBar *bar = area->horizontalScrollBar()->maximum() > 0
                              ? area->horizontalScrollBar()
                              : area->verticalScrollBar();
        const int span = std::max(1, bar->maximum());
        const int position = (++step * span / 40) % (2 * span);
        bar->setValue(position <= span ? position : 2 * span - position);
    });
    // The block that counts is the one the user scrolling meets while the thumbnails
    // are made: not the pane's first showing, nor the bench's own requests above.
    meter.reset();
    scroller.start(50);
    while (made.size() < asked && timer.elapsed() < 1800000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 vorelMs = timer.elapsed();
    const qint64 block = meter.longestGap();
    const QList<MainThreadMeter::Block> blocks = meter.blocks();
    scroller.stop();
    // With VOREL_BENCH_BLOCKS set, each block on the monotonic clock, to find it in a
    // profile taken with `perf record -k CLOCK_MONOTONIC`.
    if (!qEnvironmentVariableIsEmpty("VOREL_BENCH_BLOCKS")) {
        for (const MainThreadMeter::Block &each : blocks)
            std::fprintf(stderr,
                         "thumbnails: main thread blocked %lld ms (%lld ms running) from %.3f s\n",
                         static_cast<long long>(each.lengthMs), static_cast<long long>(each.cpuMs),
                         double(each.startMs) / 1000.0);
        std::fprintf(stderr, "thumbnails: %lld of %d made in %lld ms, longest block %lld ms\n",
                     static_cast<long long>(made.size()), asked, static_cast<long long>(vorelMs),
                     static_cast<long long>(block));
    }

    QTemporaryDir peerOut;
    const qint64 peerMs = convertThumbnailsMs(photos, peerOut.path());
    printResult(
        QStringLiteral("thumbnails"),
        {QStringLiteral("%1 photos").arg(asked), QStringLiteral("%1 made").arg(made.size()),
         QStringLiteral("all made %1 ms").arg(vorelMs),
         QStringLiteral("convert -thumbnail on %1 cores %2 ms")
             .arg(QThread::idealThreadCount())
             .arg(peerMs),
         QStringLiteral("ratio %1x")
             .arg(double(vorelMs) / double(std::max<qint64>(1, peerMs)), 0, 'f', 2),
         QStringLiteral("longest main-thread block while the gallery scrolls %1 ms").arg(block),
         QStringLiteral("blocks over 30 ms %1").arg(blocks.size())});
    return made.size() == asked ? 0 : 1;
}

const CommandRegistrar thumbnailsCommand("thumbnails",
                                         "thumbnails DIR [--cache FOLDER]",
                                         thumbnails,
                                         NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
