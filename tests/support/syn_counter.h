#pragma once

#include <QtGlobal>

// Counts TCP connection attempts (SYN segments without ACK) to one IPv4 address and port on the loopback
// interface, as a printer there would see them: a packet socket on "lo", which needs CAP_NET_RAW (root in
// the test's private network namespace). Every attempt counts, also those that are refused.
class SynCounter {
public:
    SynCounter(quint32 ipv4Address, quint16 port);
    ~SynCounter();
    SynCounter(const SynCounter&) = delete;
    SynCounter& operator=(const SynCounter&) = delete;

    // False when no packet socket could be opened (no privilege): the test should skip.
    bool isValid() const { return m_fd >= 0; }
    // Attempts seen since the counter was made; reads what the kernel has queued so far.
    int count();

private:
    int m_fd = -1;
    quint32 m_address;
    quint16 m_port;
    int m_count = 0;
};
