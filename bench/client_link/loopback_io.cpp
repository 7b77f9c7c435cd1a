/*
 * Opens loopback connections, sends whole messages and collects received bytes for the HTTP and
 * WebSocket clients, which keep the descriptor and the buffer themselves. Connecting and probing a
 * port share one attempt, and differ in whether a failure throws or yields false.
 */
#include "loopback_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int tryConnect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace

int LoopbackIo::connect(std::uint16_t port) {
    const int fd = tryConnect(port);
    if (fd < 0)
        throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " +
                                 std::strerror(errno));
    return fd;
}

bool LoopbackIo::accepts(std::uint16_t port) {
    const int fd = tryConnect(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void LoopbackIo::writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send() may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed connection into an error that can be thrown, where SIGPIPE would end the
        // benchmark.
        const ssize_t count = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
        }
        data.remove_prefix(std::size_t(count));
    }
}

bool LoopbackIo::receive(int fd, std::string& buffer, int& appliedTimeoutMs, int timeoutMs) {
    // A plain blocking receive with a time-out costs one system call per message, as a real client's would.
    if (timeoutMs > 0 && timeoutMs != appliedTimeoutMs) {
        // A time-out of 1500 ms becomes 1 second and 500000 microseconds.
        const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        appliedTimeoutMs = timeoutMs;
    }
    char chunk[65536];
    const ssize_t count = ::recv(fd, chunk, sizeof chunk, timeoutMs > 0 ? 0 : MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    // Zero bytes mean that the server ended the connection; other receive errors end up here too.
    if (count <= 0)
        throw std::runtime_error("the server closed the connection");
    buffer.append(chunk, std::size_t(count));
    return true;
}
