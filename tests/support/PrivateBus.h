#pragma once

#include <QProcess>
#include <QString>

namespace Vorel::Test {

// A D-Bus session bus of the test's own, so the desktop's services (a file manager,
// say) are never called and never in the way. Stopped with the object.
class PrivateBus final
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon could not start; failure() says why.
    QString address() const { return m_address; }
    QString failure() const { return m_failure; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_failure;
};

} // namespace Vorel::Test
