#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A minimal blocking WebSocket client on a POSIX socket, so that the benchmark measures the servers and
// not a client library: text frames only, masked as RFC 6455 asks, no extensions.
class RawWebSocket {
public:
    ~RawWebSocket();
    RawWebSocket(const RawWebSocket&) = delete;
    RawWebSocket& operator=(const RawWebSocket&) = delete;

    // Connects to 127.0.0.1:port and upgrades `path`; throws std::runtime_error.
    static std::unique_ptr<RawWebSocket> open(std::uint16_t port, const std::string& path);

    void sendText(std::string_view text);
    // The next text message; throws when none arrives within `timeoutMs` or the server closes.
    std::string readText(int timeoutMs = 5000);
    // The next text message that contains `needle`, skipping the others.
    std::string readUntil(std::string_view needle, int timeoutMs = 5000);
    // Reads and drops whatever has arrived, without waiting.
    void drain();

private:
    explicit RawWebSocket(int fd) : m_fd(fd) {}
    bool takeFrame(std::string& text);
    bool fill(int timeoutMs);

    int m_fd;
    std::string m_buffer;
    int m_timeoutMs = 0;
    std::uint32_t m_maskSeed = 0x9e3779b9u;
};

// Clients of the plain WebSocket server and of Socket.IO over websocket, opened and past the server's
// greeting (its "hubVersion" message); the hub and the Node reference send the same.
std::unique_ptr<RawWebSocket> openWebSocketClient(std::uint16_t port);
std::unique_ptr<RawWebSocket> openSocketIoClient(std::uint16_t port);
