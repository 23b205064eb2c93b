#pragma once

#include <QtGlobal>
#include <optional>
#include <sys/types.h>

namespace Vorel {

// One TCP connection over IPv4 as our end of it sees it; addresses in host order.
struct Ipv4Connection
{
    quint32 localAddress = 0;
    quint16 localPort = 0;
    quint32 peerAddress = 0;
    quint16 peerPort = 0;
};

// The user who made the other end of the connection: the one socket whose own address
// and port are the connection's peer's and which is connected to its local address and
// port, as the kernel's socket diagnostics name it. The kernel's answer must name that
// socket by all four; a socket that shares only a port (another address of the loopback
// net, another connection) never answers for it. Empty when the kernel does not say (the
// peer already gone). Blocks briefly on the kernel; never on the main thread.
std::optional<uid_t> tcpPeerOwner(const Ipv4Connection &connection);

} // namespace Vorel
