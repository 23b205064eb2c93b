#include "remote/SshSession.h"

#include "model/ProcessRunner.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"
#include "remote/HostKeys.h"
#include "remote/LeftPartials.h"
#include "remote/RemoteListingParser.h"
#include "remote/SftpBatch.h"
#include "remote/SftpDirectoryReader.h"
#include "remote/SftpRemoval.h"
#include "remote/SshAddress.h"
#include "remote/SshMaster.h"
#include "remote/SshNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorel {

namespace {

const QString sshProgram = u"/usr/bin/ssh"_s;
const QString sftpProgram = u"/usr/bin/sftp"_s;

// ssh runs askpass for every question of its process tree: a jump host's password, a
// key's passphrase, a yes-or-no confirmation (SSH_ASKPASS_PROMPT set). Only the
// target's own password prompt, passed in by the session, gets the line waiting in the
// FIFO; anything else is refused, and ssh reports its own failure.
constexpr char askpassText[] =
    "#!/bin/sh\n"
    "[ -z \"${SSH_ASKPASS_PROMPT+set}\" ] || exit 1\n"
    "[ -n \"$VOREL_ASKPASS_PASSWORD_PROMPT\" ] || exit 1\n"
    "[ -n \"$VOREL_ASKPASS_SERVER_PROMPT\" ] || exit 1\n"
    "case \"$1\" in\n"
    "*\"\n"
    "\"*) exit 1 ;;\n"
    "\"$VOREL_ASKPASS_PASSWORD_PROMPT\") ;;\n"
    "\"$VOREL_ASKPASS_SERVER_PROMPT\"*assword:|\"$VOREL_ASKPASS_SERVER_PROMPT\"*assword:\\ ) ;;\n"
    "*) exit 1 ;;\n"
    "esac\n"
    "exec /usr/bin/head -n 1 \"$VOREL_ASKPASS_FIFO\"\n";

constexpr auto signInDeadline = 20s;
// Between two looks at the control socket while the master signs in.
constexpr auto readinessFirstPause = 1ms;
constexpr auto readinessLastPause = 40ms;

// How long a failed sftp waits for its master to finish exiting before the failure is
// taken for the command's own.
constexpr auto masterEndingGrace = 3s;
QString couldNotPrepare() { return u"Couldn\u2019t prepare the sign-in."_s; }

// An ssh option value: "%" would be expanded as a token, and blanks or quotes split
// the value into several.
QByteArray sshOptionValue(const QByteArray &value)
{
    QByteArray escaped = value;
    escaped.replace('%', "%%");
    if (!escaped.contains(' ') && !escaped.contains('\t') && !escaped.contains('"')
        && !escaped.contains('\'') && !escaped.contains('\\'))
        return escaped;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

// A local path as batch text; a name that is not valid UTF-8 cannot be written there
// unchanged.
RemoteResult<QString> localBatchPath(const QUrl &url)
{
    const QByteArray bytes = localPathBytes(url);
    const QString text = QString::fromUtf8(bytes);
    if (bytes.isEmpty() || text.toUtf8() != bytes) {
        return RemoteUnexpected(RemoteError::failed(
            u"\u201C"_s + displayPath(url) + u"\u201D can\u2019t be sent to the server."_s));
    }
    return text;
}

bool isOwnFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

void removeOwnFolder(const QByteArray &path)
{
    if (isOwnFolder(path))
        HostKeys::removeTemporaryItem(urlFromLocalPath(path));
}

// Whether a master listens on the socket. Connecting is harmless: it drops a client
// that says nothing.
bool socketAnswers(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

void setVariable(QList<QByteArray> &environment, const QByteArray &name, const QByteArray &value)
{
    const QByteArray prefix = name + '=';
    environment.removeIf([&](const QByteArray &entry) { return entry.startsWith(prefix); });
    environment.append(prefix + value);
}

} // namespace

struct SshSession::Shared
{
    Shared(const RemoteServer &server, const QByteArray &workFolder)
        : server(server)
        , workFolder(workFolder)
    {
    }

    const RemoteServer server;
    const QByteArray workFolder;
    mutable std::mutex lock; // guards `master` and `closed`; never held while a process runs
    std::shared_ptr<SshMaster> master;
    // The session was closed: a sign-in still under way (a reconnect) must not leave a
    // master running for no one.
    bool closed = false;

    QByteArray controlPath() const { return workFolder + "/c"; }
    QString destination() const { return sshDestination(server.user, server.host); }

    RemoteResult<void> startMaster(const std::optional<QString> &password);
    void stopMaster();
    void close();
    // Whether the master is gone; with `mayBeEnding` (sftp has just failed) it is given
    // a moment to finish exiting.
    bool masterLost(bool mayBeEnding) const;
    // The options of a tool that goes through the master: its socket, the port under
    // the tool's `portFlag` ("-p" for ssh, "-P" for sftp), the base options, and no
    // sign-in of its own.
    QList<QByteArray> throughMasterOptions(const QByteArray &portFlag) const;
    RemoteResult<QString> runBatch(const QStringList &lines) const;
    // The same where the output says nothing.
    RemoteResult<void> runCommands(const QStringList &lines) const
    {
        const auto output = runBatch(lines);
        if (!output)
            return RemoteUnexpected(output.error());
        return {};
    }
    RemoteResult<QList<RemoteEntry>> list(const QString &path) const;
    // The same through a batch's "ls -lan", for servers whose subsystem cannot list.
    RemoteResult<QList<RemoteEntry>> listWithBatch(const QString &path) const;
    RemoteResult<void> appendDeleteCommands(const RemoteEntry &entry, QStringList &batch) const;
    // Sends one local item under a hidden name beside `folder`'s item of its name and
    // renames it into place once whole; the partial is removed when anything fails.
    RemoteResult<void> uploadOne(const QString &local, const QString &folder) const;
    // The options of an ssh run that speaks to the server's sftp subsystem itself.
    QList<QByteArray> subsystemArguments() const;
    // Removes an item an upload of ours left (a partial, or the old item set aside),
    // looking at each item without following links and taking only what is the
    // account's own (SftpRemoval); what another account put there stays, and a notice
    // says so. One the lost connection keeps from removing waits for the next sign-in.
    void removeUploadLeftover(const QString &path) const;
    void removeLeftPartials() const;
    void addNotice(const QString &text) const;
    // Partial uploads a lost connection left on the server. Guarded by `lock`.
    mutable QStringList leftPartials;
    // What the session did on its own that the user should know. Guarded by `lock`.
    mutable QStringList notices;
};

namespace {

std::mutex s_sessionsLock;
std::set<SshSession *> s_sessions;

template <typename T, typename Body>
QFuture<RemoteResult<T>> runOperation(std::shared_ptr<SshSession::Shared> shared, Body body)
{
    // The body holds the shared state, not the session: a window that closes while an
    // operation runs leaves the operation to end by itself.
    return IoExecutor::shared().future(
        IoExecutor::Lane::Remote,
        [shared = std::move(shared), body = std::move(body)](const IoExecutor::Token &) {
            return RemoteResult<T>(body(*shared));
        });
}

} // namespace

QList<QByteArray> SshSession::Shared::throughMasterOptions(const QByteArray &portFlag) const
{
    QList<QByteArray> options{"-o", "ControlPath=" + sshOptionValue(controlPath()), portFlag,
                              QByteArray::number(server.port)};
    options += sshBaseOptions();
    // When the control socket does not answer (its master has just lost the server),
    // ssh goes on to a connection of its own. That one must not sign in: it would ask
    // for a password with no one to answer, or quietly bypass the session.
    options << "-o"
            << "BatchMode=yes"
            << "-o"
            << "PreferredAuthentications=none";
    return options;
}

RemoteResult<QString> SshSession::Shared::runBatch(const QStringList &lines) const
{
    if (masterLost(false))
        return RemoteUnexpected(RemoteError::connectionLost());
    QList<QByteArray> arguments{"-b", "-"};
    arguments += throughMasterOptions("-P");
    arguments << "--" << destination().toUtf8();
    ProcessOptions options;
    options.input = sftpBatchInput(lines);
    const ProcessResult run = runProcessBytes(sftpProgram, arguments, options);
    const auto line = firstSshErrorLine(run.standardError);
    // An sftp whose master lost the server reports it in many ways ("Connection
    // closed", a broken pipe, a half-written file and nothing at all); the master's
    // exit is the one sure sign. A failed command alone leaves sftp's status at 0.
    if ((line || run.status != 0) && masterLost(run.status != 0))
        return RemoteUnexpected(RemoteError::connectionLost());
    if (line)
        return RemoteUnexpected(RemoteError::failed(*line));
    return run.standardOutput;
}

QList<QByteArray> SshSession::Shared::subsystemArguments() const
{
    QList<QByteArray> arguments = throughMasterOptions("-p");
    // Nothing but the subsystem travels: no terminal, no forwarding, no local command.
    arguments << "-T"
              << "-x"
              << "-a"
              << "-o"
              << "ClearAllForwardings=yes"
              << "-o"
              << "PermitLocalCommand=no";
    // The destination as the master was given it: ssh takes an IPv6 address bare,
    // where sftp wants it in brackets.
    arguments << "-s"
              << "--" << server.address().toUtf8() << "sftp";
    return arguments;
}

RemoteResult<QList<RemoteEntry>> SshSession::Shared::list(const QString &path) const
{
    if (masterLost(false))
        return RemoteUnexpected(RemoteError::connectionLost());
    auto listing =
        SftpDirectoryReader::read(sshProgram.toUtf8(), subsystemArguments(), path.toUtf8(),
                                  [this](bool mayBeEnding) { return masterLost(mayBeEnding); });
    switch (listing.outcome) {
    case SftpDirectoryReader::Outcome::Listed:
        return remoteEntriesFromSftpNames(std::move(listing.items), path,
                                          QDateTime::currentDateTimeUtc());
    case SftpDirectoryReader::Outcome::ConnectionLost:
        return RemoteUnexpected(RemoteError::connectionLost());
    case SftpDirectoryReader::Outcome::TooLarge:
        return RemoteUnexpected(
            RemoteError::failed(u"\u201C"_s + path + u"\u201D holds too many items to list."_s));
    case SftpDirectoryReader::Outcome::Unavailable:
        break;
    }
    return listWithBatch(path);
}

RemoteResult<QList<RemoteEntry>> SshSession::Shared::listWithBatch(const QString &path) const
{
    const auto line = sftpCommandLine(u"ls -lan"_s, {path});
    if (!line)
        return RemoteUnexpected(line.error());
    const auto output = runBatch({*line});
    if (!output)
        return RemoteUnexpected(output.error());
    return parseRemoteListing(*output, path, QDateTime::currentDateTimeUtc());
}

RemoteResult<void> SshSession::Shared::appendDeleteCommands(const RemoteEntry &entry,
                                                            QStringList &batch) const
{
    if (entry.isFolder && !entry.isLink) {
        const auto children = list(entry.path);
        if (!children)
            return RemoteUnexpected(children.error());
        for (const RemoteEntry &child : *children) {
            if (auto appended = appendDeleteCommands(child, batch); !appended)
                return appended;
        }
        const auto line = sftpCommandLine(u"rmdir"_s, {entry.path});
        if (!line)
            return RemoteUnexpected(line.error());
        batch.append(*line);
        return {};
    }
    // A link to a folder goes as a link; what it points to is left alone.
    const auto line = sftpCommandLine(u"rm"_s, {entry.path});
    if (!line)
        return RemoteUnexpected(line.error());
    batch.append(*line);
    return {};
}

SshSession::SshSession(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
    std::lock_guard guard(s_sessionsLock);
    s_sessions.insert(this);
}

Result<std::unique_ptr<SshSession>> SshSession::create(const RemoteServer &server)
{
    const QByteArray folder =
        "/tmp/vorel-" + QByteArray::number(::getuid()) + '-'
        + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper().toLatin1();
    // mkdir fails on an existing name, so a folder or link someone else put there is
    // never taken for ours.
    if (::mkdir(folder.constData(), 0700) != 0)
        return Unexpected(errorFromErrno(errno, folder, u"create"_s));
    if (::chmod(folder.constData(), 0700) != 0) { // the umask may have taken bits away
        const int err = errno;
        ::rmdir(folder.constData());
        return Unexpected(errorFromErrno(err, folder, u"create"_s));
    }
    auto shared = std::make_shared<Shared>(server, folder);
    return std::unique_ptr<SshSession>(new SshSession(std::move(shared)));
}

SshSession::~SshSession()
{
    {
        std::lock_guard guard(s_sessionsLock);
        s_sessions.erase(this);
    }
    m_shared->close();
    removeOwnFolder(m_shared->workFolder);
}

QByteArray SshSession::workFolder() const { return m_shared->workFolder; }

std::optional<qint64> SshSession::masterProcessId() const
{
    std::lock_guard guard(m_shared->lock);
    if (!m_shared->master)
        return std::nullopt;
    return m_shared->master->pid();
}

const RemoteServer &SshSession::server() const { return m_shared->server; }

QByteArray SshSession::askpassScript() { return QByteArray(askpassText); }

QList<QByteArray> SshSession::sshBaseOptions()
{
    return {"-o", "UserKnownHostsFile=" + sshOptionValue(HostKeys::knownHostsPath()),
            "-o", "StrictHostKeyChecking=yes",
            "-o", "ConnectTimeout=12",
            "-o", "ServerAliveInterval=30"};
}

RemoteResult<void> SshSession::Shared::startMaster(const std::optional<QString> &password)
{
    for (const auto &check :
         {checkSshHost(server.host), checkSshUser(server.user), checkSshPort(server.port)}) {
        if (!check)
            return check;
    }

    QList<QByteArray> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        environment.append(QByteArray(*entry));
    QList<QByteArray> options = sshBaseOptions();
    options << "-o"
            << "NumberOfPasswordPrompts=1";
    if (!password)
        options << "-o"
                << "BatchMode=yes";

    const QByteArray fifoPath = workFolder + "/p";
    const QByteArray askpassPath = workFolder + "/askpass";
    int fifo = -1;
    // The FIFO and the script live only while signing in, whatever the outcome.
    const auto removeSignInItems = qScopeGuard([&] {
        if (fifo >= 0)
            ::close(fifo);
        ::unlink(fifoPath.constData());
        ::unlink(askpassPath.constData());
    });

    // The prompts askpass may answer, as ssh will word them for this server.
    std::optional<SshNames> names;
    if (password) {
        auto read = readSshNames(server.host, server.port, server.user);
        if (!read)
            return RemoteUnexpected(read.error());
        names = std::move(*read);
    }

    if (password) {
        if (::mkfifo(fifoPath.constData(), 0600) != 0)
            return RemoteUnexpected(RemoteError::failed(couldNotPrepare()));
        QSaveFile script(QString::fromUtf8(askpassPath));
        const QByteArray text = askpassScript();
        if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size()
            || !script.commit()) {
            return RemoteUnexpected(RemoteError::failed(script.errorString()));
        }
        if (::chmod(askpassPath.constData(), 0700) != 0)
            return RemoteUnexpected(
                RemoteError::fromError(errorFromErrno(errno, askpassPath, u"change"_s)));
        // Read and write, so the open does not wait for a reader.
        fifo = ::open(fifoPath.constData(), O_RDWR | O_CLOEXEC);
        if (fifo < 0)
            return RemoteUnexpected(RemoteError::failed(couldNotPrepare()));
        // The line waits in the FIFO until ssh asks; a line the pipe cannot hold whole
        // would block here for good, so it never starts ssh.
        const QByteArray line = password->toUtf8() + '\n';
        const int capacity = ::fcntl(fifo, F_GETPIPE_SZ);
        if (capacity <= 0 || line.size() > capacity
            || ::fcntl(fifo, F_SETFL, ::fcntl(fifo, F_GETFL) | O_NONBLOCK) != 0)
            return RemoteUnexpected(RemoteError::failed(couldNotPrepare()));
        ssize_t written;
        do {
            written = ::write(fifo, line.constData(), size_t(line.size()));
        } while (written < 0 && errno == EINTR);
        if (written != ssize_t(line.size()))
            return RemoteUnexpected(RemoteError::failed(couldNotPrepare()));

        setVariable(environment, "SSH_ASKPASS", askpassPath);
        setVariable(environment, "SSH_ASKPASS_REQUIRE", "force");
        setVariable(environment, "VOREL_ASKPASS_FIFO", fifoPath);
        setVariable(environment, "VOREL_ASKPASS_PASSWORD_PROMPT", names->passwordPrompt().toUtf8());
        setVariable(environment, "VOREL_ASKPASS_SERVER_PROMPT",
                    names->serverPromptPrefix().toUtf8());
        const QByteArray display = qgetenv("DISPLAY");
        setVariable(environment, "DISPLAY", display.isEmpty() ? QByteArray(":0") : display);
    }

    // The master links its listening socket into our folder once signed in; a watch on
    // the folder, set before it starts, wakes the wait below at that moment instead of
    // at its next look.
    UniqueFd folderWatch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (folderWatch
        && ::inotify_add_watch(folderWatch.get(), workFolder.constData(), IN_CREATE | IN_MOVED_TO)
               < 0)
        folderWatch.reset();

    QList<QByteArray> arguments{sshProgram.toUtf8(), "-M", "-S",
                                controlPath(),       "-N", "-o",
                                "ControlPersist=no", "-p", QByteArray::number(server.port)};
    arguments += options;
    arguments << "--" << server.address().toUtf8();
    const auto started = SshMaster::start(sshProgram.toUtf8(), arguments, environment);
    if (!started) {
        return RemoteUnexpected(
            RemoteError::fromError(errorFromErrno(started.error(), sshProgram, u"run"_s)));
    }
    const std::shared_ptr<SshMaster> master = *started;
    {
        std::lock_guard guard(lock);
        if (closed) {
            master->terminate();
            return RemoteUnexpected(RemoteError::connectionLost());
        }
        this->master = master;
    }

    // The master makes its control socket only once signed in, and makes it listen
    // before giving it its name in our private folder: the first connect that succeeds
    // means it takes commands. It is asked whenever something appears in the folder,
    // and otherwise soon and then less often; without the watch the master's exit ends
    // the wait at once, with it at the next look.
    const auto deadline = std::chrono::steady_clock::now() + signInDeadline;
    auto pause = readinessFirstPause;
    const auto waitForChange = [&](std::chrono::milliseconds timeout) {
        if (!folderWatch)
            return master->waitForFinished(timeout);
        pollfd changed{folderWatch.get(), POLLIN, 0};
        if (::poll(&changed, 1, int(timeout.count())) > 0) {
            char events[4096];
            while (::read(folderWatch.get(), events, sizeof events) > 0) {
            }
        }
        return false;
    };
    while (std::chrono::steady_clock::now() < deadline) {
        if (socketAnswers(controlPath()))
            return {};
        if (waitForChange(pause) || !master->isRunning()) {
            master->waitForFinished(5s);
            return RemoteUnexpected(
                remoteErrorFromSshOutput(QString::fromUtf8(master->errorOutput()), server.host));
        }
        pause = std::min(pause * 2, readinessLastPause);
    }
    stopMaster();
    return RemoteUnexpected(RemoteError::unreachable(server.host));
}

RemoteResult<void> SshSession::startMaster(const std::optional<QString> &password)
{
    auto started = m_shared->startMaster(password);
    if (started)
        m_shared->removeLeftPartials();
    return started;
}

void SshSession::Shared::stopMaster()
{
    std::lock_guard guard(lock);
    if (master)
        master->terminate();
    master.reset();
}

void SshSession::Shared::close()
{
    {
        std::lock_guard guard(lock);
        closed = true;
    }
    stopMaster();
}

bool SshSession::Shared::masterLost(bool mayBeEnding) const
{
    std::shared_ptr<SshMaster> current;
    {
        std::lock_guard guard(lock);
        current = master;
    }
    if (!current || !current->isRunning())
        return true;
    // The master notices a dropped server a moment after the sftp it carried did.
    return mayBeEnding && current->waitForFinished(masterEndingGrace);
}

void SshSession::stopMaster() { m_shared->stopMaster(); }

void SshSession::close() { m_shared->close(); }

QFuture<RemoteResult<void>> SshSession::reconnect(const std::optional<QString> &secret)
{
    return runOperation<void>(m_shared, [secret](Shared &shared) -> RemoteResult<void> {
        shared.stopMaster();
        // A master that was killed leaves its socket behind, and a new master refuses
        // to listen on a name that exists. The folder is ours alone.
        ::unlink(shared.controlPath().constData());
        auto started = shared.startMaster(secret);
        if (started)
            shared.removeLeftPartials();
        return started;
    });
}

void SshSession::closeAll()
{
    std::lock_guard guard(s_sessionsLock);
    for (SshSession *session : s_sessions)
        session->stopMaster();
}

QFuture<RemoteResult<QString>> SshSession::homeFolder()
{
    return runOperation<QString>(m_shared, [](const Shared &shared) -> RemoteResult<QString> {
        const auto output = shared.runBatch({u"pwd"_s});
        if (!output)
            return RemoteUnexpected(output.error());
        return homeFolderFromPwdOutput(*output);
    });
}

QFuture<RemoteResult<QList<RemoteEntry>>> SshSession::listFolder(const QString &path)
{
    return runOperation<QList<RemoteEntry>>(
        m_shared, [path](const Shared &shared) { return shared.list(path); });
}

QFuture<RemoteResult<void>> SshSession::download(const QList<RemoteEntry> &entries,
                                                 const QUrl &destinationFolder)
{
    return runOperation<void>(
        m_shared, [entries, destinationFolder](const Shared &shared) -> RemoteResult<void> {
            const auto local = localBatchPath(destinationFolder);
            if (!local)
                return RemoteUnexpected(local.error());
            QStringList batch;
            for (const RemoteEntry &entry : entries) {
                // sftp names the copy after the path's last component: it must be a name
                // that stays inside the destination.
                const QString last = entry.path.mid(entry.path.lastIndexOf(u'/') + 1);
                if (last.isEmpty() || last == u"."_s || last == u".."_s) {
                    return RemoteUnexpected(RemoteError::failed(
                        u"\u201C"_s + entry.path + u"\u201D can\u2019t be downloaded."_s));
                }
                const auto line = sftpCommandLine(u"get -pr"_s, {entry.path, *local});
                if (!line)
                    return RemoteUnexpected(line.error());
                batch.append(*line);
            }
            return shared.runCommands(batch);
        });
}

namespace {

// The hidden name an upload travels under beside its real one until it is whole:
// "." + name + ".partial-" + UUID, the name shortened to keep the whole within the
// 255 bytes a file name may take.
QString partialUploadPath(const QString &folder, const QString &name)
{
    QString kept = name;
    while (kept.toUtf8().size() > 180)
        kept.chop(kept.size() > 1 && kept.at(kept.size() - 1).isLowSurrogate() ? 2 : 1);
    return folder + u'.' + kept + u".partial-"_s
           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

void SshSession::Shared::addNotice(const QString &text) const
{
    std::lock_guard guard(lock);
    if (!notices.contains(text))
        notices.append(text);
}

void SshSession::Shared::removeUploadLeftover(const QString &path) const
{
    // Kept for any later sign-in to this server, from any window or start.
    const QString key = LeftPartials::serverKey(server.user, server.host, server.port);
    const auto remember = [&] {
        {
            std::lock_guard guard(lock);
            if (!leftPartials.contains(path))
                leftPartials.append(path);
        }
        LeftPartials::remember(key, path);
    };
    if (masterLost(false)) {
        remember();
        return;
    }
    const SftpRemoval::Report report = SftpRemoval::removeOwnItem(
        sshProgram.toUtf8(), subsystemArguments(), path.toUtf8(), server.user.toUtf8(),
        [this](bool mayBeEnding) { return masterLost(mayBeEnding); });
    if (report.outcome == SftpRemoval::Outcome::ConnectionLost) {
        remember();
        return;
    }
    LeftPartials::forget(key, path);
    switch (report.outcome) {
    case SftpRemoval::Outcome::ConnectionLost:
        return;
    case SftpRemoval::Outcome::LeftAlone:
        if (report.leftAlone.contains(path.toUtf8())) {
            addNotice(QCoreApplication::translate(
                          "Vorel::SshSession",
                          "\u201C%1\u201D was left on the server: what stands there now is "
                          "another account\u2019s, not what Vorel uploaded.")
                          .arg(path));
        } else {
            addNotice(QCoreApplication::translate(
                          "Vorel::SshSession",
                          "Part of the unfinished upload \u201C%1\u201D was left on the "
                          "server: it holds items of another account.")
                          .arg(path));
        }
        return;
    case SftpRemoval::Outcome::Removed:
    case SftpRemoval::Outcome::Failed:
        return;
    }
}

void SshSession::Shared::removeLeftPartials() const
{
    QStringList left;
    {
        std::lock_guard guard(lock);
        left.swap(leftPartials);
    }
    // Those another window or an earlier Vorel left; only names an upload gives its
    // partials are taken from the file.
    static const QRegularExpression partialName(
        u"/\\.[^/]*\\.partial-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    const QString key = LeftPartials::serverKey(server.user, server.host, server.port);
    for (const QString &path : LeftPartials::of(key)) {
        if (!left.contains(path) && path.startsWith(u'/') && partialName.match(path).hasMatch())
            left.append(path);
    }
    for (const QString &path : std::as_const(left))
        removeUploadLeftover(path);
}

QStringList SshSession::takeNotices()
{
    std::lock_guard guard(m_shared->lock);
    return std::exchange(m_shared->notices, {});
}

RemoteResult<void> SshSession::Shared::uploadOne(const QString &local, const QString &folder) const
{
    const QString name = local.mid(local.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == u"."_s || name == u".."_s) {
        return RemoteUnexpected(
            RemoteError::failed(u"\u201C"_s + local + u"\u201D can\u2019t be uploaded."_s));
    }
    const QString target = folder + name;
    const QString partial = partialUploadPath(folder, name);
    const auto put = sftpCommandLine(u"put -pr"_s, {local, partial});
    if (!put)
        return RemoteUnexpected(put.error());
    const auto place = sftpCommandLine(u"rename"_s, {partial, target});
    if (!place)
        return RemoteUnexpected(place.error());
    // Batch lines go on after a failed one: the partial is moved into place only after
    // its own run said it is whole.
    if (const auto sent = runCommands({*put}); !sent) {
        removeUploadLeftover(partial);
        return sent;
    }
    const auto placed = runCommands({*place});
    if (placed)
        return {};
    if (placed.error().isConnectionLost()) {
        removeUploadLeftover(partial);
        return placed;
    }
    // A server whose rename never replaces, or a folder over a folder: the old item
    // steps aside under a hidden name, the new one takes its place, then the old goes.
    const QString aside = partialUploadPath(folder, name);
    const auto stepAside = sftpCommandLine(u"rename"_s, {target, aside});
    const auto stepBack = sftpCommandLine(u"rename"_s, {aside, target});
    if (!stepAside || !stepBack || !runCommands({*stepAside})) {
        removeUploadLeftover(partial);
        return placed;
    }
    if (const auto replaced = runCommands({*place}); !replaced) {
        (void)runCommands({*stepBack});
        removeUploadLeftover(partial);
        return replaced;
    }
    removeUploadLeftover(aside);
    return {};
}

QFuture<RemoteResult<void>> SshSession::upload(const QList<QUrl> &files,
                                               const QString &destinationFolder)
{
    return runOperation<void>(
        m_shared, [files, destinationFolder](const Shared &shared) -> RemoteResult<void> {
            const QString folder =
                destinationFolder.endsWith(u'/') ? destinationFolder : destinationFolder + u'/';
            QStringList locals;
            for (const QUrl &file : files) {
                const auto local = localBatchPath(file);
                if (!local)
                    return RemoteUnexpected(local.error());
                // Every path is checked before anything is sent.
                if (const auto line = sftpCommandLine(u"put -pr"_s, {*local, folder}); !line)
                    return RemoteUnexpected(line.error());
                locals.append(*local);
            }
            for (const QString &local : std::as_const(locals)) {
                if (auto sent = shared.uploadOne(local, folder); !sent)
                    return sent;
            }
            return {};
        });
}

namespace {

RemoteResult<void>
runSingleCommand(const SshSession::Shared &shared, const QString &command, const QStringList &paths)
{
    const auto line = sftpCommandLine(command, paths);
    if (!line)
        return RemoteUnexpected(line.error());
    return shared.runCommands({*line});
}

} // namespace

QFuture<RemoteResult<void>> SshSession::makeFolder(const QString &path)
{
    return runOperation<void>(m_shared, [path](const Shared &shared) {
        return runSingleCommand(shared, u"mkdir"_s, {path});
    });
}

QFuture<RemoteResult<void>> SshSession::rename(const QString &from, const QString &to)
{
    return runOperation<void>(m_shared, [from, to](const Shared &shared) {
        return runSingleCommand(shared, u"rename"_s, {from, to});
    });
}

QFuture<RemoteResult<void>> SshSession::deleteEntries(const QList<RemoteEntry> &entries)
{
    return runOperation<void>(m_shared, [entries](const Shared &shared) -> RemoteResult<void> {
        // Every folder is listed before anything is removed, so a failed listing
        // leaves the server as it was; the removals go in one run, children first.
        QStringList batch;
        for (const RemoteEntry &entry : entries) {
            if (auto appended = shared.appendDeleteCommands(entry, batch); !appended)
                return appended;
        }
        return shared.runCommands(batch);
    });
}

void SshSession::removeStaleWorkFolders(const QByteArray &parent, std::chrono::seconds minimumAge)
{
    const QByteArray prefix = "vorel-" + QByteArray::number(::getuid()) + '-';
    DIR *dir = ::opendir(parent.constData());
    if (!dir)
        return;
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (const dirent *item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (!name.startsWith(prefix) || name.size() != prefix.size() + 8)
            continue;
        const QByteArray hex = name.mid(prefix.size());
        if (!std::all_of(hex.cbegin(), hex.cend(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
            continue;
        const QByteArray path = parent + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
            || now - qint64(st.st_mtime) < minimumAge.count())
            continue;
        if (socketAnswers(path + "/c"))
            continue;
        removeOwnFolder(path);
    }
}

} // namespace Vorel
