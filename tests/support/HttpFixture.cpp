/*
 * Serves HTTP on a loopback socket from one background thread, which takes a connection, reads its
 * request, records the head, sends the callback's answer and closes. The request list is shared
 * with the test's thread under a mutex, and an atomic flag ends the loop. If the socket cannot be
 * set up, no thread starts and the port stays 0.
 */
#include "HttpFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vorel::Test {

HttpFixture::HttpFixture(Answer answer)
    : m_answer(std::move(answer))
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname then reports.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    // Started last, since the thread reads the listener as soon as it runs.
    m_thread = std::thread([this] { serve(); });
}

HttpFixture::~HttpFixture()
{
    m_stopping = true;
    // The listener is closed only after the join, because the thread polls it until it sees the
    // flag.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QList<QByteArray> HttpFixture::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QByteArray HttpFixture::response(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/xml\r\n"
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
           + body;
}

void HttpFixture::serve()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The short timeout makes an idle server notice the stop flag within about 100 ms.
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        QByteArray request;
        char buffer[4096];
        // What the client sends next, or nothing once it ends or gives up for 10 s.
        const auto readSome = [client, &buffer]() -> ssize_t {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 10000) <= 0)
                return 0;
            return ::read(client, buffer, sizeof buffer);
        };
        while (!request.contains("\r\n\r\n")) {
            const ssize_t got = readSome();
            if (got <= 0)
                break;
            request.append(buffer, qsizetype(got));
        }
        // A body stated by its length is read and dropped, so the client has sent it all
        // before the answer comes.
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            qint64 bodyLeft = 0;
            for (const QByteArray &line : request.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    bodyLeft = line.mid(15).trimmed().toLongLong();
            }
            // Part of the body may have come with the head: with a stated length of 20 and 6 bytes
            // already after the blank line, 14 are left to read. Without a stated length the
            // result is zero or below and nothing more is read.
            bodyLeft -= request.size() - (headEnd + 4);
            request.truncate(headEnd + 4);
            while (bodyLeft > 0) {
                const ssize_t got = readSome();
                if (got <= 0)
                    break;
                bodyLeft -= got;
            }
        }
        {
            // Recorded before the answer goes out, so a client that has its answer finds its
            // request in the list. The lock is released before the callback runs, which may
            // therefore call requests() itself.
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
        }
        const QByteArray answer = m_answer(request);
        qsizetype sent = 0;
        // A write may take only part of the answer, so the rest is sent from where it stopped.
        while (sent < answer.size()) {
            const ssize_t wrote =
                ::write(client, answer.constData() + sent, size_t(answer.size() - sent));
            if (wrote <= 0)
                break;
            sent += wrote;
        }
        ::close(client);
    }
}

} // namespace Vorel::Test
