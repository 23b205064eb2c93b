#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace Vorel {

// The pieces every tool started by hand shares: its pipes, writes to it, and the
// signals it starts with.

// Closes `fd` when it is open and marks it closed.
void closeFd(int &fd);

// A pipe whose ends are close-on-exec and never 0, 1 or 2: when the program runs with
// a standard stream closed, pipe() may hand out that number, and dup2 onto itself
// would keep the close-on-exec flag, so the child would start without the stream.
// False, with nothing left open, when it could not be made.
bool makeChildPipe(int fds[2]);

// Writes to a pipe whose reader may have gone, as write() does. A plain write would
// raise SIGPIPE and end the whole program, so the signal is blocked on this thread for
// the write and a SIGPIPE it caused is taken off the queue before the mask is restored.
ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size);

// Sets `attributes` so that the child starts with no blocked signals and SIGPIPE at
// its default, whatever this thread had, so that pipelines in the tool behave as they
// do from a shell; `moreFlags` are set beside those.
void setChildSignals(posix_spawnattr_t &attributes, short moreFlags = 0);

// Starts `program` with `argv` and `envp` (this process's environment when null), its
// standard input, output and error on `input`, `output` and `errors` and no other
// descriptor of ours (another thread may have opened one without close-on-exec), in
// `workingDirectory` when one is given (changed in the child only: the folder of this
// process is shared by all its threads), with the signals of setChildSignals and
// `moreFlags`. Sets `pid`; 0, or the error posix_spawn gave.
int spawnChild(pid_t &pid,
               const char *program,
               char *const argv[],
               char *const envp[],
               int input,
               int output,
               int errors,
               const char *workingDirectory = nullptr,
               short moreFlags = 0);

} // namespace Vorel
