// Holds a loopback TCP port under a given process name, as a stale hub would, until it is ended.
// Prints the port, then "accepted" for every connection. Ends by itself after 60 seconds.
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    ::prctl(PR_SET_NAME, argv[1], 0, 0, 0);
    ::alarm(60);

    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(server, 4) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    for (int i = 0; i < 8; ++i) {
        if (::accept(server, nullptr, nullptr) < 0)
            break;
        std::printf("accepted\n");
        std::fflush(stdout);
    }
    ::pause();
    return 0;
}
