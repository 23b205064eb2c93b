#pragma once

#include <QtGlobal>
#include <optional>
#include <sys/types.h>

namespace Vorel {

// The user who made the other end of a TCP connection on the loopback interface (IPv4):
// the socket bound to 127.0.0.1:`peerPort` and connected to 127.0.0.1:`serverPort`.
// Asked of the kernel's socket diagnostics; empty when the kernel does not say (the
// peer already gone, or no such interface here). Blocks briefly on the kernel; never on
// the main thread.
std::optional<uid_t> loopbackPeerOwner(quint16 serverPort, quint16 peerPort);

} // namespace Vorel
