#include "syn_counter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SynCounter::SynCounter(quint32 ipv4Address, quint16 port) : m_address(ipv4Address), m_port(port) {
    // Cooked packets start at the IP header.
    m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (m_fd < 0)
        return;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = int(::if_nametoindex("lo"));
    if (address.sll_ifindex == 0 ||
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

SynCounter::~SynCounter() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int SynCounter::count() {
    unsigned char packet[256];
    while (m_fd >= 0) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size =
            ::recvfrom(m_fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0)
            break;
        // Loopback shows every packet twice: leaving and arriving. Only the arrival counts.
        if (from.sll_pkttype == PACKET_OUTGOING || size < 20)
            continue;
        const int headerLength = (packet[0] & 0x0F) * 4;
        if ((packet[0] >> 4) != 4 || packet[9] != IPPROTO_TCP || size < headerLength + 14)
            continue;
        quint32 destination = 0;
        std::copy(packet + 16, packet + 20, reinterpret_cast<unsigned char*>(&destination));
        const unsigned char* tcp = packet + headerLength;
        const quint16 destinationPort = quint16((tcp[2] << 8) | tcp[3]);
        const unsigned char flags = tcp[13];
        const bool syn = (flags & 0x02) != 0;
        const bool ack = (flags & 0x10) != 0;
        if (ntohl(destination) == m_address && destinationPort == m_port && syn && !ack)
            ++m_count;
    }
    return m_count;
}
