#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "platform/IoExecutor.h"
#include "web/MarkdownPage.h"

#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

namespace Vorel::Bench {

namespace {

// vorel-bench markdown-brackets [KB]: one paragraph of "![[]()" (240 KB unless given),
// the pattern that Debian's cmark-gfm takes in time growing with its square, rendered
// on a worker as the document scheme does: the time until the page is made, the
// longest main-thread block meanwhile and the process's peak memory.
int markdownBrackets(const QStringList &args)
{
    const int kilobytes = args.isEmpty() ? 240 : args[0].toInt();
    if (kilobytes <= 0) {
        std::fprintf(stderr, "usage: vorel-bench markdown-brackets [KB]\n");
        return 2;
    }
    const QString text = QStringLiteral("![[]()").repeated(kilobytes * 1024 / 6);
    MainThreadMeter meter;
    QObject context;
    std::optional<qsizetype> pageSize;
    QElapsedTimer timer;
    timer.start();
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, &context,
        [text](const IoExecutor::Token &) { return renderMarkdownPage(text).size(); },
        [&pageSize](qsizetype size) { pageSize = size; });
    runUntil([&] { return pageSize.has_value(); }, 600'000);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    spinFor(100);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    printResult(QStringLiteral("markdown-brackets"),
                {QStringLiteral("%1 bytes").arg(text.size()),
                 QStringLiteral("page %1 bytes in %2 ms").arg(pageSize.value_or(0)).arg(elapsed, 0, 'f', 1),
                 QStringLiteral("longest main-thread block %1 ms").arg(meter.longestGap()),
                 QStringLiteral("%1 MiB peak RSS").arg(usage.ru_maxrss / 1024)});
    return pageSize ? 0 : 1;
}

const CommandRegistrar markdownBracketsCommand("markdown-brackets",
                                               "markdown-brackets [KB]",
                                               markdownBrackets);

} // namespace

} // namespace Vorel::Bench
