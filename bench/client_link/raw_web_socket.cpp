/*
 * Speaks the client side of WebSocket over one blocking socket. Received bytes gather in a buffer,
 * from which complete frames are cut and handed on as text; the waiting and non-waiting readers
 * differ only in how they refill it. One function waits on many clients at once with poll(), and
 * the opening helpers return a client only after the server's greeting has been read.
 */
#include "raw_web_socket.h"

#include "loopback_io.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

RawWebSocket::~RawWebSocket() {
    ::close(m_fd);
}

std::unique_ptr<RawWebSocket> RawWebSocket::open(std::uint16_t port, const std::string& path) {
    const int fd = LoopbackIo::connect(port);
    // The object owns the descriptor from here on, so the exceptions below close it.
    std::unique_ptr<RawWebSocket> socket(new RawWebSocket(fd));
    LoopbackIo::writeAll(
        fd, "GET " + path +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::size_t end;
    while ((end = socket->m_buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!socket->fill(5000))
            throw std::runtime_error("no WebSocket handshake answer on port " + std::to_string(port));
    }
    if (socket->m_buffer.compare(0, 12, "HTTP/1.1 101") != 0)
        throw std::runtime_error("WebSocket upgrade refused: " + socket->m_buffer.substr(0, end));
    // Only the answer's head goes: the server's first frames may have arrived with it and must
    // stay in the buffer.
    socket->m_buffer.erase(0, end + 4);
    return socket;
}

void RawWebSocket::sendText(std::string_view text) {
    std::string frame;
    // The longest header is 14 bytes: 2 fixed, 8 of length and 4 of mask.
    frame.reserve(text.size() + 14);
    // The final-fragment bit and the text opcode: each message is a single frame.
    frame.push_back(char(0x81));
    // The high bit marks the frame as masked. A 26-byte text gives the single length byte 0x9A;
    // 300 bytes give 0xFE, then 0x01 and 0x2C.
    if (text.size() < 126) {
        frame.push_back(char(0x80 | text.size()));
    } else if (text.size() <= 0xFFFF) {
        frame.push_back(char(0x80 | 126));
        frame.push_back(char(text.size() >> 8));
        frame.push_back(char(text.size() & 0xFF));
    } else {
        frame.push_back(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(char((std::uint64_t(text.size()) >> shift) & 0xFF));
    }
    // Each frame gets a new mask, as the protocol asks; a fixed seed makes the sequence the same
    // in every run.
    m_maskSeed = m_maskSeed * 1664525u + 1013904223u;
    const char mask[4] = {char(m_maskSeed), char(m_maskSeed >> 8), char(m_maskSeed >> 16),
                          char(m_maskSeed >> 24)};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i)
        frame.push_back(char(text[i] ^ mask[i % 4]));
    LoopbackIo::writeAll(m_fd, frame);
}

// Takes the next text frame out of the buffer, or returns false and leaves an incomplete frame in
// place until more bytes arrive. No mask is looked for, since servers send their frames unmasked.
bool RawWebSocket::takeFrame(std::string& text) {
    for (;;) {
        if (m_buffer.size() < 2)
            return false;
        // Read as unsigned so that length bytes above 0x7F do not turn negative. The pointer is
        // fetched anew for each frame because the erase below changes the buffer.
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_buffer.data());
        const int opcode = bytes[0] & 0x0F;
        std::uint64_t length = bytes[1] & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (m_buffer.size() < 4)
                return false;
            length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
            header = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return false;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | bytes[i];
            header = 10;
        }
        if (m_buffer.size() < header + length)
            return false;
        std::string payload = m_buffer.substr(header, length);
        m_buffer.erase(0, header + length);
        if (opcode == 0x8)
            throw std::runtime_error("the server closed the WebSocket");
        if (opcode == 0x1) {
            text = std::move(payload);
            return true;
        }
        // Pings, pongs and binary frames do not occur in these exchanges; they are skipped.
    }
}

bool RawWebSocket::fill(int timeoutMs) {
    return LoopbackIo::receive(m_fd, m_buffer, m_timeoutMs, timeoutMs);
}

// Frames already in the buffer are used before the socket is read. The time-out applies to each
// wait, so a message that comes in pieces may take longer in total.
std::string RawWebSocket::readText(int timeoutMs) {
    std::string text;
    while (!takeFrame(text)) {
        if (!fill(timeoutMs))
            throw std::runtime_error("no WebSocket message in time");
    }
    return text;
}

std::string RawWebSocket::readUntil(std::string_view needle, int timeoutMs) {
    for (;;) {
        std::string text = readText(timeoutMs);
        if (text.find(needle) != std::string::npos)
            return text;
    }
}

void RawWebSocket::drain() {
    std::string text;
    while (fill(0)) {
        while (takeFrame(text)) {
        }
    }
}

bool RawWebSocket::takeArrived(std::string_view needle) {
    // The result does not matter here: the buffer may hold frames from an earlier read.
    fill(0);
    std::string text;
    while (takeFrame(text)) {
        if (text.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

void readFromAll(const std::vector<std::unique_ptr<RawWebSocket>>& clients, std::string_view needle,
                 int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers all the clients, however many rounds of polling it takes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<RawWebSocket*> waiting;
    for (const auto& client : clients)
        waiting.push_back(client.get());
    std::vector<pollfd> polled;
    while (!waiting.empty()) {
        // Rebuilt each round in the order of the waiting list, so that index i means the same
        // client in both.
        polled.clear();
        for (const RawWebSocket* client : waiting)
            polled.push_back({client->descriptor(), POLLIN, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = left > 0 ? ::poll(polled.data(), polled.size(), int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            throw std::runtime_error("not every client had the message in time");
        std::size_t kept = 0;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            // A hang-up or error is also passed to the client, whose read then throws. Clients not
            // yet served move to the front: if b of a, b, c is done, a and c remain and kept is 2.
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)) || !waiting[i]->takeArrived(needle))
                waiting[kept++] = waiting[i];
        }
        waiting.resize(kept);
    }
}

namespace {

std::unique_ptr<RawWebSocket> openGreeted(std::uint16_t port, const std::string& path) {
    auto client = RawWebSocket::open(port, path);
    client->readUntil("hubVersion");
    return client;
}

} // namespace

std::unique_ptr<RawWebSocket> openWebSocketClient(std::uint16_t port) {
    return openGreeted(port, "/");
}

std::unique_ptr<RawWebSocket> openSocketIoClient(std::uint16_t port) {
    return openGreeted(port, "/socket.io/?EIO=3&transport=websocket");
}
