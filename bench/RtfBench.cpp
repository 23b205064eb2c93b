#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "viewer/RtfCodec.h"
#include "viewerui/RichTextEditorView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace Vorel::Bench {

namespace {

struct ViewTimes
{
    double shown = 0;   // from opening the view until the document is shown
    qint64 longest = 0; // the longest main-thread block meanwhile and just after
    double closed = 0;  // deleting the view with its document
};

// Opens FILE in the rich-text view, shown offscreen, as the viewer does.
std::optional<ViewTimes> openInView(const QString &path)
{
    ViewTimes times;
    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    auto view = std::make_unique<RichTextEditorView>(QUrl::fromLocalFile(path));
    view->resize(900, 700);
    view->show();
    bool loaded = false;
    QObject::connect(view.get(), &RichTextEditorView::loaded, [&loaded] { loaded = true; });
    while (!loaded && timer.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!loaded)
        return std::nullopt;
    times.shown = double(timer.nsecsElapsed()) / 1e6;
    // The layout that follows a document shown goes on in steps of the event loop.
    spinFor(500);
    times.longest = meter.longestGap();
    timer.restart();
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    times.closed = double(timer.nsecsElapsed()) / 1e6;
    return times;
}

template <typename T> T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// vorel-bench rtf FILE: readRtf into a document, as the rich-text viewer's worker would,
// best of three; then FILE opened in the rich-text view five times, medians of the time
// until it is shown, of the longest main-thread block (until half a second after) and
// of closing the view; the paragraphs read, or why the file is unreadable.
int rtf(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench rtf FILE\n");
        return 2;
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[0]));
        return 1;
    }
    const QByteArray data = in.readAll();
    double best = 1e300;
    int paragraphs = 0;
    QString failure;
    for (int i = 0; i < 3; ++i) {
        QTextDocument document;
        QElapsedTimer timer;
        timer.start();
        failure = readRtf(data, &document).failure;
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        paragraphs = document.blockCount();
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "unreadable: %s\n", qPrintable(failure));
        return 1;
    }
    QList<double> shown;
    QList<qint64> longest;
    QList<double> closed;
    for (int i = 0; i < 5; ++i) {
        const std::optional<ViewTimes> times = openInView(QFileInfo(args[0]).absoluteFilePath());
        if (!times) {
            std::fprintf(stderr, "the view did not show the document within two minutes\n");
            return 1;
        }
        shown.append(times->shown);
        longest.append(times->longest);
        closed.append(times->closed);
    }
    printResult(QStringLiteral("rtf"),
                {QStringLiteral("%1 bytes, %2 paragraphs").arg(data.size()).arg(paragraphs),
                 QStringLiteral("readRtf %1 ms").arg(best, 0, 'f', 1),
                 QStringLiteral("view shown %1 ms").arg(median(shown), 0, 'f', 1),
                 QStringLiteral("longest main-thread block %1 ms").arg(median(longest)),
                 QStringLiteral("view closed %1 ms").arg(median(closed), 0, 'f', 1)});
    return 0;
}

const CommandRegistrar rtfCommand("rtf", "rtf FILE", rtf, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
