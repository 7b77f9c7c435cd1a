/*
 * Tries descriptor numbers one by one; getpeername fails on those that are not connected sockets,
 * and the first match whose option can be read decides.
 */
#include "socket_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

std::optional<bool> sendsWithoutDelay(quint16 peerPort) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const int lastDescriptor = int(qMin<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < lastDescriptor; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != peerPort ||
            ntohl(peer.sin_addr.s_addr) >> 24 != 127)
            continue;
        int noDelay = 0;
        length = sizeof noDelay;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) != 0)
            continue;
        return noDelay != 0;
    }
    return std::nullopt;
}
