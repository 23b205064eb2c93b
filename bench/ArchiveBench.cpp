/*
 * Times the archive viewer's listing and extraction against the command-line archiver, and offers
 * two untimed or single-run helpers for checking results by hand. Listing is asynchronous: a model
 * is created, and a local event loop runs until it reports that it has stopped working. Extraction
 * is a plain blocking call whose result holds either nothing or a problem. The comparison
 * alternates the tool and the viewer's code within each run and keeps the smallest time of each,
 * so a single slow run does not decide the ratio.
 */
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "platform/LocalPath.h"
#include "viewer/ArchiveListing.h"
#include "viewerui/ArchiveExtractor.h"
#include "viewerui/ArchiveViewerModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace Vorel::Bench {

namespace {

QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

// Wall time in milliseconds from launch to exit, process start included. Gives -1 when the tool
// cannot start, crashes or takes more than ten minutes.
double timeTool(const QStringList &arguments)
{
    QProcess process;
    // Sending the output to the null device keeps this process from having to collect a listing
    // that may be long.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(archiverPath(), arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// Waits in the event loop, without spinning, until the model has its listing.
void waitForListing(ArchiveViewerModel &model)
{
    // A model that has already finished may not emit changed again, and the loop below would then
    // wait for ever.
    if (!model.isWorking())
        return;
    QEventLoop loop;
    // The signal can also come while work goes on, so isWorking() decides when to quit. With the
    // loop as context, the connection ends when the loop is destroyed, before its captured
    // reference goes stale.
    QObject::connect(&model, &ArchiveViewerModel::changed, &loop, [&] {
        if (!model.isWorking())
            loop.quit();
    });
    loop.exec();
}

// The viewer's listing of `url`, one member a line as "d|f SIZE PATH", for checking
// the members against the tool's own verbose listing.
int printEntries(const QUrl &url)
{
    auto model = ArchiveViewerModel::create(url, {});
    waitForListing(*model);
    if (model->problem()) {
        std::fprintf(stderr, "%s\n", qPrintable(model->problem()->description()));
        return 1;
    }
    // Paths are written as UTF-8 whatever the locale, which keeps the lines comparable with
    // another listing.
    for (const ArchiveEntry &entry : model->entries())
        std::printf("%c %lld %s\n", entry.isFolder ? 'd' : 'f', static_cast<long long>(entry.size),
                    entry.path.toUtf8().constData());
    return 0;
}

// vorel-bench archive FILE: the viewer's listing (tool run, parsing and tree, results
// delivered to the main thread) and its extraction, each beside the tool alone on the
// same file, best of three; and the longest the main thread was kept from its loop.
// With --entries, the members of one listing instead, untimed.
int archive(const QStringList &commandArgs)
{
    // A copy, so that the option can be removed and the remaining arguments checked the same way
    // in both modes. The option is recognised only in first place.
    QStringList args = commandArgs;
    const bool entriesOnly = !args.isEmpty() && args.first() == u"--entries";
    if (entriesOnly)
        args.removeFirst();
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench archive [--entries] FILE\n");
        return 2;
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    const QUrl url = urlFromLocalPath(QFile::encodeName(path));
    if (entriesOnly)
        return printEntries(url);
    constexpr int runs = 3;

    // Starts above any real time, so the first run replaces it: runs of 120, 95 and 101 ms leave
    // 95.
    double toolList = 1e300;
    double ourList = 1e300;
    qint64 longestGap = 0;
    qsizetype members = 0;
    for (int i = 0; i < runs; ++i) {
        toolList = std::min(toolList, timeTool({QStringLiteral("-tvf"), path}));
        // Made after the tool's run, since waiting for that process blocks the main thread and
        // would count as the viewer's block.
        MainThreadMeter meter;
        QElapsedTimer timer;
        timer.start();
        auto model = ArchiveViewerModel::create(url, {});
        waitForListing(*model);
        ourList = std::min(ourList, double(timer.nsecsElapsed()) / 1e6);
        // Lets events still pending be handled before the meter is read. The listing time is
        // already taken, so this does not add to it.
        QCoreApplication::processEvents();
        longestGap = std::max(longestGap, meter.longestGap());
        members = model->entries().size();
        if (model->problem()) {
            std::fprintf(stderr, "%s\n", qPrintable(model->problem()->description()));
            return 1;
        }
    }

    double toolExtract = 1e300;
    double ourExtract = 1e300;
    for (int i = 0; i < runs; ++i) {
        // Both folders are made beside the archive, so the tool and the viewer's code write to the
        // same file system. They are removed at the end of each pass, outside the timed parts, and
        // every run starts with empty ones.
        QTemporaryDir toolDir(QFileInfo(path).absolutePath() + QStringLiteral("/bench-XXXXXX"));
        toolExtract =
            std::min(toolExtract,
                     timeTool({QStringLiteral("-xf"), path, QStringLiteral("-C"), toolDir.path()}));
        QTemporaryDir ourDir(QFileInfo(path).absolutePath() + QStringLiteral("/bench-XXXXXX"));
        // Names a folder that does not exist yet, as the extraction expects of its destination.
        const QUrl destination =
            urlFromLocalPath(QFile::encodeName(ourDir.filePath(QStringLiteral("out"))));
        QElapsedTimer timer;
        timer.start();
        const auto result = extractArchiveEntries(url, destination, {}, std::nullopt);
        ourExtract = std::min(ourExtract, double(timer.nsecsElapsed()) / 1e6);
        // std::monostate stands for success; the other case read here is the problem to report.
        if (!std::holds_alternative<std::monostate>(result)) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(std::get<ArchiveProblem>(result).description()));
            return 1;
        }
    }

    // A ratio above 1 means the viewer took longer than the tool: 240 ms against 200 ms gives
    // 1.200.
    printResult(QStringLiteral("archive list"),
                {QString::number(members) + QStringLiteral(" members"), ms(ourList),
                 QStringLiteral("tool ") + ms(toolList),
                 QStringLiteral("ratio ") + QString::number(ourList / toolList, 'f', 3),
                 QStringLiteral("longest main-thread block ") + QString::number(longestGap)
                     + QStringLiteral(" ms")});
    printResult(QStringLiteral("archive extract"),
                {ms(ourExtract), QStringLiteral("tool ") + ms(toolExtract),
                 QStringLiteral("ratio ") + QString::number(ourExtract / toolExtract, 'f', 3)});
    return 0;
}

const CommandRegistrar archiveCommand("archive", "archive [--entries] FILE", archive);

// vorel-bench extract ARCHIVE DEST: Extract All of the archive viewer into DEST (which
// must not exist), kept afterwards; prints each member left out, or why it failed.
int extract(const QStringList &args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench extract ARCHIVE DEST\n");
        return 2;
    }
    const QUrl archive = urlFromLocalPath(QFile::encodeName(QFileInfo(args[0]).absoluteFilePath()));
    const QUrl destination =
        urlFromLocalPath(QFile::encodeName(QFileInfo(args[1]).absoluteFilePath()));
    QStringList skipped;
    QElapsedTimer timer;
    timer.start();
    // Makes the same call as the benchmark above, but also passes a list that receives the members
    // left out.
    const auto result = extractArchiveEntries(archive, destination, {}, std::nullopt, {}, &skipped);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    // Printed before the result is examined, so members already noted as skipped are shown even
    // when the extraction fails.
    for (const QString &member : skipped)
        std::printf("skipped %s\n", qPrintable(member));
    if (const auto *problem = std::get_if<ArchiveProblem>(&result)) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(problem->description()));
        return 1;
    }
    printResult(QStringLiteral("extract"),
                {QString::number(skipped.size()) + QStringLiteral(" skipped"), ms(elapsed)});
    return 0;
}

const CommandRegistrar extractCommand("extract", "extract ARCHIVE DEST", extract);

} // namespace

} // namespace Vorel::Bench
