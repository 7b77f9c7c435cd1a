#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A server under measurement in a process of its own: its standard input is a pipe whose end stops it,
// its standard output is dropped, its memory is read from /proc.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& argv);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until both ports accept connections; throws after 15 seconds or when the process ends.
    void waitUntilListening(unsigned short firstPort, unsigned short secondPort);
    // Resident set size in KiB.
    long rssKiB() const;
    // Closes its input and waits for it to end, killing it after 5 seconds.
    void stop();

private:
    bool running();

    pid_t m_pid = -1;
    int m_input = -1;
};
