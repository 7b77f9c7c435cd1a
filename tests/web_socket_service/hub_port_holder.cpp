// Holds a TCP port on every IPv4 interface under a given process name, as a stale hub or another program
// would, until it is ended. Prints "holding <port>" once listening. Ends by itself after 60 seconds.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 3)
        return 2;
    ::prctl(PR_SET_NAME, argv[1], 0, 0, 0);
    ::alarm(60);

    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    if (server < 0 || ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 4) != 0)
        return 1;
    std::printf("holding %s\n", argv[2]);
    std::fflush(stdout);
    ::pause();
    return 0;
}
