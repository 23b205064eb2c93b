/*
 * Measures how long the preview column takes to show each item of a folder, one after the other.
 * An empty or missing folder is first filled with fixtures through ffmpeg. The items are then
 * shown in name order by one controller, the event loop runs until the column has something to
 * show or 10 seconds are over, and the time and the longest main-thread gap are filed by kind.
 * After that the .jpg files are decoded with djpeg, as a yardstick for the photo times. The meter
 * has to be reset before each item, since its longest gap is read per item.
 */
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "model/FileItem.h"
#include "model/FolderSizeCalculator.h"
#include "platform/LocalPath.h"
#include "viewerui/AnimationPlayerView.h"
#include "viewerui/GenericPreview.h"
#include "viewerui/ImagePreviewSlot.h"
#include "viewerui/PreviewViewController.h"
#include "viewerui/VideoSurface.h"
#include "views/PreviewBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

namespace Vorel::Bench {

namespace {

// True when the tool ended within ten minutes with exit code 0; a failed start also gives false.
// With -nostdin it does not read from the terminal, and -y lets it overwrite an existing output
// file without asking.
bool runFfmpeg(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/ffmpeg"),
               QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                           QStringLiteral("error"), QStringLiteral("-y")}
                   + arguments);
    return tool.waitForFinished(600'000) && tool.exitCode() == 0;
}

// 200 items: 40 photos of 24 megapixels, 50 GIFs (half of them animated), 20 short
// videos, 30 folders and 60 text files, the kinds interleaved.
bool makeFixtures(const QString &folder)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    std::fprintf(stderr, "making the fixtures in %s\n", qPrintable(folder));
    const QString photo = dir.filePath(QStringLiteral("photo-source.jpg"));
    // Each source is encoded once and then copied under many names, so ffmpeg runs four times
    // rather than once per file.
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=6000x4000"), QStringLiteral("-frames:v"),
                    QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("3"), photo}))
        return false;
    const QString stillGif = dir.filePath(QStringLiteral("still-source.gif"));
    const QString movingGif = dir.filePath(QStringLiteral("moving-source.gif"));
    const QString video = dir.filePath(QStringLiteral("video-source.mp4"));
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=480x360"), QStringLiteral("-frames:v"),
                    QStringLiteral("1"), stillGif})
        || !runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc=size=320x240:rate=10"), QStringLiteral("-t"),
                       QStringLiteral("2"), movingGif})
        || !runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc=size=1280x720:rate=25"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=440"), QStringLiteral("-t"),
                       QStringLiteral("3"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                       QStringLiteral("-shortest"), video}))
        return false;
    // The kinds in a fixed shuffled order, so each run meets the same sequence.
    QList<int> kinds;
    // Kinds 0 to 5 are photo, still GIF, moving GIF, video, folder and text file, as the switch
    // below maps them; the counts add up to 40 + 25 + 25 + 20 + 30 + 60 = 200.
    for (const auto &[kind, count] :
         {std::pair{0, 40}, {1, 25}, {2, 25}, {3, 20}, {4, 30}, {5, 60}})
        kinds.append(QList<int>(count, kind));
    std::shuffle(kinds.begin(), kinds.end(), std::mt19937(2026));
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        // The padded index leads the name, so a listing sorted by name gives back the shuffled
        // order: the item at index 7 starts with 007-.
        const QString stem = dir.filePath(QStringLiteral("%1-").arg(i, 3, 10, QLatin1Char('0')));
        bool made = false;
        const auto writeText = [](const QString &path) {
            QFile text(path);
            return text.open(QIODevice::WriteOnly) && text.write("notes\n") > 0;
        };
        switch (kinds[i]) {
        case 0:
            made = QFile::copy(photo, stem + QStringLiteral("photo.jpg"));
            break;
        case 1:
            made = QFile::copy(stillGif, stem + QStringLiteral("still.gif"));
            break;
        case 2:
            made = QFile::copy(movingGif, stem + QStringLiteral("moving.gif"));
            break;
        case 3:
            made = QFile::copy(video, stem + QStringLiteral("clip.mp4"));
            break;
        case 4:
            made = QDir().mkpath(stem + QStringLiteral("folder/inner"))
                   && writeText(stem + QStringLiteral("folder/inner/a.txt"));
            break;
        default:
            made = writeText(stem + QStringLiteral("notes.txt"));
            break;
        }
        if (!made)
            return false;
    }
    // The four sources sit in the same folder and would otherwise be listed and measured as items
    // too.
    for (const QString &source : {photo, stillGif, movingGif, video})
        QFile::remove(source);
    return true;
}

// Whether the column shows its preview: a picture decoded, an animation's or a video's
// first picture, an icon or the generic preview.
bool previewShown(QWidget *view)
{
    if (view == nullptr)
        return false;
    if (auto *slot = qobject_cast<ImagePreviewSlot *>(view)) {
        QWidget *content = slot->content();
        // A picture that failed to decode counts as shown, or the caller would wait its full 10
        // seconds for it.
        if (auto *still = qobject_cast<ImagePreviewView *>(content))
            return !still->image().isNull() || still->hasFailed();
        if (auto *animation = qobject_cast<AnimationPlayerView *>(content))
            return animation->shownFrame() >= 0;
        return content != nullptr;
    }
    // The media plugin's player, known by its class name: this module links no media library.
    if (view->inherits("Vorel::InlineMediaPlayer")) {
        const auto *surface = view->findChild<VideoSurface *>();
        return surface != nullptr && !surface->currentImage().isNull();
    }
    return true;
}

// Nearest-rank value of a list taken by copy, so sorting leaves the caller's order alone. For 200
// values and 0.95 the index is 0.95 * 199 + 0.5 = 189.55, cut to 189, the 190th smallest. An empty
// list gives -1.
qint64 percentile(QList<qint64> values, double fraction)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const auto index = qsizetype(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The output goes to /dev/null, so storing a decoded picture on disk is not part of the run.
qint64 timeDjpegScaled(const QString &path)
{
    return toolRunMs(QStringLiteral("djpeg"),
                     {QStringLiteral("-scale"), QStringLiteral("1/8"), QStringLiteral("-outfile"),
                      QStringLiteral("/dev/null"), path});
}

int previewBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench preview DIR (made with 200 mixed files when "
                             "missing or empty)\n");
        return 2;
    }
    const QString folder = QDir(args[0]).absolutePath();
    // QDir::isEmpty is also true for a folder that does not exist, so both cases lead to the
    // fixtures; a folder with anything in it is measured as it stands.
    if (QDir(folder).isEmpty() && !makeFixtures(folder)) {
        std::fprintf(stderr, "cannot make the fixtures in %s\n", qPrintable(folder));
        return 1;
    }
    QList<FileItem> items;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (const auto item = readFileItem(QUrl::fromLocalFile(QDir(folder).filePath(name))))
            items.append(*item);
    }

    FolderSizeCalculator sizes;
    PreviewViewController preview(&sizes, nullptr);
    preview.widget()->resize(300, 900);
    preview.widget()->show();
    // Lets the first show and layout settle, so the first item is not charged for them.
    spinFor(200);

    QList<qint64> all;
    QList<qint64> jpegs;
    QStringList jpegPaths;
    QMap<QString, QList<qint64>> byKind;
    int timedOut = 0;
    MainThreadMeter meter;
    qint64 longest = 0;
    QMap<QString, qint64> blockByKind;
    for (const FileItem &item : std::as_const(items)) {
        meter.reset();
        QElapsedTimer clock;
        clock.start();
        preview.showPreview({item}, QUrl::fromLocalFile(folder));
        // The view is asked for again on each pass rather than kept, so one that the controller
        // swaps in meanwhile is the one tested.
        while (!previewShown(preview.previewView()) && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        const qint64 ms = clock.elapsed();
        // Tested anew instead of by the clock, so a preview that appears on the last pass is not
        // counted as timed out. An item that did time out still enters the lists, with its 10
        // seconds or more.
        if (!previewShown(preview.previewView()))
            ++timedOut;
        all.append(ms);
        // Folders get a fixed key, as their names need not carry a suffix: 004-folder would give
        // an empty one.
        const QString kind =
            item.isFolder ? QStringLiteral("folder") : QFileInfo(item.name).suffix().toLower();
        byKind[kind].append(ms);
        // The step's own block, the next item's build included in its own.
        spinFor(20);
        blockByKind[kind] = std::max(blockByKind.value(kind), meter.longestGap());
        longest = std::max(longest, meter.longestGap());
        if (item.name.endsWith(u".jpg")) {
            jpegs.append(ms);
            jpegPaths.append(displayPath(item.url()));
        }
    }
    preview.clearPreview();

    QList<qint64> djpeg;
    // Runs after the previews are done and cleared, so the external processes do not compete with
    // them for the processor.
    for (const QString &path : std::as_const(jpegPaths))
        djpeg.append(timeDjpegScaled(path));

    const qint64 jpegMedian = percentile(jpegs, 0.5);
    const qint64 djpegMedian = percentile(djpeg, 0.5);
    printResult(QStringLiteral("preview"),
                {QStringLiteral("%1 items").arg(items.size()),
                 QStringLiteral("p50 %1 ms").arg(percentile(all, 0.5)),
                 QStringLiteral("p95 %1 ms").arg(percentile(all, 0.95)),
                 QStringLiteral("max %1 ms").arg(percentile(all, 1.0)),
                 QStringLiteral("longest main-thread block %1 ms").arg(longest),
                 QStringLiteral("%1 not shown within 10 s").arg(timedOut)});
    // QMap iterates in key order, so the lines per kind come out sorted by suffix, whatever order
    // the items were met in.
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        printResult(it.key(),
                    {QStringLiteral("%1 items").arg(it.value().size()),
                     QStringLiteral("p50 %1 ms").arg(percentile(it.value(), 0.5)),
                     QStringLiteral("p95 %1 ms").arg(percentile(it.value(), 0.95)),
                     QStringLiteral("longest block %1 ms").arg(blockByKind.value(it.key()))});
    // A ratio of 2.00 means the preview's median is twice that of djpeg; 0.00 is printed when the
    // djpeg median is 0 or, with no photos, -1.
    printResult(
        QStringLiteral("jpeg"),
        {QStringLiteral("%1 photos").arg(jpegs.size()),
         QStringLiteral("preview p50 %1 ms").arg(jpegMedian),
         QStringLiteral("p95 %1 ms").arg(percentile(jpegs, 0.95)),
         QStringLiteral("djpeg -scale 1/8 p50 %1 ms").arg(djpegMedian),
         QStringLiteral("ratio %1")
             .arg(djpegMedian > 0 ? double(jpegMedian) / double(djpegMedian) : 0.0, 0, 'f', 2)});
    return 0;
}

const CommandRegistrar registrar("preview", "DIR", previewBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
