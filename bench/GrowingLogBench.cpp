#include "app/AppDelegate.h"
#include "bench/Commands.h"
#include "bench/FirstWindow.h"
#include "bench/MainThreadMeter.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "model/FileItem.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "viewer/ViewerKind.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerWindowController.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Vorel::Bench {

namespace {

double processCpuMs()
{
    struct rusage self;
    if (::getrusage(RUSAGE_SELF, &self) != 0)
        return 0;
    return double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1000.0
           + double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1000.0;
}

QByteArray logLine(qint64 number)
{
    return QStringLiteral("2026-12-18 11:50:%1.%2 INFO worker-%3 request %4 served in %5 ms\n")
        .arg(number % 60, 2, 10, QLatin1Char('0'))
        .arg(number % 1000, 3, 10, QLatin1Char('0'))
        .arg(number % 8)
        .arg(number, 9, 10, QLatin1Char('0'))
        .arg(number % 97)
        .toUtf8();
}

// A log of at least `bytes`, whole lines.
bool writeLog(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    qint64 written = 0;
    for (qint64 line = 0; written < bytes; ++line) {
        chunk += logLine(line);
        if (chunk.size() >= (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
        if (written + chunk.size() >= bytes)
            break;
    }
    return file.write(chunk) == chunk.size();
}

// Appends one line to the log, as a logging program does: open for appending, write,
// close.
QByteArray appendLine(const QString &path, qint64 number)
{
    const QByteArray line = "appended " + logLine(number);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    return ok ? line : QByteArray();
}

// Runs the event loop for `ms`.
void settleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TextEditorView *loadedTextView(QWidget *root)
{
    if (root == nullptr)
        return nullptr;
    for (TextEditorView *view : root->findChildren<TextEditorView *>()) {
        if (view->isLoaded())
            return view;
    }
    return nullptr;
}

// Lets the view settle, then appends a line a second for `seconds` and prints the
// process's processor time meanwhile; whether the last line appended came into sight
// when the view shows the end of the file.
void measureGrowth(const QString &label, const QString &path, QWidget *root, int seconds)
{
    if (!runUntil([&] { return loadedTextView(root) != nullptr; }, 120000)) {
        printResult(label, {QStringLiteral("the text was not shown")});
        return;
    }
    settleFor(3000);
    static qint64 number = 1'000'000;
    // The event loop proper, as the application runs it, with one timer appending: a
    // loop that polls would be measured instead of the program.
    QByteArray last;
    QTimer appender;
    appender.setInterval(1000);
    QObject::connect(&appender, &QTimer::timeout, [&] { last = appendLine(path, ++number); });
    const double before = processCpuMs();
    QElapsedTimer clock;
    clock.start();
    last = appendLine(path, ++number);
    appender.start();
    settleFor(seconds * 1000);
    appender.stop();
    const double cpu = processCpuMs() - before;
    const qint64 elapsed = clock.elapsed();
    // The line may still be on its way: up to a second more.
    QString tail = QStringLiteral("tail past what is shown");
    if (TextEditorView *view = loadedTextView(root);
        view && view->file() && view->file()->isComplete) {
        const QString line = QString::fromUtf8(last).trimmed();
        const bool shown = runUntil([&] { return view->shownText().contains(line); }, 2000);
        tail = shown ? QStringLiteral("tail shown") : QStringLiteral("TAIL MISSING");
    }
    printResult(label,
                {QStringLiteral("cpu %1 ms in %2 s").arg(cpu, 0, 'f', 0).arg(elapsed / 1000),
                 QStringLiteral("%1 % of a core").arg(cpu / double(elapsed) * 100.0, 0, 'f', 1),
                 tail});
}

// vorel-bench growing-log [SECONDS]: a 52 MB and a 1 MB log, each shown in the preview
// column and in a viewer window, with a line appended every second: the processor time
// the program spends meanwhile.
int growingLogBench(const QStringList &args)
{
    const int seconds = args.isEmpty() ? 20 : std::max(2, args.first().toInt());
    Test::IsolatedHome home;
    const QString folder = QDir(home.home()).filePath(QStringLiteral("Logs"));
    QDir().mkpath(folder);
    const QList<std::pair<QString, qint64>> logs{{QStringLiteral("big.log"), 52'000'000},
                                                 {QStringLiteral("small.log"), 1'000'000}};
    for (const auto &[name, size] : logs) {
        if (!writeLog(QDir(folder).filePath(name), size)) {
            std::fprintf(stderr, "vorel-bench: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    Settings settings;
    AppDelegate delegate(settings);
    QPointer<BrowserWindowController> window = openFirstWindow(delegate);
    if (!window)
        return 1;
    PaneViewController *pane = window->activePane();
    pane->navigateTo(QUrl::fromLocalFile(folder));
    if (!runUntil(
            [&] {
                return !pane->isLoading() && pane->visibleItems().size() == logs.size()
                       && pane->currentFolder() == QUrl::fromLocalFile(folder);
            },
            30000)) {
        std::fprintf(stderr, "vorel-bench: the folder did not load\n");
        return 1;
    }
    pane->setViewMode(ViewMode::List);
    for (const auto &[name, size] : logs) {
        const QString path = QDir(folder).filePath(name);
        const QString sizeText =
            size > 10'000'000 ? QStringLiteral("52 MB") : QStringLiteral("1 MB");
        window->setShowsPreview(true);
        pane->selectURLs({QUrl::fromLocalFile(path)});
        measureGrowth(QStringLiteral("preview column, %1 log").arg(sizeText), path, window->frame(),
                      seconds);
        pane->selectURLs({});
        window->setShowsPreview(false);
        spinFor(500);

        const FileItem item = *readFileItem(QUrl::fromLocalFile(path));
        const std::optional<ViewerKind> kind = viewerKind(item);
        if (!kind)
            continue;
        QPointer<ViewerWindowController> viewer = new ViewerWindowController({item}, {*kind}, 0);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->resize(1000, 700);
        viewer->show();
        measureGrowth(QStringLiteral("viewer window, %1 log").arg(sizeText), path, viewer, seconds);
        if (viewer)
            viewer->close();
        spinFor(500);
    }
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    return 0;
}

const CommandRegistrar registrar("growing-log", "[SECONDS]", growingLogBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
