/*
 * Compares the classifying of a folder's files with the system's file tool, and the opening of an
 * animated image with a packet count by ffprobe. One command lists a folder, classifies the items
 * and then runs file over the same paths; another fills a folder with generated photos, JSON and
 * .ts files to run it on; the third handles a single image. External programs all go through
 * timeTool, whose -1 makes the calling command stop with 1. A wrong number of arguments returns 2.
 */
#include "bench/Commands.h"
#include "media/AnimatedImage.h"
#include "model/FolderListing.h"
#include "viewer/ViewerKind.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// Runs a tool to its end and gives its wall time in milliseconds, or -1.
qint64 timeTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started, is still running after ten minutes or ends with a code
    // other than 0 gives -1, and output is then left as it was.
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        return -1;
    // Read before the final elapsed(), so collecting the output is part of the reported time.
    if (output)
        *output = process.readAllStandardOutput();
    return timer.elapsed();
}

int kinds(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench kinds DIR\n");
        return 2;
    }
    const QUrl folder = QUrl::fromLocalFile(QDir(args[0]).absolutePath());
    QElapsedTimer timer;
    timer.start();
    const auto items = readFolderItems(folder, true);
    if (!items) {
        std::fprintf(stderr, "%s\n", qPrintable(items.error().message));
        return 1;
    }
    // Listing and classifying are timed apart: restart() below sets the clock back to zero, so
    // only the classifying is set against the file tool.
    const qint64 listed = timer.elapsed();
    timer.restart();
    const auto kinds = viewerKinds(*items);
    const qint64 classified = timer.elapsed();
    // A kind that never occurs has no entry, and value() reports it as 0 in the line below.
    QHash<quint8, int> counts;
    for (const auto &kind : kinds)
        ++counts[viewerKindCode(kind)];
    printResult(QStringLiteral("kinds"),
                {QStringLiteral("%1 items").arg(items->size()),
                 QStringLiteral("%1 ms").arg(classified),
                 QStringLiteral("listing %1 ms").arg(listed),
                 QStringLiteral("animation %1, image %2, text %3, media %4, json %5, lottie %6")
                     .arg(counts.value(quint8(ViewerKind::animation)))
                     .arg(counts.value(quint8(ViewerKind::image)))
                     .arg(counts.value(quint8(ViewerKind::text)))
                     .arg(counts.value(quint8(ViewerKind::media)))
                     .arg(counts.value(quint8(ViewerKind::json)))
                     .arg(counts.value(quint8(ViewerKind::lottie)))});

    // The system's type sniffer over the same files, in batches that fit a command line.
    QStringList files;
    // Folders are left out here although the classifier was given them, so the two item counts
    // printed can differ.
    for (const FileItem &item : *items) {
        if (!item.isFolder)
            files << item.url().toLocalFile();
    }
    qint64 sniffed = 0;
    // 4500 files make runs of 2000, 2000 and 500, as mid() stops at the end of the list. The sum
    // includes starting the tool once for each batch. The "--" keeps a path from being read as an
    // option.
    for (qsizetype start = 0; start < files.size(); start += 2000) {
        const qint64 ms = timeTool(
            QStringLiteral("/usr/bin/file"),
            QStringList{QStringLiteral("-b"), QStringLiteral("--mime-type"), QStringLiteral("--")}
                + files.mid(start, 2000));
        if (ms < 0) {
            std::fprintf(stderr, "/usr/bin/file failed\n");
            return 1;
        }
        sniffed += ms;
    }
    // The divisor is at least 1, because classifying a small folder can round down to 0 ms. 450 ms
    // against 30 ms prints 15.0x.
    printResult(QStringLiteral("file --mime-type"),
                {QStringLiteral("%1 items").arg(files.size()), QStringLiteral("%1 ms").arg(sniffed),
                 QStringLiteral("%1x our time")
                     .arg(double(sniffed) / qMax<qint64>(1, classified), 0, 'f', 1)});
    return 0;
}

// A folder like the one the classifier meets in a photo or web project: half PNG
// photos (every tenth animated), then JSON (some of it Lottie) and .ts files (half
// TypeScript, half transport stream).
int kindsFixture(const QStringList &args)
{
    if (args.size() != 1 && args.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench kinds-fixture DIR [ITEMS]\n");
        return 2;
    }
    const QString dir = QDir(args[0]).absolutePath();
    // Text that is not a number becomes 0, which still writes the two template pictures but none
    // of the numbered copies or items.
    const int total = args.size() == 2 ? args[1].toInt() : 10'000;
    if (!QDir().mkpath(dir))
        return 1;
    QImage photo(1024, 768, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    // Red and green are repeating ramps: at x 300, y 10 red is 310 & 0xFF = 54 and green is 900 &
    // 0xFF = 132. The random blue, 0 to 63, keeps the PNG from shrinking to almost nothing.
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb((x + y) & 0xFF, (x * 3) & 0xFF, int(random->bounded(64)));
    }
    // This picture is number 0 of the photos and also the source from which the still copies below
    // are made.
    const QString still = dir + QStringLiteral("/photo-00000.png");
    if (!photo.save(still))
        return 1;
    const QString animated = dir + QStringLiteral("/anim-00000.png");
    if (timeTool(QStringLiteral("/usr/bin/ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x240:rate=10"), QStringLiteral("-frames:v"),
                  QStringLiteral("20"), QStringLiteral("-f"), QStringLiteral("apng"), animated})
        < 0)
        return 1;
    const QByteArray lottie = R"({"v":"5.7.4","fr":30,"ip":0,"op":90,"w":512,"h":512,"layers":[)"
                              + QByteArray(3000, ' ') + "]}";
    const QByteArray json = R"({"name":"package","version":"1.0.0","dependencies":{}})";
    const QByteArray typescript = "export function add(a: number, b: number) { return a + b; }\n";
    // Four packets of 188 bytes, each opening with the transport stream sync byte 0x47, at offsets
    // 0, 188, 376 and 564; the rest is filler.
    QByteArray stream(188 * 4, '\xff');
    for (int packet = 0; packet < 4; ++packet)
        stream[packet * 188] = 0x47;

    // Opening with WriteOnly empties an existing file, so a repeated run rewrites these items. A
    // short write counts as a failure.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const int photos = total / 2;
    // Starts at 1 because photo-00000.png is already there. With 10000 items this runs to 4999,
    // and the multiples of ten from 10 to 4990 become animated copies.
    for (int i = 1; i < photos; ++i) {
        const bool isAnimated = i % 10 == 0;
        const QString name =
            QStringLiteral("%1/%2-%3.png")
                .arg(dir, isAnimated ? QStringLiteral("anim") : QStringLiteral("photo"))
                .arg(i, 5, 10, QLatin1Char('0'));
        // QFile::copy never overwrites, so on a repeated run it fails for names already present;
        // these are kept as they are and accepted.
        if (!QFile::copy(isAnimated ? animated : still, name) && !QFile::exists(name))
            return 1;
    }
    // Numbering goes on where the photos stopped, and the remainder by 4 picks the content. With
    // 10000 items, 5000 is Lottie, 5001 plain JSON, 5002 TypeScript and 5003 a transport stream,
    // 1250 of each in all.
    for (int i = photos; i < total; ++i) {
        const int sort = i % 4;
        const QString base = QStringLiteral("%1/item-%2").arg(dir).arg(i, 5, 10, QLatin1Char('0'));
        const bool ok = sort == 0   ? write(base + QStringLiteral(".json"), lottie)
                        : sort == 1 ? write(base + QStringLiteral(".json"), json)
                        : sort == 2 ? write(base + QStringLiteral(".ts"), typescript)
                                    : write(base + QStringLiteral(".ts"), stream);
        if (!ok)
            return 1;
    }
    printResult(QStringLiteral("kinds-fixture"), {QStringLiteral("%1 items").arg(total), dir});
    return 0;
}

int frames(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench frames FILE\n");
        return 2;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(args[0]).absoluteFilePath());
    QElapsedTimer timer;
    timer.start();
    const auto image = AnimatedImage::open(url);
    // Read before the check and the printing, so the time covers open() alone.
    const qint64 opened = timer.elapsed();
    if (!image) {
        std::fprintf(stderr, "not an image: %s\n", qPrintable(args[0]));
        return 1;
    }
    printResult(QStringLiteral("frames"),
                {QStringLiteral("%1 frames").arg(image->frameCount()),
                 QStringLiteral("%1 ms").arg(opened),
                 QStringLiteral("%1 s in all").arg(image->timeOffset(image->frameCount()))});
    QByteArray output;
    // ffprobe has to read through the file to count the packets of the first video stream. The csv
    // form leaves just the number and a line break, which trimmed() removes below.
    const qint64 probed =
        timeTool(QStringLiteral("/usr/bin/ffprobe"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                  QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                  QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets"),
                  QStringLiteral("-of"), QStringLiteral("csv=p=0"), args[0]},
                 &output);
    if (probed < 0) {
        std::fprintf(stderr, "/usr/bin/ffprobe failed\n");
        return 1;
    }
    printResult(QStringLiteral("ffprobe -count_packets"),
                {QStringLiteral("%1 frames").arg(QString::fromLatin1(output.trimmed())),
                 QStringLiteral("%1 ms").arg(probed)});
    return 0;
}

// These objects are built when the program starts, each tying a command name and its usage text to
// the function that runs it.
const CommandRegistrar kindsCommand("kinds", "kinds DIR", kinds);
const CommandRegistrar
    kindsFixtureCommand("kinds-fixture", "kinds-fixture DIR [ITEMS]", kindsFixture);
const CommandRegistrar framesCommand("frames", "frames FILE", frames);

} // namespace

} // namespace Vorel::Bench
