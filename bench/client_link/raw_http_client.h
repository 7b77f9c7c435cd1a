#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A minimal blocking HTTP/1.1 client on one kept-alive connection to 127.0.0.1: one request at a time,
// answers with Content-Length. Enough for Engine.IO long polling.
class RawHttpClient {
public:
    struct Response {
        int status = 0;
        std::string body;
    };

    explicit RawHttpClient(std::uint16_t port);
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    void sendGet(const std::string& path);
    void sendPost(const std::string& path, std::string_view body);
    // The answer to the oldest request sent; throws when none arrives within `timeoutMs`.
    Response read(int timeoutMs = 5000);

private:
    bool fill(int timeoutMs);

    int m_fd;
    std::string m_buffer;
    int m_timeoutMs = 0;
};
