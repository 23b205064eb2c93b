#include "remote/SftpSubsystem.h"

#include "model/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

using Clock = std::chrono::steady_clock;

// How long a full pipe is waited on before it is looked at again.
constexpr int writePauseMs = 1000;
// How long a subsystem that was asked to end may take before it is killed.
constexpr auto endingGrace = std::chrono::seconds(2);
// The most read from the subsystem's output at a time.
constexpr qsizetype readChunkBytes = 64 * 1024;

// Writes the whole of `data`, waiting while the pipe is full; false once the reader
// has gone.
bool writeAll(int fd, QByteArrayView data)
{
    qsizetype at = 0;
    while (at < data.size()) {
        const ssize_t written = writeWithoutSigpipe(fd, data.data() + at, size_t(data.size() - at));
        if (written < 0 && errno == EAGAIN) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, writePauseMs);
            continue;
        }
        if (written <= 0)
            return false;
        at += written;
    }
    return true;
}

// Reads and drops what is waiting; closes the descriptor once the output ended.
void drain(int &fd)
{
    char sink[4096];
    const ssize_t got = ::read(fd, sink, sizeof sink);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
        closeFd(fd);
}

} // namespace

bool SftpSubsystem::start(const QByteArray &program, const QList<QByteArray> &arguments)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int *fds : {in, out, err}) {
            closeFd(fds[0]);
            closeFd(fds[1]);
        }
    };
    if (!makeChildPipe(in) || !makeChildPipe(out) || !makeChildPipe(err)) {
        closeAll();
        return false;
    }
    std::vector<QByteArray> argumentBytes{program};
    argumentBytes.insert(argumentBytes.end(), arguments.cbegin(), arguments.cend());
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const int spawnError =
        spawnChild(m_pid, program.constData(), argv.data(), nullptr, in[0], out[1], err[1]);
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    if (spawnError != 0) {
        m_pid = -1;
        closeAll();
        return false;
    }
    m_input = in[1];
    m_output = out[0];
    m_errors = err[0];
    for (const int fd : {m_input, m_output, m_errors})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool SftpSubsystem::send(QByteArrayView packet)
{
    return m_input >= 0 && writeAll(m_input, packet);
}

SftpSubsystem::Wait SftpSubsystem::receive(QByteArray &bytes, int timeoutMs)
{
    bytes.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd fds[2] = {{m_output, POLLIN, 0}, {m_errors, POLLIN, 0}};
        const int left = int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
        const int ready = ::poll(fds, m_errors >= 0 ? 2 : 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Wait::Silence;
        if (m_errors >= 0 && fds[1].revents != 0)
            drain(m_errors);
        if (fds[0].revents == 0)
            continue;
        bytes.resize(readChunkBytes);
        const ssize_t got = ::read(m_output, bytes.data(), size_t(bytes.size()));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            bytes.clear();
            continue;
        }
        if (got <= 0) {
            bytes.clear();
            return Wait::Ended;
        }
        bytes.resize(got);
        return Wait::Bytes;
    }
}

void SftpSubsystem::end()
{
    closeFd(m_input);
    if (m_pid > 0) {
        // A descriptor for the process wakes the wait the moment it exits.
        int exited = int(::syscall(SYS_pidfd_open, m_pid, 0));
        const auto deadline = Clock::now() + endingGrace;
        bool isReaped = false;
        for (;;) {
            int status = 0;
            const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
            if (reaped == m_pid || (reaped < 0 && errno != EINTR)) {
                isReaped = true;
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            // Its outputs are read away meanwhile: a child blocked on a full pipe
            // would never see its input end.
            pollfd fds[3] = {{m_output, POLLIN, 0}, {m_errors, POLLIN, 0}, {exited, POLLIN, 0}};
            const int timeout = exited >= 0 ? int(left.count()) : 10;
            if (::poll(fds, 3, timeout) > 0) {
                if (fds[0].revents != 0)
                    drain(m_output);
                if (fds[1].revents != 0)
                    drain(m_errors);
            }
        }
        closeFd(exited);
        if (!isReaped) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }
    closeFd(m_output);
    closeFd(m_errors);
}

} // namespace Vorel
