#include "bench/Commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace Vorel::Bench {

namespace {

qint64 wallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct StartFigures
{
    double ms = -1;     // exec to the first window on screen
    qint64 peakKiB = 0; // the process's peak resident memory a second after that
    double cpuMs = 0;   // its processor time (all threads) by then
};

// The user and system time of a process so far, in milliseconds.
double cpuTimeMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces, start after its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// One start of `program` on `folder`: from just before the exec to the first window on
// screen, as the program prints it with VOREL_STARTUP_TIMESTAMP set (ms -1 when it never
// showed one), and its memory and processor time a second later, when what a start
// defers has run.
StartFigures firstWindow(const QString &program, const QStringList &arguments)
{
    // A home and run folder of its own: no settings of an earlier run, and no running
    // instance to hand the folder to.
    StartFigures figures;
    QTemporaryDir home;
    if (!home.isValid())
        return figures;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VOREL_STARTUP_TIMESTAMP"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QDir(home.path()).mkdir(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    QProcess vorel;
    vorel.setProcessEnvironment(environment);
    vorel.setStandardOutputFile(QProcess::nullDevice());
    vorel.setReadChannel(QProcess::StandardError);
    const qint64 started = wallClockNs();
    vorel.start(program, arguments);
    double ms = -1;
    QByteArray printed;
    while (ms < 0 && vorel.waitForReadyRead(30000)) {
        printed += vorel.readAllStandardError();
        const qsizetype at = printed.indexOf("first window: ");
        const qsizetype end = at < 0 ? -1 : printed.indexOf('\n', at);
        if (end > at)
            ms = double(printed.mid(at + 14, end - at - 14).toLongLong() - started) / 1e6;
    }
    figures.ms = ms;
    if (ms >= 0 && !vorel.waitForFinished(1000)) {
        figures.peakKiB = statusKiB(vorel.processId(), "VmHWM");
        figures.cpuMs = cpuTimeMs(vorel.processId());
    }
    vorel.terminate();
    if (!vorel.waitForFinished(10000)) {
        vorel.kill();
        vorel.waitForFinished();
    }
    return figures;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

struct Series
{
    QList<double> ms;
    QList<double> peakMiB;
    QList<double> cpuMs;
};

// A folder of ten items, as a first window usually shows: three empty folders and seven
// small files of common kinds. The system's temporary folder, which the program shows
// when given nothing, holds whatever other programs left there, and in list view a pane
// sizes every folder it lists: the figures then measured those trees, not the start.
bool makeTenItems(const QString &path)
{
    QDir folder(path);
    for (const char *name : {"Documents", "Pictures", "src"}) {
        if (!folder.mkdir(QString::fromLatin1(name)))
            return false;
    }
    const std::pair<const char *, QByteArray> files[] = {
        {"notes.txt", "hello\n"},
        {"README.md", "# Title\n"},
        {"main.cpp", "int main() {}\n"},
        {"data.json", "{\"a\": 1}\n"},
        {"table.csv", "a,b\n1,2\n"},
        {"run.sh", "#!/bin/sh\n"},
        {"blob.bin", QByteArray(2000, '\x7f')},
    };
    for (const auto &[name, bytes] : files) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// startup [RUNS] [DIR]: the program's first window, from exec, median of RUNS starts (5),
// its peak memory and processor time a second later, each beside a bare widgets window's
// and a stock one's: the same parts as the program's first window made from stock widgets
// with nothing behind them, what the toolkit alone costs for such a window.
// Without DIR the window shows a folder of ten items made for the run.
int startup(const QStringList &args)
{
    bool isCount = false;
    const int runs = args.isEmpty() ? 5 : args.first().toInt(&isCount);
    if (args.size() > 2 || (!args.isEmpty() && (!isCount || runs < 1))) {
        std::fprintf(stderr, "usage: vorel-bench startup [RUNS] [DIR]\n");
        return 2;
    }
    QTemporaryDir tenItems;
    if (args.size() < 2 && (!tenItems.isValid() || !makeTenItems(tenItems.path()))) {
        std::fprintf(stderr, "could not make the folder to show\n");
        return 1;
    }
    const QString folder =
        args.size() == 2 ? QFileInfo(args[1]).absoluteFilePath() : tenItems.path();
    // The program is the build's own, beside this one's folder.
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                            + QStringLiteral("/../src/app/vorel"));
    const QString floor = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                          + QStringLiteral("/vorel-startup-floor"));
    // An X server with no client left resets: it drops its screens, fonts and extensions
    // and builds them again, and a program that connects meanwhile waits for that (some
    // 70 ms on a bare Xvfb). A desktop never gets there, as its window manager and panels
    // stay connected; so a client holds the display for the whole series, and each start
    // meets the display as a user's start does, not the reset the one before caused.
    QProcess holder;
    holder.setStandardOutputFile(QProcess::nullDevice());
    holder.setReadChannel(QProcess::StandardError);
    holder.start(floor, {QStringLiteral("--hold")});
    QByteArray holding;
    while (!holding.contains("holding\n") && holder.waitForReadyRead(30000))
        holding += holder.readAllStandardError();
    if (!holding.contains("holding\n")) {
        std::fprintf(stderr, "%s could not hold the display (is there a display?)\n",
                     qPrintable(floor));
        return 1;
    }
    const auto release = qScopeGuard([&holder] {
        holder.terminate();
        if (!holder.waitForFinished(10000)) {
            holder.kill();
            holder.waitForFinished();
        }
    });
    // The three alternate, so a change in the machine's load falls on each alike.
    Series vorel;
    Series bare;
    Series stock;
    for (int i = 0; i < runs; ++i) {
        for (auto [path, arguments, series] :
             {std::tuple{program, QStringList{folder}, &vorel},
              std::tuple{floor, QStringList(), &bare},
              std::tuple{floor, QStringList{QStringLiteral("--furnished")}, &stock}}) {
            const StartFigures start = firstWindow(path, arguments);
            if (start.ms < 0) {
                std::fprintf(stderr, "%s showed no window (is there a display?)\n",
                             qPrintable(path));
                return 1;
            }
            series->ms.append(start.ms);
            series->peakMiB.append(double(start.peakKiB) / 1024.0);
            series->cpuMs.append(start.cpuMs);
        }
    }
    QStringList each;
    for (double ms : std::as_const(vorel.ms))
        each.append(QString::number(ms, 'f', 1));
    const auto number = [](double value) { return QString::number(value, 'f', 1); };
    printResult(QStringLiteral("startup"),
                {QStringLiteral("first window %1 ms").arg(number(median(vorel.ms))),
                 QStringLiteral("median of %1 (%2)").arg(runs).arg(each.join(u' ')),
                 QStringLiteral("bare window %1 ms").arg(number(median(bare.ms))),
                 QStringLiteral("stock window %1 ms").arg(number(median(stock.ms))),
                 QStringLiteral("peak RSS %1 MiB").arg(number(median(vorel.peakMiB))),
                 QStringLiteral("bare window %1 MiB").arg(number(median(bare.peakMiB))),
                 QStringLiteral("stock window %1 MiB").arg(number(median(stock.peakMiB))),
                 QStringLiteral("CPU %1 ms").arg(number(median(vorel.cpuMs))),
                 QStringLiteral("bare window CPU %1 ms").arg(number(median(bare.cpuMs))),
                 QStringLiteral("stock window CPU %1 ms").arg(number(median(stock.cpuMs)))});
    return 0;
}

const CommandRegistrar startupCommand("startup", "startup [RUNS] [DIR]", startup);

} // namespace

} // namespace Vorel::Bench
