/*
 * Writes requests as plain text and cuts the answers out of a buffer that lasts as long as the
 * connection. Sending does not wait for the answer, so a caller can leave a GET open and collect
 * its answer later with read().
 */
#include "raw_http_client.h"

#include "loopback_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

RawHttpClient::RawHttpClient(std::uint16_t port) : m_fd(LoopbackIo::connect(port)) {}

RawHttpClient::~RawHttpClient() {
    ::close(m_fd);
}

void RawHttpClient::sendGet(const std::string& path) {
    LoopbackIo::writeAll(m_fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n");
}

void RawHttpClient::sendPost(const std::string& path, std::string_view body) {
    LoopbackIo::writeAll(m_fd,
                         "POST " + path +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain;charset=UTF-8\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
}

bool RawHttpClient::fill(int timeoutMs) {
    return LoopbackIo::receive(m_fd, m_buffer, m_timeoutMs, timeoutMs);
}

RawHttpClient::Response RawHttpClient::read(int timeoutMs) {
    std::size_t end;
    while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(timeoutMs))
            throw std::runtime_error("no HTTP answer in time");
    }
    std::string head = m_buffer.substr(0, end);
    // Header names are case-insensitive, so the head is lowercased before the search.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    Response response;
    // "http/1.1 " takes 9 characters, and the three after it are the status.
    response.status = std::stoi(head.substr(9, 3));
    const std::size_t field = head.find("\r\ncontent-length:");
    // The name searched for is 17 characters with its line break. Without the field the body
    // counts as empty.
    const std::size_t length = field == std::string::npos ? 0 : std::stoul(head.substr(field + 17));
    while (m_buffer.size() < end + 4 + length) {
        if (!fill(timeoutMs))
            throw std::runtime_error("HTTP body incomplete");
    }
    response.body = m_buffer.substr(end + 4, length);
    m_buffer.erase(0, end + 4 + length);
    return response;
}
