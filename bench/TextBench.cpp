/*
 * Times the viewer's text handling beside command-line tools doing comparable work on the same
 * file, and registers the benchmarks as commands. Each command checks its arguments, takes its own
 * figures in this process, then runs the outside tool as a child process and hands both sets of
 * figures to printResult as one row. Wrong arguments return 2 and a file that cannot be read
 * returns 1. A tool that fails does not fail the command: its figure reads "failed" and the
 * command still returns 0. Times are held as milliseconds in doubles throughout.
 */
#include "bench/Commands.h"
#include "viewer/JsonFormatting.h"
#include "viewer/SyntaxHighlighter.h"
#include "viewer/TextFile.h"
#include "viewerui/EditorViewport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>

namespace Vorel::Bench {

namespace {

QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

// Wall time of a tool run with its output thrown away; -1 when it could not run.
double timeTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    // Standard output stays a pipe only when the caller wants the text; QProcess then buffers it
    // in memory while waiting.
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // False covers a program that did not start and one still running after ten minutes; a crash
    // is caught by the exit status. The exit code is not looked at, so a tool that ends with an
    // error code still yields a time.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    // Taken before the output is copied out. It includes starting the process, which the
    // in-process figures do not have.
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    // Written only on success, so after a failure the caller's array keeps what it held.
    if (output)
        *output = process.readAllStandardOutput();
    return elapsed;
}

// The shortest of the runs, in milliseconds, as the one least disturbed by other load. With runs
// below 1 it returns the 1e300 it starts from.
template <typename F> double bestOf(int runs, F &&run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// vorel-bench highlight FILE LANG: colours the file in an editor as the viewer
// will (the top at once, the rest in slices from the event loop), then times
// keystrokes in the middle; beside source-highlight on the same file.
int highlight(const QStringList &args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vorel-bench highlight FILE LANG\n");
        return 2;
    }
    const auto file = loadTextFile(QUrl::fromLocalFile(QFileInfo(args[0]).absoluteFilePath()));
    if (!file) {
        std::fprintf(stderr, "%s\n", qPrintable(file.error().message));
        return 1;
    }
    QPlainTextEdit editor;
    editor.resize(1000, 800);
    editor.setPlainText(file->text);
    editor.show();
    // Handles the events that showing the window has queued, so that they are not counted in the
    // colouring below.
    QCoreApplication::processEvents();
    SyntaxHighlighter highlighter(editor.document());
    followVisibleBlocks(&editor, &highlighter, [&highlighter](int first, int last) {
        highlighter.setVisibleBlocks(first, last);
    });

    QElapsedTimer total;
    total.start();
    QElapsedTimer slice;
    slice.start();
    // What setLanguage does before returning is the first slice, and each later pass of the event
    // loop is one more. If it takes 4 ms and two passes take 2 and 7 ms, the first slice is 4, the
    // longest 7 and the count 3.
    highlighter.setLanguage(args[1]);
    double longestSlice = double(slice.nsecsElapsed()) / 1e6;
    const double firstSlice = longestSlice;
    int slices = 1;
    while (!highlighter.isColouringDone()) {
        slice.restart();
        QCoreApplication::processEvents();
        longestSlice = std::max(longestSlice, double(slice.nsecsElapsed()) / 1e6);
        ++slices;
    }
    const double colourAll = double(total.nsecsElapsed()) / 1e6;

    // One keystroke in the middle, as typing: a character inserted and coloured.
    QList<double> keystrokes;
    const int middle = editor.document()->blockCount() / 2;
    // Each keystroke goes to the end of a different line: in a file of 1000 lines, blocks 500 to
    // 520.
    for (int i = 0; i < 21; ++i) {
        QTextCursor cursor(editor.document()->findBlockByNumber(middle + i));
        cursor.movePosition(QTextCursor::EndOfBlock);
        // Started once the cursor is in place, so only the insertion and what it triggers directly
        // are timed; work left to the event loop is not.
        QElapsedTimer key;
        key.start();
        cursor.insertText(QStringLiteral("x"));
        keystrokes.append(double(key.nsecsElapsed()) / 1e6);
    }
    // Sorted for the report: of 21 values, index 10 is the median and the last is the maximum.
    std::sort(keystrokes.begin(), keystrokes.end());

    // The same colouring in a document no editor shows: the table-driven work
    // without the editor's line layout.
    QTextDocument document;
    // Plain-text layout as in the editor, set before the text so that QTextDocument does not make
    // its default rich-text one. The document owns it.
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    // Filled from the loaded text, so the characters typed above are not in it.
    document.setPlainText(file->text);
    SyntaxHighlighter bare(&document);
    QElapsedTimer bareTimer;
    bareTimer.start();
    bare.setLanguage(args[1]);
    while (!bare.isColouringDone())
        QCoreApplication::processEvents();
    const double colourDocument = double(bareTimer.nsecsElapsed()) / 1e6;

    const double tool = timeTool(QStringLiteral("/usr/bin/source-highlight"),
                                 {QStringLiteral("-f"), QStringLiteral("esc"), QStringLiteral("-s"),
                                  args[1], QStringLiteral("-i"), args[0], QStringLiteral("-o"),
                                  QStringLiteral("/dev/null")});
    // The ratio is the tool's time over the editor's: 200 ms against 50 ms prints 4.0x, so above 1
    // the editor was faster. A failed tool prints 0.0x.
    printResult(
        QStringLiteral("highlight %1").arg(args[1]),
        {QStringLiteral("%1 bytes, %2 lines")
             .arg(QFileInfo(args[0]).size())
             .arg(editor.document()->blockCount()),
         QStringLiteral("all coloured %1 in %2 slices").arg(ms(colourAll)).arg(slices),
         QStringLiteral("without an editor %1").arg(ms(colourDocument)),
         QStringLiteral("first slice %1").arg(ms(firstSlice)),
         QStringLiteral("longest slice %1").arg(ms(longestSlice)),
         QStringLiteral("keystroke median %1, max %2")
             .arg(ms(keystrokes[keystrokes.size() / 2]), ms(keystrokes.last())),
         QStringLiteral("source-highlight %1").arg(tool < 0 ? QStringLiteral("failed") : ms(tool)),
         QStringLiteral("ratio %1x").arg(tool < 0 ? 0.0 : tool / colourAll, 0, 'f', 1)});
    return 0;
}

// vorel-bench text FILE: loadTextFile beside uchardet and iconv to UTF-8.
int text(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench text FILE\n");
        return 2;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(args[0]).absoluteFilePath());
    // A file that cannot be read (a FIFO among them) ends here, before the tools,
    // which would wait on it.
    if (const auto first = loadTextFile(url); !first) {
        std::fprintf(stderr, "%s\n", qPrintable(first.error().message));
        return 1;
    }
    QByteArray encoding;
    bool complete = false;
    // Each run overwrites encoding and complete, so the row shows those of the last successful
    // load.
    const double ours = bestOf(3, [&] {
        const auto file = loadTextFile(url);
        if (file) {
            encoding = file->encoding;
            complete = file->isComplete;
        }
    });
    QByteArray detected;
    // Means that no pair has succeeded yet; the report tests for above 1e299, which no real time
    // reaches.
    double tools = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double detect = timeTool(QStringLiteral("/usr/bin/uchardet"), {args[0]}, &detected);
        // iconv needs the encoding uchardet printed, trimmed of its newline, so the two run in
        // turn and their times add up.
        const double convert =
            timeTool(QStringLiteral("/usr/bin/iconv"),
                     {QStringLiteral("-f"), QString::fromLatin1(detected.trimmed()),
                      QStringLiteral("-t"), QStringLiteral("UTF-8"), args[0]});
        // The best pair counts, not the best of each tool: 5 + 20 and 7 + 16 give 23, not 21.
        if (detect >= 0 && convert >= 0)
            tools = std::min(tools, detect + convert);
    }
    printResult(QStringLiteral("text"),
                {QStringLiteral("%1 bytes").arg(QFileInfo(args[0]).size()),
                 QStringLiteral("loadTextFile %1 (%2%3)")
                     .arg(ms(ours), QString::fromLatin1(encoding),
                          complete ? QString() : QStringLiteral(", incomplete")),
                 QStringLiteral("uchardet+iconv %1 (%2)")
                     .arg(tools > 1e299 ? QStringLiteral("failed") : ms(tools),
                          QString::fromLatin1(detected.trimmed()))});
    return 0;
}

// vorel-bench json FILE: prettyPrintJSON beside jq.
int json(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench json FILE\n");
        return 2;
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[0]));
        return 1;
    }
    // Read and decoded outside the timing, so ours covers formatting alone, while jq's time also
    // holds its start, reading and writing.
    const QString source = QString::fromUtf8(in.readAll());
    qsizetype length = 0;
    // The size is kept for the report; it counts UTF-16 units, whereas the input is given in
    // bytes.
    const double ours = bestOf(3, [&] { length = prettyPrintJSON(source).size(); });
    double tool = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double run = timeTool(QStringLiteral("/usr/bin/jq"), {QStringLiteral("."), args[0]});
        if (run >= 0)
            tool = std::min(tool, run);
    }
    printResult(QStringLiteral("json"),
                {QStringLiteral("%1 bytes in, %2 characters out")
                     .arg(QFileInfo(args[0]).size())
                     .arg(length),
                 QStringLiteral("prettyPrintJSON %1").arg(ms(ours)),
                 QStringLiteral("jq %1").arg(tool > 1e299 ? QStringLiteral("failed") : ms(tool))});
    return 0;
}

// Constructed during static initialisation, as are the two below. This one asks for widgets
// because highlight creates a QPlainTextEdit; text and json create none.
const CommandRegistrar
    highlightCommand("highlight", "highlight FILE LANG", highlight, NeedsWidgets::Yes);
const CommandRegistrar textCommand("text", "text FILE", text);
const CommandRegistrar jsonCommand("json", "json FILE", json);

} // namespace

} // namespace Vorel::Bench
