#include "bench/Commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Vorel::Bench {

namespace {

qint64 wallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One start of the program on `folder`: from just before the exec to the first window on
// screen, as the program prints it with VOREL_STARTUP_TIMESTAMP set; -1 when it never
// showed one.
double firstWindowMs(const QString &program, const QString &folder)
{
    // A home and run folder of its own: no settings of an earlier run, and no running
    // instance to hand the folder to.
    QTemporaryDir home;
    if (!home.isValid())
        return -1;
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
    vorel.start(program, {folder});
    double ms = -1;
    QByteArray printed;
    while (ms < 0 && vorel.waitForReadyRead(30000)) {
        printed += vorel.readAllStandardError();
        const qsizetype at = printed.indexOf("first window: ");
        const qsizetype end = at < 0 ? -1 : printed.indexOf('\n', at);
        if (end > at)
            ms = double(printed.mid(at + 14, end - at - 14).toLongLong() - started) / 1e6;
    }
    vorel.terminate();
    if (!vorel.waitForFinished(10000)) {
        vorel.kill();
        vorel.waitForFinished();
    }
    return ms;
}

// startup [RUNS] [DIR]: the program's first window, from exec, median of RUNS starts (5).
int startup(const QStringList &args)
{
    bool isCount = false;
    const int runs = args.isEmpty() ? 5 : args.first().toInt(&isCount);
    if (args.size() > 2 || (!args.isEmpty() && (!isCount || runs < 1))) {
        std::fprintf(stderr, "usage: vorel-bench startup [RUNS] [DIR]\n");
        return 2;
    }
    const QString folder =
        args.size() == 2 ? QFileInfo(args[1]).absoluteFilePath() : QDir::tempPath();
    // The program is the build's own, beside this one's folder.
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                            + QStringLiteral("/../src/app/vorel"));
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = firstWindowMs(program, folder);
        if (ms < 0) {
            std::fprintf(stderr, "%s showed no window (is there a display?)\n",
                         qPrintable(program));
            return 1;
        }
        times.append(ms);
    }
    QList<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    QStringList each;
    for (double ms : times)
        each.append(QString::number(ms, 'f', 1));
    printResult(QStringLiteral("startup"),
                {QStringLiteral("first window %1 ms").arg(sorted[sorted.size() / 2], 0, 'f', 1),
                 QStringLiteral("median of %1 (%2)").arg(runs).arg(each.join(u' '))});
    return 0;
}

const CommandRegistrar startupCommand("startup", "startup [RUNS] [DIR]", startup);

} // namespace

} // namespace Vorel::Bench
