/*
 * Lets a test started by root run again without privileges. `runAsNobody` copies the running
 * program into a folder owned by the other user, starts the copy through setpriv with a marked
 * environment, and waits for it. In the copy `runsAsNobodyCopy` is true, so a test can tell the
 * two runs apart.
 */
#include "support/Unprivileged.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace Vorel::Test {

namespace {

// The setpriv arguments in `runAsNobody` repeat this number as text, so both must change together.
constexpr uid_t nobody = 65534;
const char CopyVariable[] = "VOREL_TEST_AS_NOBODY";

} // namespace

bool runsAsRoot() { return ::geteuid() == 0; }

bool runsAsNobodyCopy() { return qEnvironmentVariableIsSet(CopyVariable); }

// Gives the copy's exit code, or 128 plus the signal number when a signal ended it: SIGABRT, which
// is 6, gives 134. Exit codes lie in 0 to 255, so -1 clearly means that the copy could not be run
// or waited for. `error` may be null.
int runAsNobody(const QStringList &arguments, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return -1;
    };
    if (!runsAsRoot())
        return fail(QStringLiteral("only root can run a test as another user"));
    // The program is copied where nobody can reach it: the build folder may sit under a
    // home that is closed to others, and our temporary folder may be private too.
    QTemporaryDir folder(QStringLiteral("/tmp/vorel-nobody-XXXXXX"));
    if (!folder.isValid())
        return fail(folder.errorString());
    const QString program = folder.filePath(QStringLiteral("test"));
    const QString home = folder.filePath(QStringLiteral("home"));
    const QString runtime = folder.filePath(QStringLiteral("runtime"));
    if (!QFile::copy(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), program)
        || !QDir().mkdir(home) || !QDir().mkdir(runtime))
        return fail(QStringLiteral("could not copy the test program"));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // A QTemporaryDir is closed to other users, so the folder itself must change owner too, or the
    // copy could not be reached.
    for (const QString &path : {folder.path(), program, home, runtime}) {
        if (::chown(QFile::encodeName(path).constData(), nobody, nobody) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::chmod(QFile::encodeName(program).constData(), 0755);

    // "--" ends setpriv's own options, so the test's arguments pass through untouched. setpriv
    // then replaces itself with the program, which makes the status collected below the program's
    // own.
    std::vector<QByteArray> argumentBytes{"/usr/bin/setpriv",  "--reuid=65534", "--regid=65534",
                                          "--clear-groups",    "--inh-caps=-all",
                                          "--bounding-set=-all", "--",
                                          QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    // Holds bare pointers into `argumentBytes`, which must stay alive and unchanged until the
    // spawn.
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentBytes;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        // These three are set anew below. Keeping the old entries would leave duplicates, and a
        // lookup may find the first one, which can name a folder closed to the new user.
        if (variable.startsWith("HOME=") || variable.startsWith("TMPDIR=")
            || variable.startsWith("XDG_RUNTIME_DIR="))
            continue;
        environmentBytes.push_back(variable);
    }
    environmentBytes.push_back("HOME=" + QFile::encodeName(home));
    environmentBytes.push_back("TMPDIR=" + QFile::encodeName(home));
    environmentBytes.push_back("XDG_RUNTIME_DIR=" + QFile::encodeName(runtime));
    environmentBytes.push_back(QByteArray(CopyVariable) + "=1");
    std::vector<char *> envp;
    for (QByteArray &variable : environmentBytes)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, argv.front(), nullptr, nullptr, argv.data(), envp.data());
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (spawned != 0)
        return fail(QString::fromLocal8Bit(std::strerror(spawned)));
    int status = 0;
    // A signal may interrupt the wait, which is then taken up again. Waiting here also keeps
    // `folder` in place until the copy has ended.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace Vorel::Test
