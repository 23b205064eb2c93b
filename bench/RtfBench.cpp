#include "bench/Commands.h"
#include "viewer/RtfCodec.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextDocument>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// vorel-bench rtf FILE: readRtf into a document, as the rich-text viewer's worker would,
// best of three; the paragraphs read, or why the file is unreadable.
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
    printResult(QStringLiteral("rtf"),
                {QStringLiteral("%1 bytes, %2 paragraphs").arg(data.size()).arg(paragraphs),
                 QStringLiteral("readRtf %1 ms").arg(best, 0, 'f', 1)});
    return 0;
}

const CommandRegistrar rtfCommand("rtf", "rtf FILE", rtf, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
