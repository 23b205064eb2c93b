#pragma once

#include "platform/Error.h"
#include "remote/RemoteFileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace Vorel {

// An SFTP server reached through the system's OpenSSH client: one control master per
// session signs in once, and every operation runs over its control socket: a listing
// reads the folder from the server's sftp subsystem itself (`ssh -s`), and everything
// else is a short sftp batch. A listing the subsystem cannot give goes the batch way. The session owns a private work folder, /tmp/vorel-<uid>-<8 hex>, holding the
// socket and, while signing in, the password FIFO and the askpass script that reads it:
// a password is never on a command line or in the environment.
//
// An upload travels under a hidden name beside its real one and is renamed into place
// once whole; a cut-short upload never stands under the real name, and its partial is
// removed at once or, when the connection is gone, after the next sign-in. Such a
// removal takes only what is still the account's own and never follows a link
// (SftpRemoval): another account may have replaced the partial meanwhile.
//
// Values from the server or the user never change what a tool does: paths travel
// quoted on batch lines of their own, and a path that cannot (a line break, a leading
// "-", a line longer than sftp reads whole) fails the operation before sftp starts.
class SshSession final : public RemoteFileSystem
{
public:
    // Makes the work folder; the file system's error when it cannot (an existing name is
    // never reused: a folder someone else made there is not ours).
    static Result<std::unique_ptr<SshSession>> create(const RemoteServer &server);
    // Stops the master and removes the work folder with everything in it.
    ~SshSession() override;
    SshSession(const SshSession &) = delete;
    SshSession &operator=(const SshSession &) = delete;

    // Signs in: starts the control master and returns once it takes commands, then
    // removes the partial uploads a lost connection left on this server (`LeftPartials`:
    // from any window, before a restart too). Without a password only keys and the agent
    // are tried. Blocks for up to 20 seconds: never on
    // the main thread.
    RemoteResult<void> startMaster(const std::optional<QString> &password);
    // SIGTERM to the master when it runs; it is absent afterwards. Does not wait.
    void stopMaster();

    QByteArray workFolder() const;
    // The control master's process id; none before sign-in and after `close`.
    std::optional<qint64> masterProcessId() const;

    const RemoteServer &server() const override;
    QFuture<RemoteResult<QString>> homeFolder() override;
    QFuture<RemoteResult<QList<RemoteEntry>>> listFolder(const QString &path) override;
    QFuture<RemoteResult<void>> download(const QList<RemoteEntry> &entries,
                                         const QUrl &destinationFolder) override;
    QFuture<RemoteResult<void>> upload(const QList<QUrl> &files,
                                       const QString &destinationFolder) override;
    QFuture<RemoteResult<void>> makeFolder(const QString &path) override;
    QFuture<RemoteResult<void>> rename(const QString &from, const QString &to) override;
    QFuture<RemoteResult<void>> deleteEntries(const QList<RemoteEntry> &entries) override;
    void close() override;
    QStringList takeNotices() override;
    // Stops what is left of the master and signs in as `startMaster` does, on the
    // executor's remote lane; the host key is checked against known_hosts again.
    QFuture<RemoteResult<void>> reconnect(const std::optional<QString> &secret) override;

    // The options every ssh and sftp run of a session shares: the user's own known-hosts
    // file, strict host checking, the time-outs. The home folder is read at each call.
    static QList<QByteArray> sshBaseOptions();
    // The askpass script a password sign-in gives ssh. It prints the FIFO's line only for
    // $1 exactly VOREL_ASKPASS_PASSWORD_PROMPT, or VOREL_ASKPASS_SERVER_PROMPT followed
    // by a text ending in "assword:", and SSH_ASKPASS_PROMPT unset; otherwise it exits 1.
    static QByteArray askpassScript();

    // Operations run on the executor's remote lane. A caller that stops waiting does
    // not stop sftp.

    // Stops the master of every session still open: Vorel is quitting.
    static void closeAll();
    // Removes work folders an earlier Vorel left behind in `parent`: ours by name and
    // owner, real folders (not links), older than `minimumAge` (a session signing in
    // has no socket yet) and whose control socket no longer answers. Blocks on the file
    // system: never on the main thread.
    static void removeStaleWorkFolders(const QByteArray &parent = QByteArrayLiteral("/tmp"),
                                       std::chrono::seconds minimumAge = std::chrono::seconds(60));

    struct Shared;

private:
    explicit SshSession(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> m_shared;
};

} // namespace Vorel
