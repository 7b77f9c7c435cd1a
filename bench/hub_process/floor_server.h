#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// The least a server can spend on a request: a forked process that accepts one WebSocket client and then
// answers each request frame of a fixed size with one read and one write system call, the response frame
// prepared once. Its processor time per request is the floor the servers are measured against.
class FloorServer {
public:
    FloorServer(std::uint16_t port, std::size_t requestFrameSize, const std::string& responseText);
    ~FloorServer();
    FloorServer(const FloorServer&) = delete;
    FloorServer& operator=(const FloorServer&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
