#include "app/SingleInstance.h"

#include "platform/LocalPath.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A launch sends one message; a larger one is not a launch of ours.
constexpr qint64 maxMessageSize = 1024 * 1024;

// A folder no other user can enter or put anything in: a real folder (no link) of ours,
// closed to group and others. Only there may the socket be, since whoever can make or
// replace the name receives the paths a launch opens, or keeps Vorel from starting.
bool isPrivateFolder(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return false;
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    return fd && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

// Without a runtime folder: one of the user's own under the cache folder. It is made
// under a random name by mkdtemp, so it is private before it has its name, then given
// the name no other launch can take meanwhile (a launch that loses keeps the winner's).
QByteArray cacheInstanceFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!QDir::isAbsolutePath(cache))
        return {};
    const QByteArray cacheBytes = QFile::encodeName(QDir::cleanPath(cache));
    const QByteArray folder = cacheBytes + "/app.vorel.Vorel-instance";
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0 && errno == ENOENT) {
        QDir().mkpath(cache);
        QByteArray made = folder + ".XXXXXX";
        if (::mkdtemp(made.data())) {
            if (::renameat2(AT_FDCWD, made.constData(), AT_FDCWD, folder.constData(),
                            RENAME_NOREPLACE)
                != 0)
                ::rmdir(made.constData());
        }
    }
    return isPrivateFolder(folder) ? folder : QByteArray();
}

// The runtime folder when it is really the user's own, else the cache's private one;
// empty when neither is: then this launch runs alone. Never the shared temporary
// folder, where a name can be taken by anyone.
QString defaultSocketPath(const QString &name)
{
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (!isPrivateFolder(folder))
        folder = cacheInstanceFolder();
    if (folder.isEmpty())
        return {};
    const QString file = name.isEmpty() ? u"app.vorel.Vorel-%1"_s.arg(getuid()) : name;
    return QDir(QFile::decodeName(folder)).filePath(file);
}

// Whether the process at the other end of a local socket runs as this user: the
// folder's mode keeps others out, and this holds even where it does not (a process of
// another user handed a descriptor, or root's folders reached with a capability).
bool peerIsThisUser(qintptr socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return socket >= 0
           && ::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && size == sizeof credentials && credentials.uid == ::getuid();
}

} // namespace

QStringList absolutePathArguments(const QStringList &arguments, const QString &workingFolder)
{
    // "scheme://…": a URL whatever the folder holds. A bare "name:rest" is a file name
    // more often than a URL on Linux, where a colon is an ordinary character.
    static const QRegularExpression realUrl(u"^[A-Za-z][A-Za-z0-9+.-]*://"_s);
    QStringList paths;
    const QDir base(workingFolder);
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QString path = QDir::cleanPath(base.absoluteFilePath(argument));
        const bool isFileUrl = argument.startsWith(u"file:"_s, Qt::CaseInsensitive);
        struct stat st;
        if (!isFileUrl
            && ::lstat(localPathBytes(QUrl::fromLocalFile(path)).constData(), &st) == 0) {
            paths.append(path);
            continue;
        }
        if (isFileUrl || realUrl.match(argument).hasMatch()) {
            const QUrl url(argument);
            if (url.isValid() && url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile()))
                paths.append(QDir::cleanPath(url.toLocalFile()));
            continue;
        }
        paths.append(path);
    }
    return paths;
}

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_path(defaultSocketPath(name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

bool SingleInstance::forwardToRunningInstance(const QStringList &arguments, int timeoutMs)
{
    if (m_path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The paths a launch opens go to no one else.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << arguments;
    QDataStream framing(&socket);
    framing << quint32(message.size());
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance closes the connection once it has the message; waiting for
    // that keeps this process alive until the hand-over is complete.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

SingleInstance::Start SingleInstance::forwardOrListen(const QStringList &arguments, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (forwardToRunningInstance(arguments, int(std::max<qint64>(deadline.remainingTime(), 1))))
            return Start::forwarded;
        if (listen())
            return Start::listening;
        // Another launch holds the lock and is about to listen: hand over to it then.
        if (!m_lockedElsewhere || deadline.hasExpired())
            return Start::alone;
        QThread::msleep(20);
    }
}

bool SingleInstance::takeLock()
{
    m_lockedElsewhere = false;
    if (m_path.isEmpty())
        return false;
    m_lock.reset(::open(localPathBytes(QUrl::fromLocalFile(m_path + u".lock"_s)).constData(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_lock)
        return false;
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        m_lockedElsewhere = errno == EWOULDBLOCK;
        m_lock.reset();
        return false;
    }
    return true;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    if (!takeLock())
        return false;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // With the lock held no other instance can be using the name: a socket file there
    // was left by one that ended without removing it.
    QLocalServer::removeServer(m_path);
    if (!server->listen(m_path)) {
        delete server;
        m_lock.reset();
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            // Only a launch by this user may open windows here.
            if (!peerIsThisUser(client->socketDescriptor())) {
                client->abort();
                client->deleteLater();
                continue;
            }
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, &SingleInstance::readClient);
        }
    });
    m_server = server;
    return true;
}

std::optional<QStringList> decodeInstanceMessage(const QByteArray &message)
{
    // The stream reserves room for as many strings as the count says before reading
    // one: a count the message cannot hold (each string takes at least its 4-byte
    // length) would ask for gigabytes.
    QDataStream stream(message);
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count > quint32(message.size() - 4) / 4)
        return std::nullopt;
    stream.device()->seek(0);
    QStringList arguments;
    stream >> arguments;
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    return arguments;
}

void SingleInstance::readClient()
{
    auto *client = qobject_cast<QLocalSocket *>(sender());
    if (!client)
        return;
    if (client->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    // The header stays in the socket until the whole message is there.
    quint32 size = 0;
    const QByteArray header = client->peek(sizeof(quint32));
    QDataStream headerStream(header);
    headerStream >> size;
    if (size > maxMessageSize) {
        client->abort();
        return;
    }
    if (client->bytesAvailable() < qint64(sizeof(quint32)) + size)
        return;
    client->read(sizeof(quint32));
    const QByteArray message = client->read(size);
    client->disconnectFromServer();
    if (auto arguments = decodeInstanceMessage(message))
        Q_EMIT argumentsReceived(*arguments);
}

} // namespace Vorel
