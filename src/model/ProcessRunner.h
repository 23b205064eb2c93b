#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace Vorel {

struct ProcessResult
{
    int status = -1;         // the child's exit status; -1 when it could not be started
    QString standardOutput;  // UTF-8 with replacement, nothing trimmed
    QString standardError;   // or the launch error's description
    bool wasStopped = false; // ended by the deadline or by cancellation
};

struct ProcessOptions
{
    std::optional<QString> input;                       // written, then stdin is closed
    std::optional<QHash<QString, QString>> environment; // replaces the whole environment
    std::optional<std::chrono::milliseconds> deadline;  // TERM, then KILL after a short grace
    std::function<bool()> isCancelled;                  // polled while the child runs
    std::optional<QByteArray> workingDirectory;         // the child's current folder, as bytes
    // Starts the child in a session of its own, with no controlling terminal: a tool
    // that asks on the terminal for a password (when Vorel was started from one)
    // reads the closed input instead and gives up rather than waiting unseen.
    bool withoutTerminal = false;
};

// Runs a tool by absolute path with an argument list (never through a shell) and
// blocks until it has exited and both its outputs have ended. Never call it from
// the main thread.
ProcessResult runProcess(const QString &executablePath,
                         const QStringList &arguments,
                         const ProcessOptions &options = {});

// The same with arguments as bytes, passed on exactly: file names that are not
// valid UTF-8 reach the tool unchanged.
ProcessResult runProcessBytes(const QString &executablePath,
                              const QList<QByteArray> &arguments,
                              const ProcessOptions &options = {});

} // namespace Vorel
