/*
 * Asks the kernel over a netlink socket who owns the other end of a local TCP connection. One
 * request names the peer's socket by both addresses and ports, one reply is read, and its user ID
 * is returned only if it names that same socket. A failure on the way gives an empty result.
 */
#include "platform/SocketOwner.h"

#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Vorel {

std::optional<uid_t> tcpPeerOwner(const Ipv4Connection &connection)
{
    UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag)
        return std::nullopt;
    // Without a dump flag the kernel looks up the one socket of this address pair: the
    // peer's, whose own address is the connection's peer address and port.
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.header.nlmsg_seq = 1;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set, so the request itself excludes no TCP state.
    query.request.idiag_states = ~0u;
    // Source and destination are swapped from our view: for our port 8080 and a peer on port
    // 40000, the source port is 40000 and the destination 8080. Ports and addresses go out in
    // network order.
    query.request.id.idiag_sport = htons(connection.peerPort);
    query.request.id.idiag_dport = htons(connection.localPort);
    query.request.id.idiag_src[0] = htonl(connection.peerAddress);
    query.request.id.idiag_dst[0] = htonl(connection.localAddress);
    // No cookie is known, and this value tells the kernel not to compare one.
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // A zero port ID, left by the initializer, addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    // A signal can interrupt the call before anything is sent, so it is retried.
    do {
        sent = ::sendto(diag.get(), &query, sizeof query, 0,
                        reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(sizeof query))
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t received;
    do {
        received = ::recv(diag.get(), buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0)
        return std::nullopt;
    // NLMSG_NEXT reduces this as it walks, so NLMSG_OK can reject a header that runs past the
    // received bytes.
    int left = int(received);
    for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
            || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt; // an error or an answer of another kind
        const auto *answer = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
        // Only the socket asked for: its address and port, and where it is connected.
        if (ntohs(answer->id.idiag_sport) != connection.peerPort
            || ntohs(answer->id.idiag_dport) != connection.localPort
            || ntohl(answer->id.idiag_src[0]) != connection.peerAddress
            || ntohl(answer->id.idiag_dst[0]) != connection.localAddress
            || answer->idiag_family != AF_INET)
            continue;
        return uid_t(answer->idiag_uid);
    }
    return std::nullopt;
}

} // namespace Vorel
