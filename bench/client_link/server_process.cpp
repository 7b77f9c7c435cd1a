/*
 * Starts a server as a child process, waits until its ports answer, reads its memory from /proc
 * and ends it. The parent keeps the write end of the child's standard input, so closing it is the
 * first request to stop. The process id is valid only while the child has not been reaped;
 * afterwards it is -1, which makes a second stop() harmless.
 */
#include "server_process.h"

#include "loopback_io.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ServerProcess::ServerProcess(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment) {
    int pipeFds[2];
    // Without close-on-exec the child would inherit the write end of its own input and never see
    // it end. The copy made by dup2() does not carry the flag and so survives the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Taken before the fork, so start-up times include creating the process.
    m_started = std::chrono::steady_clock::now();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::dup2(pipeFds[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        for (const std::string& entry : environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    m_input = pipeFds[1];
}

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::running() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    // Asks without waiting, and reaps the child if it has ended. The id is then dropped, so that
    // no later signal goes to another process that got the same number.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void ServerProcess::waitUntilListening(unsigned short firstPort, unsigned short secondPort) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(15);
    while (steady_clock::now() < deadline) {
        if (!running())
            throw std::runtime_error("the server ended before it listened");
        if (LoopbackIo::accepts(firstPort) && LoopbackIo::accepts(secondPort))
            return;
        std::this_thread::sleep_for(milliseconds(20));
    }
    throw std::runtime_error("the server did not listen within 15 s");
}

double ServerProcess::millisecondsUntilAccepting(unsigned short port) {
    using namespace std::chrono;
    while (steady_clock::now() - m_started < seconds(15)) {
        if (LoopbackIo::accepts(port))
            return duration<double, std::milli>(steady_clock::now() - m_started).count();
        if (!running())
            throw std::runtime_error("the server ended before it listened");
        std::this_thread::sleep_for(microseconds(200));
    }
    throw std::runtime_error("the server did not listen within 15 s");
}

long ServerProcess::statusField(const std::string& name) const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon must follow the name directly, so that a longer field name with the same
        // beginning does not match. The number is read up to its unit; -1 means that the field was
        // not found.
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':')
            return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

long ServerProcess::rssKiB() const {
    return statusField("VmRSS");
}

long ServerProcess::rssAnonKiB() const {
    return statusField("RssAnon");
}

void ServerProcess::stop() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    // Up to 50 waits of 20 ms give the child about a second to end by itself.
    for (int i = 0; i < 50 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A server that does not end with its input (the hub) is asked to.
    if (running())
        ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 250 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}
