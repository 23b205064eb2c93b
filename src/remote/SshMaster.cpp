#include "remote/SshMaster.h"

#include "model/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace Vorel {

namespace {

// How much of a master's error output is kept: its first lines (what a failed sign-in
// usually says first) and its last (the reason it ended), the middle of a long banner
// dropped.
constexpr qsizetype keptHeadBytes = 16 * 1024;
constexpr qsizetype keptTailBytes = 48 * 1024;

// The death signal goes with the thread that forked, not the process: pool threads
// exit after a while idle and would take their masters with them. This thread is made
// once and never ends, so its children outlive every pool thread but not Vorel.
class Spawner final
{
public:
    static Spawner &shared()
    {
        static Spawner *const spawner = new Spawner; // never destroyed: see above
        return *spawner;
    }

    template <typename Function> auto run(Function function)
    {
        using Value = decltype(function());
        auto task = std::make_shared<std::packaged_task<Value()>>(std::move(function));
        auto result = task->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back([task] { (*task)(); });
        }
        m_changed.notify_one();
        return result.get();
    }

private:
    Spawner()
    {
        // layers: own thread — outlives every ssh master it forks (death signals follow it)
        std::thread([this] { loop(); }).detach();
    }

    [[noreturn]] void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
};

std::vector<char *> pointersTo(const QList<QByteArray> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (const QByteArray &string : strings)
        pointers.push_back(const_cast<char *>(string.constData()));
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(pid_t parent,
                            const char *program,
                            char *const *argv,
                            char *const *envp,
                            int errorWrite,
                            int failureWrite)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // the parent is already gone: no signal will come
        ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &byDefault, nullptr);

    int err = 0;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0
        || ::dup2(errorWrite, STDERR_FILENO) < 0) {
        err = errno;
    } else {
        // Whatever else Vorel has open stays out of ssh.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(program, argv, envp);
        err = errno;
    }
    while (::write(failureWrite, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

} // namespace

struct SshMaster::State
{
    pid_t pid = -1;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool isReaped = false;
    bool hasErrorEnded = false;
    QByteArray head;
    QByteArray tail;
    bool droppedMiddle = false;

    void keep(const char *data, qsizetype size)
    {
        std::lock_guard lock(mutex);
        const qsizetype toHead = std::min(size, keptHeadBytes - head.size());
        head.append(data, toHead);
        tail.append(data + toHead, size - toHead);
        if (tail.size() > keptTailBytes) {
            tail.remove(0, tail.size() - keptTailBytes);
            droppedMiddle = true;
        }
    }

    // Under `mutex`. WNOWAIT leaves the exit status for the drainer to reap.
    bool isRunningLocked() const
    {
        if (isReaped)
            return false;
        siginfo_t info = {};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return false;
        return info.si_pid == 0;
    }
};

namespace {

// Reads the master's standard error until it ends, then reaps the master.
void drain(std::shared_ptr<SshMaster::State> state, int fd)
{
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            state->keep(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fd);
    int status = 0;
    while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(state->mutex);
        state->hasErrorEnded = true;
        state->isReaped = true;
    }
    state->changed.notify_all();
}

} // namespace

SshMaster::SshMaster(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

SshMaster::~SshMaster() = default;

tl::expected<std::shared_ptr<SshMaster>, int> SshMaster::start(const QByteArray &program,
                                                               const QList<QByteArray> &arguments,
                                                               const QList<QByteArray> &environment)
{
    // Everything the child touches is made before the fork.
    const std::vector<char *> argv = pointersTo(arguments);
    const std::vector<char *> envp = pointersTo(environment);
    int errorPipe[2] = {-1, -1};
    int failurePipe[2] = {-1, -1};
    if (!makeChildPipe(errorPipe))
        return tl::unexpected(errno);
    if (!makeChildPipe(failurePipe)) {
        const int err = errno;
        closeFd(errorPipe[0]);
        closeFd(errorPipe[1]);
        return tl::unexpected(err);
    }

    const pid_t parent = ::getpid();
    const pid_t pid = Spawner::shared().run([&]() -> pid_t {
        const pid_t child = ::fork();
        if (child == 0)
            execChild(parent, program.constData(), argv.data(), envp.data(), errorPipe[1],
                      failurePipe[1]);
        return child < 0 ? -errno : child;
    });
    closeFd(errorPipe[1]);
    closeFd(failurePipe[1]);
    if (pid < 0) {
        closeFd(errorPipe[0]);
        closeFd(failurePipe[0]);
        return tl::unexpected(-pid);
    }

    // The failure pipe closes at a successful exec; before that the child sends errno.
    int childErrno = 0;
    ssize_t got;
    do {
        got = ::read(failurePipe[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    closeFd(failurePipe[0]);
    if (got == ssize_t(sizeof childErrno)) {
        closeFd(errorPipe[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return tl::unexpected(childErrno != 0 ? childErrno : ECHILD);
    }

    auto state = std::make_shared<State>();
    state->pid = pid;
    // layers: own thread — drains a master's error pipe for as long as the master lives
    std::thread(drain, state, errorPipe[0]).detach();
    return std::shared_ptr<SshMaster>(new SshMaster(std::move(state)));
}

pid_t SshMaster::pid() const { return m_state->pid; }

bool SshMaster::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->isRunningLocked();
}

void SshMaster::terminate()
{
    std::lock_guard lock(m_state->mutex);
    // Checked under the lock the reaper takes, so the pid is still ours.
    if (m_state->isRunningLocked())
        ::kill(m_state->pid, SIGTERM);
}

bool SshMaster::waitForFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(
        lock, timeout, [this] { return m_state->isReaped && m_state->hasErrorEnded; });
}

QByteArray SshMaster::errorOutput() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->droppedMiddle)
        return m_state->head + m_state->tail;
    return m_state->head + '\n' + m_state->tail;
}

} // namespace Vorel
