#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QCoreApplication;

namespace Vorel::Bench {

using CommandFunction = int (*)(const QStringList &args);

// Each bench file registers its commands with a static registrar, so adding a
// command touches no shared file.
enum class NeedsWidgets
{
    No,
    Yes
};

struct CommandRegistrar
{
    CommandRegistrar(const char *name,
                     const char *usage,
                     CommandFunction function,
                     NeedsWidgets needsWidgets = NeedsWidgets::No);
};

// Whether `name` is a command this program has registered so far.
bool hasCommand(const QString &name);
// Loads the modules of the other commands until `name` is registered: first the one of
// the walking, copying and server commands, then, if it lacks `name`, the one of the
// commands that need windows, viewers and players. Each is loaded once, and its commands
// register as it loads. An empty name loads both. Whether `name` is now registered (for
// an empty name, whether both loaded).
bool loadMoreCommands(const QString &name);
QStringList commandNames();

// The widgets application for the commands that need one, made by the module of those
// commands: vorel-bench itself links no widgets.
using ApplicationFactory = std::unique_ptr<QCoreApplication> (*)(int &argc, char **argv);
struct WidgetsApplicationRegistrar
{
    explicit WidgetsApplicationRegistrar(ApplicationFactory factory);
};
// None before the module is loaded.
std::unique_ptr<QCoreApplication> makeWidgetsApplication(int &argc, char **argv);
// Whether the command builds widgets; the others run under a plain
// QCoreApplication, so their timings carry no GUI start-up.
bool commandNeedsWidgets(const QString &name);
int runCommand(const QString &name, const QStringList &args);

// Runs the event loop until `done` holds or `timeoutMs` has passed; whether it held.
bool runUntil(const std::function<bool()> &done, int timeoutMs);

// Prints one result line: "<label>: <count> items, <ms> ms" and any extra fields.
void printResult(const QString &label, const QStringList &fields);

// One run of an outside tool whose output is dropped, in milliseconds; -1 when it
// fails.
qint64 toolRunMs(const QString &program, const QStringList &arguments);

// The best of `runs` runs of an outside tool whose output is dropped, in milliseconds;
// runs that fail do not count (1e300 when none succeeds).
double bestToolRunMs(int runs, const QString &program, const QStringList &arguments);

// The SHA-256 of the file's bytes as hex; empty when it cannot be read.
QByteArray sha256Of(const QString &path);

// "0.97×": our time over the peer's, for a result line.
QString ratioText(qint64 oursMs, qint64 peerMs);

// A field of /proc/PID/status in KiB ("VmHWM"), of this process when `pid` is 0;
// 0 when unreadable.
qint64 statusKiB(qint64 pid, const QByteArray &field);

// The one FILE argument of a command as an absolute path, written with `writeSample`
// first when it does not exist; none after printing why (usage or a write failure).
std::optional<QString> sampleFileArgument(const QStringList &args,
                                          const char *usage,
                                          bool (*writeSample)(const QString &path));

} // namespace Vorel::Bench
