#pragma once

#include "platform/UniqueFd.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <optional>

class QSocketNotifier;

namespace Vorel {

// One Vorel per user: the first launch listens on a local socket; a later launch hands
// its arguments over and exits. The socket lives in a folder of the user's own that no
// one else may enter: the runtime folder, else one made under the cache folder; where
// neither is private, the launch runs alone rather than use a shared folder. The socket
// is made user-only as well, and each side checks that the other end runs as this user,
// so another user can neither open windows here nor receive the paths a launch opens.
// The running instance holds a lock (flock) on "<socket>.lock" for its whole life, so two
// launches at the same moment cannot both take the name, and a socket is only ever
// removed as stale by the holder of the lock.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    // `name` is the socket's file name; empty means "app.vorel.Vorel-<uid>".
    explicit SingleInstance(const QString &name = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Start
    {
        forwarded, // a running instance took the arguments: this process should exit
        listening, // this process is the running instance now
        alone,     // neither: the process runs without the socket
    };

    // What a launch does: hands `arguments` to the running instance, or becomes it.
    // While another launch holds the lock but is not listening yet, waits for it (up to
    // `timeoutMs`) and hands the arguments over then.
    Start forwardOrListen(const QStringList &arguments, int timeoutMs = 3000);

    // Tries to hand `arguments` to a running instance; true when one took them and
    // this process should exit.
    bool forwardToRunningInstance(const QStringList &arguments, int timeoutMs = 3000);
    // Becomes the running instance: takes the lock, then removes a socket left behind
    // by a crashed instance and listens. False when another process holds the lock
    // (see isLockedElsewhere) or the socket cannot be made.
    bool listen();
    bool isLockedElsewhere() const { return m_lockedElsewhere; }

    // Empty when no private folder could be had.
    QString socketPath() const { return m_path; }

Q_SIGNALS:
    // A later launch's arguments, already absolute paths; empty means "reopen".
    void argumentsReceived(const QStringList &arguments);

private:
    // One launch connected, until its whole message has come.
    struct Connection
    {
        UniqueFd fd;
        QSocketNotifier *notifier = nullptr;
        QByteArray received;
    };

    void acceptClients();
    void readClient(Connection &connection);
    void closeClient(Connection &connection);

    bool takeLock();

    QString m_path;
    UniqueFd m_server;
    UniqueFd m_lock;
    bool m_lockedElsewhere = false;
};

// The arguments of one message a later launch sent (without its length header);
// nothing when the bytes are no such message.
std::optional<QStringList> decodeInstanceMessage(const QByteArray &message);

// Command-line arguments as the desktop entry's %U or a shell gives them, as bytes:
// file URLs and paths (relative ones against `workingFolder`) become the file URLs of
// their exact bytes, absolute and clean; other URLs (sftp://…) are dropped, since
// nothing here can open them yet. An existing item wins over reading the argument as a
// URL ("notes:todo.txt"); "file:" and "scheme://" arguments stay URLs, and anything else
// is a path. With `ArgumentKind::paths` (what follows "--") every argument is a path,
// whatever it looks like.
enum class ArgumentKind
{
    pathsOrUrls,
    paths,
};
QList<QUrl> absolutePathArguments(const QList<QByteArray> &arguments,
                                  const QByteArray &workingFolder,
                                  ArgumentKind kind = ArgumentKind::pathsOrUrls);

} // namespace Vorel
