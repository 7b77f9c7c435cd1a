#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // Reads what has arrived without waiting, and takes messages from it until one contains `needle`:
    // whether one did. Messages after it stay for later.
    bool takeArrived(std::string_view needle);
    int descriptor() const { return m_fd; }

private:
    explicit RawWebSocket(int fd) : m_fd(fd) {}
    bool takeFrame(std::string& text);
    bool fill(int timeoutMs);

    int m_fd;
    std::string m_buffer;
    int m_timeoutMs = 0;
    std::uint32_t m_maskSeed = 0x9e3779b9u;
};

// Waits until each of `clients` has a message that contains `needle`, reading whichever has data first, as
// that many separate clients would; throws when they do not all have one within `timeoutMs`.
void readFromAll(const std::vector<std::unique_ptr<RawWebSocket>>& clients, std::string_view needle,
                 int timeoutMs = 5000);

// Clients of the plain WebSocket server and of Socket.IO over websocket, opened and past the server's
// greeting (its "hubVersion" message); the hub and the Node reference send the same.
std::unique_ptr<RawWebSocket> openWebSocketClient(std::uint16_t port);
std::unique_ptr<RawWebSocket> openSocketIoClient(std::uint16_t port);
