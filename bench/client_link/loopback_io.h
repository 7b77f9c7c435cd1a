#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Blocking TCP on 127.0.0.1 for the benchmark's clients.
class LoopbackIo {
public:
    LoopbackIo() = delete;

    // A connected socket with Nagle's delay off; throws std::runtime_error.
    static int connect(std::uint16_t port);
    // Whether something accepts connections on the port now.
    static bool accepts(std::uint16_t port);
    static void writeAll(int fd, std::string_view data);
    // Appends what arrives to `buffer`, waiting up to `timeoutMs` (0: not at all); false when nothing came.
    // `appliedTimeoutMs` remembers the socket's receive time-out so it is set only when it changes.
    static bool receive(int fd, std::string& buffer, int& appliedTimeoutMs, int timeoutMs);
};
