#include "viewer/OfficeSession.h"

#include "model/ChildProcess.h"
#include "platform/LibraryFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Vorel {

namespace {

// A short path: the suite's pipe names are long, and a socket's whole path is short.
constexpr const char *pipeFolderTemplate = "/tmp/vorel-pipes-XXXXXX";

const char *const pythonPath = "/usr/bin/python3";
const char *const sofficePath = "/usr/bin/soffice";
// The package the program recommends for it: the suite's word processor, without a display.
const char *const officePackage = "libreoffice-writer-nogui";
// A request, the suite's start included, that takes longer than this is stuck.
constexpr auto requestDeadline = std::chrono::seconds(180);
// The script ends the suite after ten idle minutes; one idle for nine is started anew
// rather than asked, so that a request never meets a script on its way out.
constexpr qint64 idleRestartMs = 9 * 60 * 1000;

QString tr(const char *text) { return QCoreApplication::translate("Vorel::OfficeSession", text); }

Error officeError(const QString &message, const QString &detail = QString())
{
    return makeError(Error::Code::ProcessFailed, message, detail);
}

// The folder everything of the suite lives in: the runtime folder when the session has
// one (memory, gone at log-out), else the cache. Private to the user either way.
QByteArray privateFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st;
    if (base.isEmpty() || ::stat(QFile::encodeName(base).constData(), &st) != 0
        || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QByteArray parent = QFile::encodeName(base + QStringLiteral("/vorel"));
    if (::mkdir(parent.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (::lstat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    const QByteArray folder = parent + "/office-" + QByteArray::number(::getpid()) + '-'
                              + QUuid::createUuid().toByteArray(QUuid::Id128).left(8);
    if (::mkdir(folder.constData(), 0700) != 0)
        return {};
    return folder;
}

bool writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += n;
    }
    return ::close(fd) == 0;
}

} // namespace

OfficeSession &OfficeSession::shared()
{
    static OfficeSession *session = new OfficeSession;
    return *session;
}

Result<QByteArray> OfficeSession::convert(const QByteArray &document,
                                          const QString &extension,
                                          const QString &filter,
                                          const IoExecutor::Token &token)
{
    return run(document, extension, nullptr, filter, token);
}

Result<QByteArray> OfficeSession::applyEdits(const QByteArray &document,
                                             const QString &extension,
                                             const QByteArray &edits,
                                             const QString &filter,
                                             const IoExecutor::Token &token)
{
    return run(document, extension, &edits, filter, token);
}

qint64 OfficeSession::helperProcessId()
{
    const QMutexLocker lock(&m_lock);
    reap(false);
    return m_pid;
}

void OfficeSession::stop()
{
    const QMutexLocker lock(&m_lock);
    stopLocked();
}

void OfficeSession::reap(bool wait)
{
    if (m_pid <= 0)
        return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_pid = 0;
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        // The script removes the folder on its way out, and the suite its pipe; not when
        // they were killed.
        if (!m_folder.isEmpty())
            QDir(QFile::decodeName(m_folder)).removeRecursively();
        m_folder.clear();
        if (!m_pipeFolder.isEmpty())
            QDir(QFile::decodeName(m_pipeFolder)).removeRecursively();
        m_pipeFolder.clear();
        if (!m_pipeName.isEmpty()) {
            const QByteArray pipe =
                "/tmp/OSL_PIPE_" + QByteArray::number(::getuid()) + '_' + m_pipeName;
            struct stat st;
            if (::lstat(pipe.constData(), &st) == 0 && S_ISSOCK(st.st_mode)
                && st.st_uid == ::getuid())
                ::unlink(pipe.constData());
            m_pipeName.clear();
        }
    }
}

void OfficeSession::stopLocked()
{
    if (m_pid <= 0)
        return;
    // The script and the suite it started share a process group of their own.
    ::kill(-m_pid, SIGKILL);
    reap(true);
}

Result<void> OfficeSession::start()
{
    if (!QFile::exists(QString::fromLatin1(sofficePath)))
        return Unexpected(officeError(tr("The office suite is not installed."),
                                      missingPackageMessage(QString::fromLatin1(officePackage))));
    m_folder = privateFolder();
    if (m_folder.isEmpty())
        return Unexpected(officeError(tr("No private folder could be made for the office suite.")));
    QFile script(QStringLiteral(":/office/office-bridge.py"));
    const QByteArray scriptPath = m_folder + "/office-bridge.py";
    if (!script.open(QIODevice::ReadOnly) || !writeFile(scriptPath, script.readAll())) {
        QDir(QFile::decodeName(m_folder)).removeRecursively();
        m_folder.clear();
        return Unexpected(officeError(tr("The office suite could not be prepared.")));
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        const int err = errno;
        QDir(QFile::decodeName(m_folder)).removeRecursively();
        m_folder.clear();
        return Unexpected(officeError(tr("The office suite could not be started."),
                                      QString::fromLocal8Bit(strerror(err))));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions, m_folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: stopping a stuck suite stops the script and the suite at once.
    posix_spawnattr_setpgroup(&attributes, 0);
    setChildSignals(attributes, POSIX_SPAWN_SETPGROUP);
    QByteArray program(pythonPath);
    // Isolated: no user site folder or environment variable chooses what the script imports.
    QByteArray isolated("-I");
    QByteArray noBytecode("-B");
    QByteArray folder = m_folder;
    QByteArray scriptArgument = scriptPath;
    // A name nobody can guess for the suite's pipe.
    m_pipeName = "vorel-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray pipe = m_pipeName;
    char *argv[] = {program.data(), isolated.data(), noBytecode.data(), scriptArgument.data(),
                    folder.data(), pipe.data(), nullptr};
    // The suite puts its pipes (this one, and the one each of its profiles keeps to find
    // itself running) in the shared temporary folder, where they stay when it is killed.
    // They go in a private folder of their own there instead, removed as the suite ends:
    // the private folder above may be too deep for a socket's path.
    QByteArray pipes = QByteArray(pipeFolderTemplate);
    m_pipeFolder = ::mkdtemp(pipes.data()) != nullptr ? pipes : QByteArray();
    QList<QByteArray> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (!QByteArray(*entry).startsWith("OSL_SOCKET_PATH="))
            environment.append(QByteArray(*entry));
    }
    if (!m_pipeFolder.isEmpty())
        environment.append("OSL_SOCKET_PATH=" + m_pipeFolder);
    QList<char *> envp;
    for (QByteArray &entry : environment)
        envp.append(entry.data());
    envp.append(nullptr);
    pid_t pid = 0;
    const int spawnError =
        posix_spawn(&pid, program.constData(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawnError != 0) {
        ::close(ends[0]);
        QDir(QFile::decodeName(m_folder)).removeRecursively();
        m_folder.clear();
        return Unexpected(officeError(tr("The office suite could not be started."),
                                      QString::fromLocal8Bit(strerror(spawnError))));
    }
    m_pid = pid;
    m_socket = ends[0];
    m_lastUse.start();
    return {};
}

Result<QByteArray> OfficeSession::run(const QByteArray &document,
                                      const QString &extension,
                                      const QByteArray *edits,
                                      const QString &filter,
                                      const IoExecutor::Token &token)
{
    const QMutexLocker lock(&m_lock);
    if (token.isCancelled())
        return Unexpected(makeError(Error::Code::UserCancelled, tr("Cancelled.")));
    reap(false);
    // Long idle, or its folder gone from under it (a cache cleaned): started anew.
    if (m_pid > 0
        && ((m_lastUse.isValid() && m_lastUse.elapsed() > idleRestartMs)
            || ::access((m_folder + "/profile").constData(), F_OK) != 0))
        stopLocked();
    if (m_pid <= 0) {
        if (auto started = start(); !started)
            return Unexpected(started.error());
    }
    // Files of one request, in the private folder, named by us: the suite picks its
    // reader by extension, and the user's name may start with "-" or be no text.
    const QByteArray work = m_folder + "/request-" + QByteArray::number(++m_requests);
    if (::mkdir(work.constData(), 0700) != 0)
        return Unexpected(officeError(tr("The office suite could not be prepared.")));
    const auto cleanUp = qScopeGuard([&] { QDir(QFile::decodeName(work)).removeRecursively(); });
    const QByteArray input = work + "/document." + extension.toLatin1();
    const QByteArray output = work + "/result";
    const QByteArray editsPath = work + "/edits.json";
    if (!writeFile(input, document) || (edits && !writeFile(editsPath, *edits)))
        return Unexpected(officeError(tr("The document could not be handed to the office suite.")));
    QJsonObject request{{QStringLiteral("op"), edits ? QStringLiteral("apply")
                                                     : QStringLiteral("convert")},
                        {QStringLiteral("in"), QFile::decodeName(input)},
                        {QStringLiteral("out"), QFile::decodeName(output)},
                        {QStringLiteral("filter"), filter}};
    if (edits)
        request.insert(QStringLiteral("edits"), QFile::decodeName(editsPath));
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(m_socket, line.constData() + sent, size_t(line.size() - sent),
                                 MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            stopLocked();
            return Unexpected(officeError(tr("The office suite stopped unexpectedly.")));
        }
        sent += n;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + requestDeadline;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (token.isCancelled()) {
            stopLocked();
            return Unexpected(makeError(Error::Code::UserCancelled, tr("Cancelled.")));
        }
        if (Clock::now() > deadline) {
            stopLocked();
            return Unexpected(makeError(Error::Code::TimedOut,
                                        tr("The office suite did not answer in time.")));
        }
        pollfd fd{m_socket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 200);
        if (ready < 0 && errno != EINTR) {
            stopLocked();
            return Unexpected(officeError(tr("The office suite stopped unexpectedly.")));
        }
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The script (or the suite under it) crashed: the next request starts anew.
            stopLocked();
            return Unexpected(officeError(tr("The office suite stopped unexpectedly.")));
        }
        answer.append(buffer, n);
    }
    m_lastUse.start();
    const QJsonObject reply = QJsonDocument::fromJson(answer.left(answer.indexOf('\n'))).object();
    if (!reply.value(QStringLiteral("ok")).toBool()) {
        const QString why = reply.value(QStringLiteral("error")).toString();
        return Unexpected(officeError(tr("The office suite could not process the document."),
                                      why));
    }
    QFile result(QFile::decodeName(output));
    if (!result.open(QIODevice::ReadOnly) || result.size() == 0)
        return Unexpected(officeError(tr("The office suite wrote nothing.")));
    return result.readAll();
}

} // namespace Vorel
