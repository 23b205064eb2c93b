#include "model/ProcessRunner.h"

#include "model/ChildProcess.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Between SIGTERM and SIGKILL, and how long pipes held open by a stopped tool's own
// children are waited for once the tool itself is gone.
constexpr auto stopGrace = 1000ms;
// How often cancellation is asked while the child runs quietly.
constexpr auto cancelPollInterval = 50ms;

struct Pipe
{
    int read = -1;
    int write = -1;
};

bool makePipe(Pipe &pipe)
{
    int fds[2];
    if (!makeChildPipe(fds))
        return false;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return true;
}

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Exit code, or 128 plus the signal for a child ended by a signal, as shells report it.
int statusFromWait(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

ProcessResult notStarted(const QString &path, int err)
{
    ProcessResult result;
    result.status = -1;
    result.standardError = errorFromErrno(err, path, QStringLiteral("run")).message;
    return result;
}

} // namespace

ProcessResult runProcess(const QString &executablePath,
                         const QStringList &arguments,
                         const ProcessOptions &options)
{
    QList<QByteArray> argumentBytes;
    argumentBytes.reserve(arguments.size());
    for (const QString &argument : arguments)
        argumentBytes.append(argument.toUtf8());
    return runProcessBytes(executablePath, argumentBytes, options);
}

ProcessResult runProcessBytes(const QString &executablePath,
                              const QList<QByteArray> &arguments,
                              const ProcessOptions &options)
{
    // Tools are named by absolute path; a relative one would depend on the working
    // folder the program was started in.
    if (!QDir::isAbsolutePath(executablePath))
        return notStarted(executablePath, ENOENT);

    const QByteArray program = QFile::encodeName(executablePath);
    std::vector<QByteArray> argumentBytes(arguments.cbegin(), arguments.cend());
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentBytes;
    std::vector<char *> envp;
    if (options.environment) {
        for (auto it = options.environment->cbegin(); it != options.environment->cend(); ++it)
            environmentBytes.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
        for (QByteArray &entry : environmentBytes)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    Pipe in;
    Pipe out;
    Pipe err;
    const auto closeAll = [&] {
        for (Pipe *pipe : {&in, &out, &err}) {
            closeFd(pipe->read);
            closeFd(pipe->write);
        }
    };
    if (!makePipe(in) || !makePipe(out) || !makePipe(err)) {
        const int pipeErrno = errno;
        closeAll();
        return notStarted(executablePath, pipeErrno);
    }

    pid_t pid = -1;
    const int spawnError =
        spawnChild(pid, program.constData(), argv.data(),
                   options.environment ? envp.data() : nullptr, in.read, out.write, err.write,
                   options.workingDirectory ? options.workingDirectory->constData() : nullptr,
                   options.withoutTerminal ? short(POSIX_SPAWN_SETSID) : short(0));
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (spawnError != 0) {
        closeAll();
        return notStarted(executablePath, spawnError);
    }

    // The input goes in as the child reads it, alongside the draining of its
    // outputs, so an input larger than a pipe cannot stall against a full output.
    const QByteArray input = options.input ? options.input->toUtf8() : QByteArray();
    qsizetype inputWritten = 0;
    if (input.isEmpty())
        closeFd(in.write);
    else
        setNonBlocking(in.write);
    setNonBlocking(out.read);
    setNonBlocking(err.read);

    QByteArray outBytes;
    QByteArray errBytes;
    ProcessResult result;

    const bool mayStop = options.deadline.has_value() || bool(options.isCancelled);
    const Clock::time_point started = Clock::now();
    const std::optional<Clock::time_point> deadline =
        options.deadline ? std::optional(started + *options.deadline) : std::nullopt;

    bool reaped = false;
    int waitStatus = 0;
    bool stopping = false;
    bool killed = false;
    Clock::time_point stopAt{};
    Clock::time_point reapedAt{};

    const auto tryReap = [&](bool block) {
        if (reaped)
            return;
        pid_t r;
        do {
            r = ::waitpid(pid, &waitStatus, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            reaped = true;
            reapedAt = Clock::now();
        }
    };

    std::array<char, 65536> buffer;
    for (;;) {
        const bool outputsOpen = out.read >= 0 || err.read >= 0;
        if (!reaped) {
            // With nothing left to read, the child's exit is all there is to wait for;
            // without a deadline or cancellation that wait may block.
            if (!outputsOpen && in.write < 0)
                tryReap(!mayStop && !stopping);
            else if (stopping)
                tryReap(false);
        }
        if (reaped && !outputsOpen)
            break;
        // A stopped tool's own children may still hold its outputs open; what they
        // wrote so far is kept, the rest is not waited for.
        if (reaped && stopping && Clock::now() >= reapedAt + stopGrace)
            break;

        const Clock::time_point now = Clock::now();
        if (!stopping && !reaped
            && ((deadline && now >= *deadline) || (options.isCancelled && options.isCancelled()))) {
            ::kill(pid, SIGTERM);
            stopping = true;
            result.wasStopped = true;
            stopAt = now;
        }
        if (stopping && !killed && !reaped && now >= stopAt + stopGrace) {
            ::kill(pid, SIGKILL);
            killed = true;
        }

        int timeout = -1;
        if (mayStop || stopping) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(cancelPollInterval);
            if (deadline && !stopping) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
                wait = std::clamp(left, std::chrono::milliseconds(0), wait);
            }
            timeout = int(wait.count());
        } else if (!outputsOpen && in.write < 0) {
            continue; // the blocking wait above has reaped the child
        }

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        for (const int fd : {out.read, err.read}) {
            if (fd >= 0)
                fds[count++] = pollfd{fd, POLLIN, 0};
        }
        if (in.write >= 0)
            fds[count++] = pollfd{in.write, POLLOUT, 0};

        const int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;

        for (nfds_t i = 0; i < count; ++i) {
            const pollfd &entry = fds[i];
            if (entry.revents == 0)
                continue;
            if (entry.fd == in.write) {
                if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    closeFd(in.write); // the child closed its input; the rest is dropped
                    continue;
                }
                const ssize_t n = writeWithoutSigpipe(in.write, input.constData() + inputWritten,
                                                      size_t(input.size() - inputWritten));
                if (n > 0)
                    inputWritten += n;
                if ((n < 0 && errno != EAGAIN) || inputWritten >= input.size())
                    closeFd(in.write);
                continue;
            }
            int &fd = entry.fd == out.read ? out.read : err.read;
            QByteArray &sink = entry.fd == out.read ? outBytes : errBytes;
            ssize_t n;
            do {
                n = ::read(fd, buffer.data(), buffer.size());
            } while (n < 0 && errno == EINTR);
            if (n > 0)
                sink.append(buffer.data(), n);
            else if (n == 0 || errno != EAGAIN)
                closeFd(fd);
        }
    }

    closeAll();
    if (!reaped) {
        // Only a failing poll leaves the loop early; the child must not be left behind.
        ::kill(pid, SIGKILL);
        result.wasStopped = true;
        tryReap(true);
    }

    result.status = statusFromWait(waitStatus);
    result.standardOutput = QString::fromUtf8(outBytes);
    result.standardError = QString::fromUtf8(errBytes);
    return result;
}

} // namespace Vorel
