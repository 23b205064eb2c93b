#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <sys/types.h>

namespace Vorel {

// The server's "sftp" subsystem reached through an ssh child (`ssh … -s … sftp`): the
// pipes to it, written and read without blocking, and the child ended and reaped
// whatever way the conversation ends. Its error output is read and dropped: what a
// conversation concludes never depends on what ssh says there.
class SftpSubsystem final
{
public:
    SftpSubsystem() = default;
    SftpSubsystem(const SftpSubsystem &) = delete;
    SftpSubsystem &operator=(const SftpSubsystem &) = delete;
    ~SftpSubsystem() { end(); }

    // Runs `program` (ssh, by absolute path) with `arguments`; false when it cannot start.
    bool start(const QByteArray &program, const QList<QByteArray> &arguments);
    // Writes the whole packet, waiting while the pipe is full; false once the child has
    // stopped reading.
    bool send(QByteArrayView packet);

    enum class Wait
    {
        Bytes,   // `bytes` holds what arrived
        Silence, // nothing within the time
        Ended,   // the output ended
    };

    // Waits for the next bytes of the output, draining the error output meanwhile.
    Wait receive(QByteArray &bytes, int timeoutMs);
    // Closes its input, which ends the subsystem, and reaps it; a child that does not
    // end by itself in time is killed.
    void end();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_errors = -1;
};

} // namespace Vorel
