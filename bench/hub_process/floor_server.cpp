/*
 * Forks a child process that plays a bare WebSocket server on the loopback address. The
 * constructor builds the response frame and opens the listening socket before the fork, so a
 * failure of either throws in the caller. The child accepts every client first, then counts
 * request bytes from the first one and writes the ready frame to all of them. It stays in one of
 * two serving loops until a socket ends or fails, or the destructor kills and reaps it.
 */
#include "floor_server.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string serverFrame(const std::string& text) {
    std::string frame(1, char(0x81));
    // Lengths below 126 fit in the second byte; longer ones put 126 there and the length in two
    // bytes, high byte first. A text of 300 bytes gives 126, 1, 44. The mask bit stays clear, as
    // WebSocket requires from a server.
    if (text.size() < 126) {
        frame.push_back(char(text.size()));
    } else if (text.size() <= 0xFFFF) {
        frame.push_back(char(126));
        frame.push_back(char(text.size() >> 8));
        frame.push_back(char(text.size() & 0xFF));
    } else {
        throw std::runtime_error("response too large for the floor server");
    }
    return frame + text;
}

int acceptWebSocket(int listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0)
        ::_exit(1);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The handshake is not part of the floor: read up to the blank line, answer with a fixed 101.
    std::string handshake;
    char chunk[4096];
    // Searching the whole text finds a blank line split between two reads. Bytes after it are
    // dropped, so a client must wait for the 101 before its first frame.
    while (handshake.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0)
            ::_exit(1);
        handshake.append(chunk, std::size_t(count));
    }
    const std::string_view accepted = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                      "Connection: Upgrade\r\n"
                                      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    if (::write(fd, accepted.data(), accepted.size()) != ssize_t(accepted.size()))
        ::_exit(1);
    return fd;
}

[[noreturn]] void serveBlocking(const std::vector<int>& fds, std::size_t requestFrameSize,
                                const std::string& response) {
    std::string request(requestFrameSize, '\0');
    // MSG_WAITALL gathers a whole frame in one call. A short count means the client closed or the
    // read failed, which ends the process.
    while (::recv(fds.front(), request.data(), request.size(), MSG_WAITALL) == ssize_t(request.size())) {
        for (const int fd : fds) {
            if (::write(fd, response.data(), response.size()) != ssize_t(response.size()))
                ::_exit(0);
        }
    }
    ::_exit(0);
}

[[noreturn]] void serveFromEventLoop(const std::vector<int>& fds, std::size_t requestFrameSize,
                                     const std::string& response) {
    qputenv("QT_NO_GLIB", "1"); // the loop the hub runs
    int argc = 1;
    char name[] = "floor";
    char* argv[] = {name, nullptr};
    // Qt picks its event dispatcher when the application is constructed, so the variable has to be
    // set before this.
    QCoreApplication application(argc, argv);
    std::vector<QTcpSocket*> sockets;
    for (const int fd : fds) {
        auto* socket = new QTcpSocket(&application);
        if (!socket->setSocketDescriptor(fd))
            ::_exit(1);
        QObject::connect(socket, &QTcpSocket::disconnected, [] { ::_exit(0); });
        sockets.push_back(socket);
    }
    const QByteArray frame = QByteArray::fromStdString(response);
    std::size_t unanswered = 0;
    QObject::connect(sockets.front(), &QTcpSocket::readyRead, [&] {
        unanswered += std::size_t(sockets.front()->readAll().size());
        // TCP may split or merge frames, so bytes are counted. With 100-byte frames, 250 bytes
        // give two rounds of answers and leave 50 for the next read.
        for (; unanswered >= requestFrameSize; unanswered -= requestFrameSize) {
            for (QTcpSocket* socket : sockets) {
                socket->write(frame);
                // Without the flush, answers to merged requests could leave in one write.
                socket->flush();
            }
        }
    });
    QCoreApplication::exec();
    ::_exit(0);
}

[[noreturn]] void serve(int listener, int clients, std::size_t requestFrameSize, const std::string& response,
                        FloorServer::Loop loop) {
    std::vector<int> fds;
    // The first client to connect becomes the one whose requests are read.
    for (int i = 0; i < clients; ++i)
        fds.push_back(acceptWebSocket(listener));
    if (loop == FloorServer::Loop::QtEventLoop)
        serveFromEventLoop(fds, requestFrameSize, response);
    serveBlocking(fds, requestFrameSize, response);
}

} // namespace

FloorServer::FloorServer(std::uint16_t port, std::size_t requestFrameSize, const std::string& responseText,
                         int clients, Loop loop) {
    const std::string response = serverFrame(responseText);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, clients) != 0)
        throw std::runtime_error("the floor server cannot listen on port " + std::to_string(port));
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    // The child never returns from here, so it does not unwind the caller's stack.
    if (m_pid == 0)
        serve(listener, clients, requestFrameSize, response, loop);
    ::close(listener);
}

FloorServer::~FloorServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}
