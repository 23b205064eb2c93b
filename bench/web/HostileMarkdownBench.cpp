#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "platform/IoExecutor.h"
#include "web/MarkdownPage.h"

#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

namespace Vorel::Bench {

namespace {

// vorel-bench markdown-brackets [KB [SPLIT]]: one paragraph of "![[]()" (240 KB unless
// given), the pattern that Debian's cmark-gfm takes in time growing with its square, or
// with SPLIT ("ff", "vt") stretches of 600 bytes between lines holding only a form
// feed or a vertical tab (blank to a trim, text to the renderer), "list-fence" the
// paragraph after a list item that opens a fence (which ends with the item), or
// "paragraphs" paragraphs of 15 KB, each just within the longest stretch rendered;
// rendered on a worker
// as the document scheme does: the time until the page is made, the longest main-thread
// block meanwhile and the process's peak memory.
int markdownBrackets(const QStringList &args)
{
    const int kilobytes = args.isEmpty() ? 240 : args[0].toInt();
    const QString split = args.value(1);
    const QStringList splits{QString(), QStringLiteral("ff"), QStringLiteral("vt"),
                             QStringLiteral("list-fence"), QStringLiteral("paragraphs")};
    if (kilobytes <= 0 || !splits.contains(split)) {
        std::fprintf(stderr,
                     "usage: vorel-bench markdown-brackets [KB [ff|vt|list-fence|paragraphs]]\n");
        return 2;
    }
    const QString brackets = QStringLiteral("![[]()");
    QString text;
    if (split.isEmpty())
        text = brackets.repeated(kilobytes * 1024 / 6);
    else if (split == u"list-fence")
        text = QStringLiteral("- item\n  ```\n\n") + brackets.repeated(kilobytes * 1024 / 6);
    else if (split == u"paragraphs")
        text = (brackets.repeated(2500) + QStringLiteral("\n\n")).repeated(kilobytes / 15 + 1);
    else
        text = (brackets.repeated(100)
                + (split == u"ff" ? QStringLiteral("\n\f\n") : QStringLiteral("\n\v\n")))
                   .repeated(kilobytes * 1024 / 603);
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

const CommandRegistrar markdownBracketsCommand(
    "markdown-brackets", "markdown-brackets [KB [ff|vt|list-fence|paragraphs]]", markdownBrackets);

} // namespace

} // namespace Vorel::Bench
