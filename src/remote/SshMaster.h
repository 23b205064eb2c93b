#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <memory>
#include <sys/types.h>
#include <tl/expected.hpp>

namespace Vorel {

// A long-running OpenSSH control master, started with the null device as standard
// input and output and its standard error drained into a bounded buffer, so a server
// that talks a lot (a long banner) never stalls it on a full pipe.
//
// It ends with Vorel: it gets SIGTERM when the thread that forked it exits, so it is
// forked on one spawner thread that lives as long as the process (pool threads come and
// go). Once it exits it is reaped by its drainer thread.
class SshMaster final
{
public:
    ~SshMaster();
    SshMaster(const SshMaster &) = delete;
    SshMaster &operator=(const SshMaster &) = delete;

    // Starts the program (an absolute path) with exactly these arguments and this
    // environment; the errno of a failed fork or exec otherwise. Blocks only as long as
    // the fork takes; any thread.
    static tl::expected<std::shared_ptr<SshMaster>, int>
    start(const QByteArray &program,
          const QList<QByteArray> &arguments,
          const QList<QByteArray> &environment);

    pid_t pid() const;
    bool isRunning() const;
    // SIGTERM when still running; does not wait.
    void terminate();
    // Waits until the process has exited and its error output has ended; false when
    // the time runs out first.
    bool waitForFinished(std::chrono::milliseconds timeout) const;
    // What it wrote to standard error so far: the beginning and the end when it wrote
    // more than the buffer keeps.
    QByteArray errorOutput() const;

    struct State;

private:
    explicit SshMaster(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace Vorel
