#include "syn_counter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SynCounter::SynCounter(quint32 ipv4Address, quint16 port) : m_address(ipv4Address), m_port(port) {
    // Made with no protocol, the socket takes no packet before its filter is in place: every packet on a busy
    // loopback would otherwise be queued, and a full queue drops what arrives next, an attempt included.
    m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // Cooked packets start at the IP header. Kept: unfragmented TCP to the address and port with SYN and not
    // ACK set, its first 256 bytes.
    constexpr unsigned drop = 13;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ipv4Address, 0, drop - 2),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 0, drop - 4),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1fff, drop - 6, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, drop - 9),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 13),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, drop - 12),
        BPF_STMT(BPF_RET | BPF_K, 256),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog filter{sizeof program / sizeof program[0], program};
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = int(::if_nametoindex("lo"));
    if (address.sll_ifindex == 0 ||
        ::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0 ||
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
