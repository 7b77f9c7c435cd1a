#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A server under measurement in a process of its own: its standard input is a pipe whose end stops it,
// its standard output is dropped, its memory and processor time are read from /proc.
class ServerProcess {
public:
    // `environment` holds NAME=value entries added to this process's own environment.
    explicit ServerProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until both ports accept connections; throws after 15 seconds or when the process ends.
    void waitUntilListening(unsigned short firstPort, unsigned short secondPort);
    // Milliseconds from the start of the process until `port` accepts connections (polled every
    // 0.2 ms); throws after 15 seconds or when the process ends.
    double millisecondsUntilAccepting(unsigned short port);
    // Resident set size in KiB.
    long rssKiB() const;
    // Private (anonymous) resident memory in KiB: heap and stacks, without mapped files.
    long rssAnonKiB() const;
    pid_t pid() const { return m_pid; }
    // Closes its input and waits for it to end; then terminates it, and kills it 5 seconds later.
    void stop();

private:
    bool running();

    long statusField(const std::string& name) const;

    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_started;
    int m_input = -1;
};
