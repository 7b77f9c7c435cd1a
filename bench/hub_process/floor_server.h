#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// The least a server can spend on a request: a forked process that accepts `clients` WebSocket clients and
// then answers each request frame of a fixed size from the first with one write to each client, the
// response frame prepared once. Its processor time per request and its times are the floor the servers
// are measured against.
class FloorServer {
public:
    enum class Loop {
        // One blocking read system call per request: the least any server can do.
        BlockingReads,
        // Qt's event loop and a QTcpSocket per client, as the hub waits and reads: the least a server
        // built on them can do.
        QtEventLoop,
    };

    FloorServer(std::uint16_t port, std::size_t requestFrameSize, const std::string& responseText,
                int clients = 1, Loop loop = Loop::BlockingReads);
    ~FloorServer();
    FloorServer(const FloorServer&) = delete;
    FloorServer& operator=(const FloorServer&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
