// Client link benchmark: the hub's WebSocketService against a Node reference server (Socket.IO 2.x and
// ws with the same events and empty printer lists), one after the other on an otherwise idle loopback.
// The clients are minimal blocking ones of our own, so that the figures are the servers'.
//
//   bench_client_link [requests]        (at least 2000 round trips per transport; default 5000)
//
// Must run in a private network namespace: unshare -n sh -c 'ip link set lo up; bench_client_link'
#include "bench_hub.h"
#include "raw_http_client.h"
#include "raw_web_socket.h"
#include "server_process.h"
#include "timed_percentiles.h"

#include <QNetworkInterface>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int fanOutClients = 50;
constexpr int fanOutRounds = 500;
constexpr int memoryClients = 200;
const std::string request = R"({"event":"orderPrintersRequest"})";
const std::string socketIoRequest = R"(42["orderPrintersRequest"])";

// The results for one server, with percentiles in microseconds and memory in KiB. measure() fills
// one for each server and main() prints the two side by side.
struct Figures {
    Percentiles webSocket;
    Percentiles socketIoWebSocket;
    Percentiles socketIoPolling;
    Percentiles fanOut;
    long rssIdle = 0;
    double rssPerWebSocket = 0;
    double rssPerSocketIo = 0;
};

// Gives the server time for work that no answer announces, such as releasing closed connections,
// before its memory is read.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Long polling takes two connections: a GET may stay unanswered until the server has something to
// send, so the request goes out by POST on the other one meanwhile.
Percentiles socketIoPollingRoundTrips(unsigned short port, int requests) {
    RawHttpClient poll(port);
    RawHttpClient post(port);
    const std::string base = "/socket.io/?EIO=3&transport=polling&b64=1";
    poll.sendGet(base);
    const RawHttpClient::Response open = poll.read();
    const std::size_t sidStart = open.body.find(R"("sid":")");
    if (open.status != 200 || sidStart == std::string::npos)
        throw std::runtime_error("Engine.IO handshake failed: " + open.body);
    // The marker searched for is 7 characters long, so the id begins at sidStart + 7 and runs to
    // the next quote.
    const std::string sid = open.body.substr(sidStart + 7, open.body.find('"', sidStart + 7) - sidStart - 7);
    const std::string path = base + "&sid=" + sid;
    // The greeting may come with the handshake answer or only with the next poll; it is taken here
    // so that it does not answer the first timed poll.
    if (open.body.find("hubVersion") == std::string::npos) {
        poll.sendGet(path);
        poll.read();
    }
    // A polling payload puts the packet's length in front of it: the request's 26 characters give
    // "26:42[...]".
    const std::string body = std::to_string(socketIoRequest.size()) + ":" + socketIoRequest;
    // The GET is sent first so that a poll is already under way when the request goes out. Another
    // follows only after an answer without the event, so each call ends with no GET outstanding
    // and the next can send its own.
    return timed(requests, [&] {
        poll.sendGet(path);
        post.sendPost(path, body);
        if (post.read().status != 200)
            throw std::runtime_error("polling POST refused");
        while (poll.read().body.find("orderPrintersResponse") == std::string::npos)
            poll.sendGet(path);
    });
}

// Idle memory is read before the first benchmark client opens. The timed parts then run one by
// one, and each closes its clients before the next begins, so that they add no load to the next
// figure.
Figures measure(ServerProcess& server, unsigned short ioPort, unsigned short wsPort, int requests) {
    Figures figures;
    server.waitUntilListening(ioPort, wsPort);
    settle();
    figures.rssIdle = server.rssKiB();

    {
        auto client = openWebSocketClient(wsPort);
        figures.webSocket = timed(requests, [&] {
            client->sendText(request);
            client->readUntil("orderPrintersResponse");
        });
    }
    {
        auto client = openSocketIoClient(ioPort);
        figures.socketIoWebSocket = timed(requests, [&] {
            client->sendText(socketIoRequest);
            client->readUntil("orderPrintersResponse");
        });
    }
    figures.socketIoPolling = socketIoPollingRoundTrips(ioPort, requests);

    {
        // Half on each server; one broadcast reaches all of them.
        std::vector<std::unique_ptr<RawWebSocket>> clients;
        for (int i = 0; i < fanOutClients; ++i)
            clients.push_back(i % 2 == 0 ? openWebSocketClient(wsPort) : openSocketIoClient(ioPort));
        for (auto& client : clients)
            client->drain();
        // A call ends when the last client has read the event, so this is the time to reach all
        // 50. The front client has index 0 and so speaks plain WebSocket, which decides the form
        // of the request.
        figures.fanOut = timed(fanOutRounds, [&] {
            clients.front()->sendText(request);
            for (auto& client : clients)
                client->readUntil("orderPrintersResponse");
        });
    }

    settle();
    // A fresh baseline is used instead of rssIdle, so that memory the server kept from the timed
    // runs is not charged to the new clients.
    const long before = server.rssKiB();
    std::vector<std::unique_ptr<RawWebSocket>> webSockets;
    for (int i = 0; i < memoryClients; ++i)
        webSockets.push_back(openWebSocketClient(wsPort));
    settle();
    const long withWebSockets = server.rssKiB();
    std::vector<std::unique_ptr<RawWebSocket>> socketIos;
    for (int i = 0; i < memoryClients; ++i) {
        socketIos.push_back(openSocketIoClient(ioPort));
        // Every Socket.IO connection greets the whole room; keep the earlier clients read.
        for (auto& client : socketIos)
            client->drain();
    }
    settle();
    for (auto& client : socketIos)
        client->drain();
    const long withSocketIos = server.rssKiB();
    // The WebSocket clients stay open through both later readings, so the second difference covers
    // the growth after them. Going from 40000 to 41600 KiB with 200 clients gives 8.0 KiB each.
    figures.rssPerWebSocket = double(withWebSockets - before) / memoryClients;
    figures.rssPerSocketIo = double(withSocketIos - withWebSockets) / memoryClients;
    return figures;
}

// No interface but loopback may be up: the servers listen on every IPv4 interface.
bool networkIsolated() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    return std::all_of(interfaces.begin(), interfaces.end(), [](const QNetworkInterface& interface) {
        return interface.flags().testFlag(QNetworkInterface::IsLoopBack) ||
               !interface.flags().testFlag(QNetworkInterface::IsUp);
    });
}

// The ratio is hub over reference, so 40 against 100 prints 0.40x and lower is better for the hub.
// A reference of zero or less prints 0.00x instead of dividing.
void row(const char* label, double hub, double reference, const char* unit) {
    std::printf("  %-40s %10.1f %10.1f   %5.2fx  %s\n", label, hub, reference,
                reference > 0 ? hub / reference : 0.0, unit);
}

} // namespace

int main(int argc, char* argv[]) {
    // The program starts itself with this argument to get the hub process. It is tested first, so
    // that the child does not begin a benchmark of its own.
    if (argc > 1 && std::strcmp(argv[1], "--hub") == 0)
        return runBenchHub(argc, argv);

    const int requests = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 5000;
    if (!networkIsolated()) {
        std::fprintf(stderr,
                     "Run inside a private network namespace: unshare -n sh -c 'ip link set lo up; %s'\n",
                     argv[0]);
        return 2;
    }
    try {
        Figures reference;
        {
            // The inner scope ends the reference process before the hub starts, so the two do not
            // compete for the processor.
            ServerProcess node({"node", BENCH_NODE_DIR "/reference_server.js", "3800", "3801"});
            reference = measure(node, 3800, 3801, requests);
        }
        Figures hub;
        {
            // readlink() adds no terminating zero; the zeroed array and the byte held back supply
            // it.
            char self[4096] = {};
            if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
                throw std::runtime_error("cannot find this program's path");
            ServerProcess process({self, "--hub"});
            hub = measure(process, 2800, 2801, requests);
        }

        std::printf("Client link: hub WebSocketService vs Node reference (socket.io 2, ws 8), loopback, "
                    "%d round trips per transport\n",
                    requests);
        std::printf("  %-40s %10s %10s   %6s\n", "", "hub", "reference", "ratio");
        row("WebSocket round trip p50", hub.webSocket.p50, reference.webSocket.p50, "us");
        row("WebSocket round trip p99", hub.webSocket.p99, reference.webSocket.p99, "us");
        row("Socket.IO websocket round trip p50", hub.socketIoWebSocket.p50, reference.socketIoWebSocket.p50,
            "us");
        row("Socket.IO websocket round trip p99", hub.socketIoWebSocket.p99, reference.socketIoWebSocket.p99,
            "us");
        row("Socket.IO polling round trip p50", hub.socketIoPolling.p50, reference.socketIoPolling.p50, "us");
        row("Socket.IO polling round trip p99", hub.socketIoPolling.p99, reference.socketIoPolling.p99, "us");
        row("fan-out of one broadcast to 50 p50", hub.fanOut.p50, reference.fanOut.p50, "us");
        row("fan-out of one broadcast to 50 p99", hub.fanOut.p99, reference.fanOut.p99, "us");
        row("RSS idle", double(hub.rssIdle), double(reference.rssIdle), "KiB");
        row("RSS per extra WebSocket client", hub.rssPerWebSocket, reference.rssPerWebSocket, "KiB");
        row("RSS per extra Socket.IO client", hub.rssPerSocketIo, reference.rssPerSocketIo, "KiB");
        std::printf("Targets: hub <= 0.5x the reference's p50 and p99; <= 8 KiB RSS per extra client\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_client_link: %s\n", e.what());
        return 1;
    }
    return 0;
}
