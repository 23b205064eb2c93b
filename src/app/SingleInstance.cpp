#include "app/SingleInstance.h"

#include "platform/AsciiText.h"
#include "platform/LocalPath.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The socket's address; none when the path is too long for one.
std::optional<sockaddr_un> socketAddress(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || std::size_t(bytes.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    return address;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int result =
            ::poll(&entry, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, 60'000)));
        if (result > 0)
            return true;
        if (result == 0 ? deadline.hasExpired() : errno != EINTR)
            return false;
    }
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

// "scheme://…", the scheme an ASCII letter and then ASCII letters, digits, "+", "." or
// "-".
bool startsWithScheme(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text.front().unicode()))
        return false;
    qsizetype at = 1;
    while (at < text.size()
           && (isAsciiLetterOrDigit(text[at].unicode()) || text[at] == u'+' || text[at] == u'.'
               || text[at] == u'-'))
        ++at;
    return text.sliced(at).startsWith(u"://");
}

} // namespace

namespace {

// `argument` with every byte past ASCII, and every control byte, percent-encoded: a URL
// typed with raw bytes names those bytes, whatever the locale.
QString urlText(const QByteArray &argument)
{
    QByteArray out;
    out.reserve(argument.size());
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte < 0x20 || byte == 0x7F) {
            out += '%';
            out += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return QString::fromLatin1(out);
}

} // namespace

QList<QUrl> absolutePathArguments(const QList<QByteArray> &arguments,
                                  const QByteArray &workingFolder,
                                  ArgumentKind kind)
{
    // "scheme://…": a URL whatever the folder holds. A bare "name:rest" is a file name
    // more often than a URL on Linux, where a colon is an ordinary character.
    QList<QUrl> paths;
    for (const QByteArray &argument : arguments) {
        if (argument.isEmpty())
            continue;
        // A relative path without a working folder names nothing.
        const QByteArray path = argument.startsWith('/') ? cleanLocalPath(argument)
                                : workingFolder.startsWith('/')
                                    ? cleanLocalPath(joinLocalPath(workingFolder, argument))
                                    : QByteArray();
        if (kind == ArgumentKind::paths) {
            // "file:%2Fetc%2Fpasswd" given as "vorel -- *" is the file of that name.
            if (!path.isEmpty())
                paths.append(urlFromLocalPath(path));
            continue;
        }
        const bool isFileUrl = argument.size() >= 5 && argument.first(5).toLower() == "file:";
        struct stat st;
        if (!isFileUrl && !path.isEmpty() && ::lstat(path.constData(), &st) == 0) {
            paths.append(urlFromLocalPath(path));
            continue;
        }
        const QString text = urlText(argument);
        if (isFileUrl || startsWithScheme(text)) {
            const QUrl url(text);
            const bool onThisComputer =
                url.host().isEmpty()
                || url.host().compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
            if (url.isValid() && url.isLocalFile() && onThisComputer
                && localPathBytes(url).startsWith('/'))
                paths.append(urlFromLocalPath(cleanLocalPath(localPathBytes(url))));
            continue;
        }
        if (!path.isEmpty())
            paths.append(urlFromLocalPath(path));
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
    // Only the holder of the lock made the socket file, so only it removes it.
    if (m_server)
        ::unlink(QFile::encodeName(m_path).constData());
}

// A launch's side: a plain socket, waited on with poll; the launch has no window yet.
bool SingleInstance::forwardToRunningInstance(const QStringList &arguments, int timeoutMs)
{
    const auto address = socketAddress(m_path);
    if (!address)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return false;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address)
        != 0) {
        // A full backlog: the instance is busy starting; wait for it.
        if ((errno != EAGAIN && errno != EINPROGRESS)
            || !waitFor(socket.get(), POLLOUT, deadline))
            return false;
        int failure = 0;
        socklen_t size = sizeof failure;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0)
            return false;
    }
    // The paths a launch opens go to no one else.
    if (!peerIsThisUser(socket.get()))
        return false;
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << arguments;
    QByteArray framed(sizeof(quint32), Qt::Uninitialized);
    qToBigEndian(quint32(message.size()), framed.data());
    framed += message;
    for (qsizetype sent = 0; sent < framed.size();) {
        const ssize_t wrote = ::send(socket.get(), framed.constData() + sent,
                                     std::size_t(framed.size() - sent), MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += wrote;
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && errno == EAGAIN) {
            if (!waitFor(socket.get(), POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    // The running instance closes the connection once it has the message; waiting for
    // that keeps this process alive until the hand-over is complete.
    char byte = 0;
    while (waitFor(socket.get(), POLLIN, deadline)) {
        const ssize_t got = ::recv(socket.get(), &byte, 1, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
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
    const auto address = socketAddress(m_path);
    if (!address || !takeLock())
        return false;
    UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const QByteArray path = QFile::encodeName(m_path);
    // With the lock held no other instance can be using the name: a socket file there
    // was left by one that ended without removing it.
    ::unlink(path.constData());
    // User-only from the start: the socket is made under this mask.
    const mode_t oldMask = ::umask(077);
    const bool bound = server
                       && ::bind(server.get(), reinterpret_cast<const sockaddr *>(&*address),
                                 sizeof *address)
                              == 0;
    ::umask(oldMask);
    if (!bound || ::listen(server.get(), 16) != 0) {
        m_lock.reset();
        return false;
    }
    m_server = std::move(server);
    auto *notifier = new QSocketNotifier(m_server.get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptClients);
    return true;
}

void SingleInstance::acceptClients()
{
    for (;;) {
        UniqueFd client(::accept4(m_server.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: none left; anything else, the next launch tries again
        }
        // Only a launch by this user may open windows here.
        if (!peerIsThisUser(client.get()))
            continue;
        const int fd = client.get();
        auto connection = std::make_shared<Connection>();
        connection->fd = std::move(client);
        connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // The notifier holds the connection, and both go when it closes.
        connect(connection->notifier, &QSocketNotifier::activated, this,
                [this, connection] { readClient(*connection); });
    }
}

void SingleInstance::closeClient(Connection &connection)
{
    connection.notifier->setEnabled(false);
    connection.notifier->deleteLater();
    connection.fd.reset();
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

void SingleInstance::readClient(Connection &connection)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.received.append(buffer, got);
            // The header says how much follows; more than a launch sends is not ours.
            if (connection.received.size() >= qsizetype(sizeof(quint32))
                && qFromBigEndian<quint32>(connection.received.constData()) > maxMessageSize) {
                closeClient(connection);
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        closeClient(connection); // gone, or failed, before its message was whole
        return;
    }
    if (connection.received.size() < qsizetype(sizeof(quint32)))
        return;
    const quint32 size = qFromBigEndian<quint32>(connection.received.constData());
    if (connection.received.size() < qsizetype(sizeof(quint32)) + qsizetype(size))
        return;
    const QByteArray message = connection.received.mid(sizeof(quint32), size);
    // Closing tells the launch its message arrived.
    closeClient(connection);
    if (auto arguments = decodeInstanceMessage(message))
        Q_EMIT argumentsReceived(*arguments);
}

} // namespace Vorel
