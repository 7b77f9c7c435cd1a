// A stale hub for the takeover tests: holds the given TCP ports on every IPv4 interface under the hub's
// process name and prints "holding" once listening. How it meets TERM is chosen by the mode:
//   slow     ends 1.5 seconds after TERM, as a hub finishing its work would;
//   ignore   ignores TERM;
//   stopped  stops itself (SIGSTOP) once listening, so TERM stays pending;
//   busy     catches TERM but never acts on it, spinning like a hub whose event loop hangs.
// Usage: stale_hub <mode> <port>... Ends by itself after 60 seconds unless stopped.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t termReceived = 0;

void onTerm(int) {
    termReceived = 1;
}

bool hold(int port) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return server >= 0 && ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
           ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(server, 4) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        return 2;
    const char* mode = argv[1];
    ::prctl(PR_SET_NAME, "Tesmor Printers", 0, 0, 0);
    ::alarm(60);

    if (std::strcmp(mode, "ignore") == 0)
        std::signal(SIGTERM, SIG_IGN);
    else
        std::signal(SIGTERM, onTerm);
    for (int i = 2; i < argc; ++i) {
        if (!hold(std::atoi(argv[i])))
            return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);

    if (std::strcmp(mode, "stopped") == 0)
        ::raise(SIGSTOP);
    if (std::strcmp(mode, "busy") == 0) {
        volatile unsigned long spins = 0;
        while (true)
            spins = spins + 1;
    }
    while (!termReceived || std::strcmp(mode, "slow") != 0)
        ::pause();
    ::usleep(1500 * 1000);
    return 0;
}
