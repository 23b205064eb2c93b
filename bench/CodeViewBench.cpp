#include "bench/BareText.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "viewer/SyntaxHighlighter.h"
#include "viewer/TextFile.h"
#include "viewerui/CodeEditorView.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/LargeTextView.h"
#include "viewerui/TextEditorView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdio>
#include <memory>

namespace Vorel::Bench {

namespace {

// The code view's two limits: the largest file it reads whole, and the largest text it
// keeps in a text document (UTF-16 code units; the samples are ASCII, so bytes); past
// it the large texts' view shows and colours it.
constexpr qint64 readCap = textFileReadCap;
constexpr qint64 colouringCap = 1'000'000;

// One line of generated source in the language of `suffix`, numbered `n`: comments,
// strings, numbers, keywords and nesting, as a real file mixes them.
QByteArray sampleLine(const QByteArray &suffix, qint64 n)
{
    const QByteArray id = QByteArray::number(n);
    const int kind = int(n % 8);
    if (suffix == "cpp") {
        switch (kind) {
        case 0:
            return "// Step " + id + ": keeps the running total within its bounds.\n";
        case 1:
            return "int step" + id + "(const std::vector<int> &values, int limit)\n";
        case 2:
            return "{\n";
        case 3:
            return "    int total = " + id + " * 3 + 0x1f; /* seeded */\n";
        case 4:
            return "    for (int v : values) total += v > limit ? limit : v;\n";
        case 5:
            return "    std::printf(\"step %d: %d\\n\", " + id + ", total);\n";
        case 6:
            return "    return total;\n";
        default:
            return "}\n";
        }
    }
    if (suffix == "js") {
        switch (kind) {
        case 0:
            return "// Step " + id + ": keeps the running total within its bounds.\n";
        case 1:
            return "export function step" + id + "(values, limit) {\n";
        case 2:
            return "  let total = " + id + " * 3 + 0x1f; /* seeded */\n";
        case 3:
            return "  for (const v of values) total += v > limit ? limit : v;\n";
        case 4:
            return "  const label = `step ${" + id + "}`;\n";
        case 5:
            return "  console.log(label, 'total', total, /a+b/g.test(label));\n";
        case 6:
            return "  return total;\n";
        default:
            return "}\n";
        }
    }
    if (suffix == "py") {
        switch (kind) {
        case 0:
            return "# Step " + id + ": keeps the running total within its bounds.\n";
        case 1:
            return "def step" + id + "(values, limit=10):\n";
        case 2:
            return "    \"\"\"Sums the values, each at most limit.\"\"\"\n";
        case 3:
            return "    total = " + id + " * 3 + 0x1F\n";
        case 4:
            return "    for v in values:\n";
        case 5:
            return "        total += limit if v > limit else v\n";
        case 6:
            return "    print(f\"step {" + id + "}: {total}\", 'done')\n";
        default:
            return "    return total\n\n";
        }
    }
    // JSON: one object per eight lines inside an array the writer opens and closes.
    switch (kind) {
    case 0:
        return "  {\n";
    case 1:
        return "    \"id\": " + id + ",\n";
    case 2:
        return "    \"name\": \"step " + id + "\",\n";
    case 3:
        return "    \"ratio\": 0." + id + "e-3,\n";
    case 4:
        return "    \"enabled\": true,\n";
    case 5:
        return "    \"tags\": [\"alpha\", \"beta\", null],\n";
    case 6:
        return "    \"note\": \"keeps the running total within its bounds\"\n";
    default:
        return "  },\n";
    }
}

// Writes `bytes` bytes (give or take a line) of generated source to `path`.
bool writeSample(const QString &path, qint64 bytes)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLatin1();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    text.reserve(bytes + 256);
    const QByteArray close = suffix == "json" ? "  {}\n]\n" : "";
    if (suffix == "json")
        text += "[\n";
    for (qint64 n = 0;; ++n) {
        const QByteArray line = sampleLine(suffix, n);
        if (text.size() + line.size() + close.size() > bytes)
            break;
        text += line;
    }
    text += close;
    return file.write(text) == text.size();
}

// Starts the process's peak resident memory afresh, so each view's peak is its own.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double elapsedMs(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

struct CodeViewFigures
{
    double firstScreen = 0;  // made until the first screen of text is painted
    double whole = 0;        // until the whole text is in the view and editable
    double coloured = -1;    // until every line has its colours; -1 when uncoloured
    qint64 longestBlock = 0; // the main thread's longest time away from its loop
    double peakMiB = 0;      // peak resident memory above what the process held before
    double heldMiB = 0;      // resident memory the open view holds once coloured
    double narrowed = 0;     // from a resize to a narrow window until it is painted again
    qint64 resizeBlock = 0;  // the longest main-thread block while the window is dragged
                             // narrower step by step, and for a while after
    double rewrapped = -1;   // from the last step until every line's rows are measured
    qint64 rows = 0;         // the rows the lines take in the narrow window
    qint64 lines = 0;
};

// The window dragged from its width down to `narrow` in steps, each painted before the
// next, as a user's drag of its edge does; then the narrow window for a while, and the
// longest main-thread block in all that. What the first step takes until its paint
// is the narrowed screen's time.
void measureResize(QWidget &window, QWidget &painted, CodeViewFigures &figures)
{
    constexpr int narrow = 420;
    const int wide = window.width();
    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    window.resize(narrow, window.height());
    QCoreApplication::processEvents();
    painted.repaint();
    figures.narrowed = elapsedMs(timer);
    for (int width = wide; width >= narrow; width -= 29) {
        window.resize(width, window.height());
        QCoreApplication::processEvents();
        painted.repaint();
    }
    timer.restart();
    if (auto *large = window.findChild<LargeTextView *>()) {
        while (!large->isWrapMeasured() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        figures.rewrapped = elapsedMs(timer);
        figures.rows = large->rowCount();
        figures.lines = large->lineCount();
    }
    spinFor(1500);
    figures.resizeBlock = meter.longestGap();
}

CodeViewFigures measureCodeView(const QUrl &url)
{
    CodeViewFigures figures;
    spinFor(50);
    const qint64 before = statusKiB(0, "VmRSS");
    resetPeakMemory();
    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    auto view = std::make_unique<CodeEditorView>(url, TextEditorView::Mode::edit);
    TextEditorView *editor = view->editor();
    view->resize(1000, 800);
    view->show();
    while (!editor->isLoaded() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    editor->textArea()->viewport()->repaint();
    figures.firstScreen = elapsedMs(timer);
    while (!editor->isLoaded() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    figures.whole = elapsedMs(timer);
    auto *highlighter = view->findChild<SyntaxHighlighter *>();
    if (LargeTextView *large = editor->largeTextView(); large && large->isColoured()) {
        while (!large->isColouringDone() && timer.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        figures.coloured = elapsedMs(timer);
    } else if (highlighter && !editor->highlightLanguage().isEmpty()) {
        while (!highlighter->isColouringDone() && timer.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        figures.coloured = elapsedMs(timer);
    }
    spinFor(100);
    figures.longestBlock = meter.longestGap();
    figures.peakMiB = double(statusKiB(0, "VmHWM") - before) / 1024.0;
    figures.heldMiB = double(statusKiB(0, "VmRSS") - before) / 1024.0;
    measureResize(*view, *editor->textArea()->viewport(), figures);
    return figures;
}

QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

// vorel-bench code-view [DIR]: the code view on generated C++, JavaScript, Python and
// JSON at the largest size it reads whole (10,000,000 bytes, in the large texts' view)
// and at the largest a text document takes (1,000,000 code units): the first screen
// beside a bare text widget's, the time until every line is coloured, the longest
// main-thread block meanwhile, and the memory it takes beside the file's size. The
// samples are written to DIR (a temporary folder by default) when missing.
// One file's row, in a process of its own so that the memory figures are the view's.
int codeViewOne(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const qint64 size = QFileInfo(path).size();
    // What the first view of a process loads once (fonts, styles, the language tables)
    // is not the file's: a one-line file of the same language opens first.
    QTemporaryDir warmFolder;
    const QString warm = warmFolder.filePath(QStringLiteral("warm.") + QFileInfo(path).suffix());
    if (!writeSample(warm, 200))
        return 1;
    (void)measureCodeView(QUrl::fromLocalFile(warm));
    (void)bareTextFirstPaint(QUrl::fromLocalFile(warm));
    const CodeViewFigures figures = measureCodeView(url);
    const double bare = bareTextFirstPaint(url);
    const double fileMiB = double(size) / (1024.0 * 1024.0);
    printResult(QStringLiteral("code-view %1").arg(QFileInfo(path).fileName()),
                {QStringLiteral("%1 bytes").arg(size),
                 QStringLiteral("first screen %1").arg(ms(figures.firstScreen)),
                 QStringLiteral("whole text %1").arg(ms(figures.whole)),
                 QStringLiteral("bare widget %1").arg(ms(bare)),
                 figures.coloured < 0 ? QStringLiteral("uncoloured")
                                      : QStringLiteral("coloured in %1").arg(ms(figures.coloured)),
                 QStringLiteral("longest main-thread block %1 ms").arg(figures.longestBlock),
                 QStringLiteral("peak memory %1x the file (%2 MiB), held %3x")
                     .arg(figures.peakMiB / fileMiB, 0, 'f', 1)
                     .arg(figures.peakMiB, 0, 'f', 1)
                     .arg(figures.heldMiB / fileMiB, 0, 'f', 1),
                 QStringLiteral("narrowed to 420 px and painted in %1").arg(ms(figures.narrowed)),
                 QStringLiteral("longest block while resizing %1 ms").arg(figures.resizeBlock),
                 figures.rewrapped < 0
                     ? QStringLiteral("small view")
                     : QStringLiteral("%1 lines in %2 rows measured %3 after the drag")
                           .arg(figures.lines)
                           .arg(figures.rows)
                           .arg(ms(figures.rewrapped))});
    return 0;
}

// vorel-bench code-view [DIR]: the code view on generated C++, JavaScript, Python and
// JSON at the largest size it reads whole (10,000,000 bytes, in the large texts' view)
// and at the largest a text document takes (1,000,000 code units): the first screen
// beside a bare text widget's, the time until every line is coloured, the longest
// main-thread block meanwhile, the memory it takes beside the file's size, and how the
// view takes its window dragged narrow, where the lines wrap again. The samples are
// written to DIR (a temporary folder by default) when missing.
int codeView(const QStringList &args)
{
    if (args.size() == 2 && args.first() == u"--one")
        return codeViewOne(args[1]);
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: vorel-bench code-view [DIR]\n");
        return 2;
    }
    QTemporaryDir temporary;
    const QString folder = args.isEmpty() ? temporary.path() : args.first();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "code-view: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    for (const qint64 bytes : {readCap, colouringCap}) {
        for (const char *suffix : {"cpp", "js", "py", "json"}) {
            const QString path = QDir(folder).absoluteFilePath(
                QStringLiteral("code-%1.%2").arg(bytes).arg(QLatin1String(suffix)));
            if (!QFileInfo::exists(path) && !writeSample(path, bytes)) {
                std::fprintf(stderr, "code-view: cannot write %s\n", qPrintable(path));
                return 1;
            }
            QProcess one;
            one.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            one.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("code-view"), QStringLiteral("--one"), path});
            if (!one.waitForFinished(600000) || one.exitCode() != 0) {
                std::fprintf(stderr, "code-view: the run on %s failed\n", qPrintable(path));
                return 1;
            }
        }
    }
    return 0;
}

const CommandRegistrar codeViewCommand("code-view", "code-view [DIR]", codeView, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
