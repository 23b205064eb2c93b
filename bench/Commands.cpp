#include "bench/Commands.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <cstdio>

namespace Vorel::Bench {

namespace {

struct Command
{
    QString usage;
    CommandFunction function;
    NeedsWidgets needsWidgets;
};

QMap<QString, Command> &registry()
{
    static QMap<QString, Command> commands;
    return commands;
}

ApplicationFactory s_widgetsApplicationFactory = nullptr;

} // namespace

CommandRegistrar::CommandRegistrar(const char *name,
                                   const char *usage,
                                   CommandFunction function,
                                   NeedsWidgets needsWidgets)
{
    registry().insert(QString::fromUtf8(name),
                      Command{QString::fromUtf8(usage), function, needsWidgets});
}

WidgetsApplicationRegistrar::WidgetsApplicationRegistrar(ApplicationFactory factory)
{
    s_widgetsApplicationFactory = factory;
}

std::unique_ptr<QCoreApplication> makeWidgetsApplication(int &argc, char **argv)
{
    if (!s_widgetsApplicationFactory)
        return nullptr;
    return s_widgetsApplicationFactory(argc, argv);
}

bool hasCommand(const QString &name) { return registry().contains(name); }

namespace {

// Loads a module beside this program; whether it loaded. Its registrations and static
// objects stay to the end of the process.
bool loadModule(const QString &fileName)
{
    // Asked before the application exists, so the folder comes from the kernel.
    const QString folder =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    QLibrary module(folder + u'/' + fileName);
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load()) {
        std::fprintf(stderr, "vorel-bench: %s\n", qPrintable(module.errorString()));
        return false;
    }
    return true;
}

} // namespace

bool loadMoreCommands(const QString &name)
{
    // The program holds only the listing commands and links only the libraries they use,
    // so that a whole run of one maps Qt's core library and little else. The commands that
    // time walks, copies, fingerprints and servers need the libraries below the windows;
    // those that time windows, viewers and players need nearly every library of the
    // program, so their module is loaded only when the first one lacks the command.
    static const bool toolsLoaded = loadModule(QStringLiteral("libvorel-bench-tools.so"));
    if (!name.isEmpty() && hasCommand(name))
        return true;
    static const bool commandsLoaded = loadModule(QStringLiteral("libvorel-bench-commands.so"));
    return name.isEmpty() ? toolsLoaded && commandsLoaded : hasCommand(name);
}

bool commandNeedsWidgets(const QString &name)
{
    const auto it = registry().constFind(name);
    return it != registry().cend() && it->needsWidgets == NeedsWidgets::Yes;
}

QStringList commandNames()
{
    QStringList names;
    // Each line starts with the command's name, whether or not its usage repeats it.
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        const QString &usage = it.value().usage;
        const bool named = usage == it.key() || usage.startsWith(it.key() + u' ');
        names.append(named ? usage : it.key() + u' ' + usage);
    }
    return names;
}

int runCommand(const QString &name, const QStringList &args)
{
    const auto it = registry().constFind(name);
    if (it == registry().cend()) {
        std::fprintf(stderr, "vorel-bench: unknown command %s\n", qPrintable(name));
        return 2;
    }
    return it->function(args);
}

bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void printResult(const QString &label, const QStringList &fields)
{
    std::printf("%s: %s\n", qPrintable(label), qPrintable(fields.join(QStringLiteral(", "))));
    std::fflush(stdout);
}

namespace {

qint64 toolRunNs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed();
}

} // namespace

qint64 statusKiB(qint64 pid, const QByteArray &field)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                         : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 toolRunMs(const QString &program, const QStringList &arguments)
{
    const qint64 ns = toolRunNs(program, arguments);
    return ns < 0 ? -1 : ns / 1'000'000;
}

double bestToolRunMs(int runs, const QString &program, const QStringList &arguments)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const qint64 ns = toolRunNs(program, arguments);
        if (ns >= 0)
            best = std::min(best, double(ns) / 1e6);
    }
    return best;
}

std::optional<QString> sampleFileArgument(const QStringList &args,
                                          const char *usage,
                                          bool (*writeSample)(const QString &path))
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    if (!QFileInfo::exists(path) && !writeSample(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return std::nullopt;
    }
    return path;
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QString ratioText(qint64 oursMs, qint64 peerMs)
{
    return QStringLiteral("%1\u00D7")
        .arg(double(oursMs) / double(std::max<qint64>(peerMs, 1)), 0, 'f', 2);
}

} // namespace Vorel::Bench
