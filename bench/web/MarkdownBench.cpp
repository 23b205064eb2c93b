/*
 * Times one Markdown file through the in-process renderer, the command-line tool and a web view,
 * one after another so that none competes with the next. The text is loaded once for the renderer,
 * while the tool and the view are given the path. A static registrar at the end makes the command
 * known before main() runs and asks for a widgets application, which the view needs. Once the file
 * has been read, the exit status follows the view's load alone; a failed tool shows in the printed
 * line.
 */
#include "bench/Commands.h"
#include "viewer/TextFile.h"
#include "webviewers/WebDocumentView.h"
#include "web/MarkdownPage.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace Vorel::Bench {

namespace {

QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

// About 1 MB of the Markdown a README holds: headings, paragraphs with emphasis, code,
// links and smart quotes, pipe tables, task lists and fenced code.
bool writeSample(const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The size is checked before a section is added, so the file ends on a whole section and
    // passes a million bytes by less than one block.
    for (int section = 0; out.size() < 1'000'000; ++section) {
        QByteArray block = "## Section " + QByteArray::number(section) + "\n\n";
        block += "Some *emphasis*, **strong** and `code`, a [link](https://example.org/"
                 + QByteArray::number(section)
                 + ") and \"quotes\" -- with ~~struck~~ words... "
                   "The quick brown fox jumps over the lazy dog.\n\n";
        block += "| name | size | kind |\n|---|---:|:---:|\n";
        for (int row = 0; row < 5; ++row)
            block += "| item" + QByteArray::number(row) + " | " + QByteArray::number(row * 1024)
                     + " | file |\n";
        block += "\n- [x] done\n- [ ] open\n- plain item\n\n";
        block += "```cpp\nint main() { return 0; }\n```\n\n> A quote.\n\n";
        out.write(block);
    }
    return true;
}

double cmarkTool(const QString &path)
{
    return bestToolRunMs(5, QStringLiteral("/usr/bin/cmark-gfm"),
                         {QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"),
                          QStringLiteral("strikethrough"), QStringLiteral("-e"),
                          QStringLiteral("tasklist"), QStringLiteral("--smart"), path});
}

// vorel-bench markdown FILE: renderMarkdownPage alone (best of five), beside the
// cmark-gfm tool with the same extensions; then a Markdown view until its page has
// loaded. FILE is written first when it does not exist.
int markdown(const QStringList &args)
{
    // No value means the argument was unusable, which ends with the usage status 2; an unreadable
    // file ends with 1 below.
    const std::optional<QString> sample =
        sampleFileArgument(args, "vorel-bench markdown FILE", writeSample);
    if (!sample)
        return 2;
    const QString path = *sample;
    const Result<TextFile> file = loadTextFile(QUrl::fromLocalFile(path));
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    // Starts above any real time, so the first run replaces it. The smallest of the five is kept
    // as the one least disturbed by other work.
    double render = 1e300;
    qsizetype pageSize = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The page is a temporary, so freeing it falls inside the timed span as well; loading the
        // file does not.
        pageSize = renderMarkdownPage(file->text).size();
        render = std::min(render, double(timer.nsecsElapsed()) / 1e6);
    }
    const double tool = cmarkTool(path);

    // Must be set before the view below starts the engine, which reads its flags at startup. Flags
    // already in the environment win.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QElapsedTimer timer;
    timer.start();
    WebDocumentView view(QUrl::fromLocalFile(path), WebDocumentView::Content::markdown);
    view.resize(1200, 800);
    view.show();
    // Stays false when the load fails and when the two minutes run out, so both print as failed.
    bool loaded = false;
    QEventLoop wait;
    QObject::connect(&view, &WebDocumentView::pageLoaded, &wait, [&](bool ok) {
        loaded = ok;
        wait.quit();
    });
    QTimer::singleShot(120'000, &wait, &QEventLoop::quit);
    wait.exec();
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;

    // A tool time above 1e299 is taken as a failed tool. The ratio is renderer over tool: 12 ms
    // against 48 ms prints 0.25, and below 1 the renderer is the faster.
    printResult(
        QStringLiteral("markdown"),
        {QStringLiteral("%1 bytes").arg(QFileInfo(path).size()),
         QStringLiteral("page %1 bytes").arg(pageSize),
         QStringLiteral("renderMarkdownPage %1").arg(ms(render)),
         QStringLiteral("cmark-gfm %1").arg(tool > 1e299 ? QStringLiteral("failed") : ms(tool)),
         QStringLiteral("ratio %1").arg(render / tool, 0, 'f', 2),
         QStringLiteral("web view loaded %1").arg(loaded ? ms(loadMs) : QStringLiteral("failed"))});
    return loaded ? 0 : 1;
}

const CommandRegistrar markdownCommand("markdown", "markdown FILE", markdown, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
