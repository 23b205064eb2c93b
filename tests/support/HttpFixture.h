#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <atomic>
#include <functional>
#include <thread>

namespace Vorel::Test {

// A small HTTP server on a free 127.0.0.1 port, answering on a thread of its own so
// that a test may block on the client, one connection at a time. It keeps every
// request's head (a body of a stated length is read and dropped) and answers each with
// `answer(request)`, a whole HTTP response; the connection closes after each answer.
class HttpFixture final
{
public:
    using Answer = std::function<QByteArray(const QByteArray &request)>;

    explicit HttpFixture(Answer answer);
    ~HttpFixture();
    HttpFixture(const HttpFixture &) = delete;
    HttpFixture &operator=(const HttpFixture &) = delete;

    bool isListening() const { return m_listener >= 0; }
    quint16 port() const { return m_port; }
    QList<QByteArray> requests() const;

    // A response with this status and body, "Connection: close".
    static QByteArray response(int status, const QByteArray &body);

private:
    void serve();

    Answer m_answer;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping = false;
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

} // namespace Vorel::Test
