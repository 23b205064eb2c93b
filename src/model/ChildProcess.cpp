/*
 * Starts a child process on descriptors the caller supplies and writes to pipes whose reader may
 * have gone. Ends made by makeChildPipe are above 2, which spawnChild relies on when it moves them
 * onto the child's standard streams. The parent still holds its own copies after the start, and
 * closeFd marks each as closed. Failures come back as return values: false, a negative count with
 * errno, or an error number.
 */
#include "model/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

extern char **environ;

namespace Vorel {

void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool makeChildPipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        // With standard input closed, pipe2 may return 0 and 3; the 0 is then duplicated to the
        // lowest free number from 3 up, here 4. A failed duplication stores -1, which the check
        // after the loop catches.
        if (fds[i] <= STDERR_FILENO) {
            const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fds[i]);
            fds[i] = moved;
        }
    }
    if (fds[0] < 0 || fds[1] < 0) {
        closeFd(fds[0]);
        closeFd(fds[1]);
        return false;
    }
    return true;
}

ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE already pending is not from this write, so it must stay pending.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);

    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const int writeErrno = errno;

    if (written < 0 && writeErrno == EPIPE && !wasPending) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeErrno;
    return written;
}

void setChildSignals(posix_spawnattr_t &attributes, short moreFlags)
{
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and defaults set above take effect only with their flags, and this call replaces
    // all flags at once.
    posix_spawnattr_setflags(&attributes,
                             short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | moreFlags));
}

int spawnChild(pid_t &pid,
               const char *program,
               char *const argv[],
               char *const envp[],
               int input,
               int output,
               int errors,
               const char *workingDirectory,
               short moreFlags)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    // File actions run in the order added: closing before the dup2 calls would lose the originals.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    setChildSignals(attributes, moreFlags);
    const int spawnError =
        ::posix_spawn(&pid, program, &actions, &attributes, argv, envp ? envp : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawnError;
}

} // namespace Vorel
