// Whole-hub benchmark: the Tesmor_Printers executable as users run it (offscreen, preferences holding 1
// and then 5 stored printers) against the Node reference (bench/node: Socket.IO 2.x + ws answering the
// same lists from memory), one after the other on an otherwise idle loopback. Before timing anything it
// checks that both answer the printer requests with the same bytes.
//
//   bench_hub_process [round trips]        (per transport, at least 2000; default 5000)
//
// Figures per server: processor time per request (every thread of the server process, from /proc; the
// clients are not counted) with 100 requests in flight, round trip p50/p99 with one request at a time,
// fan-out of one broadcast to 50 clients, private memory (RssAnon) idle and after 10,000 requests, and
// the time from process start until 2801 accepts. The floor is a process that answers each request with
// one read and one write system call.
//
// Must run in a private network namespace: unshare -n sh -c 'ip link set lo up; bench_hub_process'
#include "floor_server.h"
#include "printer_fixture.h"
#include "raw_web_socket.h"
#include "server_process.h"
#include "timed_percentiles.h"

#include <QNetworkInterface>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int cpuRequests = 10'000;
constexpr int inFlight = 100;
constexpr int fanOutClients = 50;
constexpr int fanOutRounds = 500;
constexpr std::uint16_t floorPort = 4801;
const std::string orderRequest = R"({"event":"orderPrintersRequest"})";
const std::string invoiceRequest = R"({"event":"invoicePrintersRequest"})";
const std::string socketIoOrderRequest = R"(42["orderPrintersRequest"])";
const std::string socketIoInvoiceRequest = R"(42["invoicePrintersRequest"])";
const std::string orderAnswer = "orderPrintersResponse";

struct Answers {
    std::string webSocketOrders;
    std::string webSocketInvoices;
    std::string socketIoOrders;
    std::string socketIoInvoices;
};

struct Figures {
    double startupMs = 0;
    Answers answers;
    double cpuWebSocket = 0;
    double cpuSocketIo = 0;
    Percentiles webSocket;
    Percentiles socketIo;
    Percentiles fanOut;
    long rssAnonIdle = 0;
    long rssAnonAfter = 0;
};

void settle(int ms = 300) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Processor time of every thread of the process, in nanoseconds (first field of each schedstat).
double processorNs(pid_t pid) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns)
            total += ns;
    }
    return total;
}

// Microseconds of the server's processor time per request, `inFlight` requests outstanding at any time.
double processorPerRequest(pid_t server, RawWebSocket& client, const std::string& request) {
    auto run = [&](int total) {
        int sent = 0;
        int answered = 0;
        for (; sent < std::min(inFlight, total); ++sent)
            client.sendText(request);
        while (answered < total) {
            client.readUntil(orderAnswer);
            ++answered;
            if (sent < total) {
                client.sendText(request);
                ++sent;
            }
        }
    };
    run(cpuRequests / 5);
    settle();
    client.drain();
    const double before = processorNs(server);
    run(cpuRequests);
    const double after = processorNs(server);
    settle();
    client.drain();
    return (after - before) / 1000.0 / cpuRequests;
}

Answers answers(unsigned short ioPort, unsigned short wsPort) {
    Answers result;
    auto webSocket = openWebSocketClient(wsPort);
    webSocket->sendText(orderRequest);
    result.webSocketOrders = webSocket->readUntil(orderAnswer);
    webSocket->sendText(invoiceRequest);
    result.webSocketInvoices = webSocket->readUntil("invoicePrintersResponse");
    auto socketIo = openSocketIoClient(ioPort);
    webSocket->drain();
    socketIo->sendText(socketIoOrderRequest);
    result.socketIoOrders = socketIo->readUntil(orderAnswer);
    socketIo->sendText(socketIoInvoiceRequest);
    result.socketIoInvoices = socketIo->readUntil("invoicePrintersResponse");
    return result;
}

Figures measure(ServerProcess& server, unsigned short ioPort, unsigned short wsPort, int roundTrips) {
    Figures figures;
    figures.startupMs = server.millisecondsUntilAccepting(wsPort);
    server.waitUntilListening(ioPort, wsPort);
    // Start-up work (restoring printers, the first discovery run) is over before anything is measured.
    settle(1500);
    figures.answers = answers(ioPort, wsPort);
    settle();
    figures.rssAnonIdle = server.rssAnonKiB();
    {
        auto client = openWebSocketClient(wsPort);
        figures.cpuWebSocket = processorPerRequest(server.pid(), *client, orderRequest);
    }
    settle();
    figures.rssAnonAfter = server.rssAnonKiB();
    {
        auto client = openSocketIoClient(ioPort);
        figures.cpuSocketIo = processorPerRequest(server.pid(), *client, socketIoOrderRequest);
    }
    {
        auto client = openWebSocketClient(wsPort);
        figures.webSocket = timed(roundTrips, [&] {
            client->sendText(orderRequest);
            client->readUntil(orderAnswer);
        });
    }
    {
        auto client = openSocketIoClient(ioPort);
        figures.socketIo = timed(roundTrips, [&] {
            client->sendText(socketIoOrderRequest);
            client->readUntil(orderAnswer);
        });
    }
    {
        // Half on each server; one broadcast reaches all of them.
        std::vector<std::unique_ptr<RawWebSocket>> clients;
        for (int i = 0; i < fanOutClients; ++i)
            clients.push_back(i % 2 == 0 ? openWebSocketClient(wsPort) : openSocketIoClient(ioPort));
        for (auto& client : clients)
            client->drain();
        figures.fanOut = timed(fanOutRounds, [&] {
            clients.front()->sendText(orderRequest);
            for (auto& client : clients)
                client->readUntil(orderAnswer);
        });
    }
    return figures;
}

// The floor's processor time per request, answering with the hub's plain WebSocket response.
double floorPerRequest(const std::string& response) {
    // A masked client frame: 2 header bytes, 4 mask bytes, the text.
    FloorServer floor(floorPort, 2 + 4 + orderRequest.size(), response);
    auto client = RawWebSocket::open(floorPort, "/");
    return processorPerRequest(floor.pid(), *client, orderRequest);
}

void compare(const char* what, const std::string& hub, const std::string& reference) {
    if (hub != reference)
        throw std::runtime_error(std::string(what) + " differs from the reference:\n  hub:       " + hub +
                                 "\n  reference: " + reference);
}

// No interface but loopback may be up: the servers listen on every IPv4 interface.
bool networkIsolated() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    return std::all_of(interfaces.begin(), interfaces.end(), [](const QNetworkInterface& interface) {
        return interface.flags().testFlag(QNetworkInterface::IsLoopBack) ||
               !interface.flags().testFlag(QNetworkInterface::IsUp);
    });
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void row(const char* label, double hub, double reference, const char* unit) {
    std::printf("  %-44s %9.1f %9.1f   %5.2fx  %s\n", label, hub, reference,
                reference > 0 ? hub / reference : 0.0, unit);
}

void report(int printers, const Figures& hub, const Figures& reference, double floor) {
    std::printf("%d stored printer%s (order list %zu bytes over WebSocket)\n", printers,
                printers == 1 ? "" : "s", hub.answers.webSocketOrders.size());
    std::printf("  %-44s %9s %9s   %6s\n", "", "hub", "reference", "ratio");
    row("processor per request, WebSocket", hub.cpuWebSocket, reference.cpuWebSocket, "us");
    row("processor per request, Socket.IO websocket", hub.cpuSocketIo, reference.cpuSocketIo, "us");
    std::printf("  %-44s %9.1f %9s   %5.2fx  us (one read + one write)\n", "floor per request", floor, "",
                floor / reference.cpuWebSocket);
    row("WebSocket round trip p50", hub.webSocket.p50, reference.webSocket.p50, "us");
    row("WebSocket round trip p99", hub.webSocket.p99, reference.webSocket.p99, "us");
    row("Socket.IO websocket round trip p50", hub.socketIo.p50, reference.socketIo.p50, "us");
    row("Socket.IO websocket round trip p99", hub.socketIo.p99, reference.socketIo.p99, "us");
    row("fan-out of one broadcast to 50, p50", hub.fanOut.p50, reference.fanOut.p50, "us");
    row("fan-out of one broadcast to 50, p99", hub.fanOut.p99, reference.fanOut.p99, "us");
    row("RssAnon idle", double(hub.rssAnonIdle), double(reference.rssAnonIdle), "KiB");
    row("RssAnon after 10,000 requests", double(hub.rssAnonAfter), double(reference.rssAnonAfter), "KiB");
    std::printf("  %-44s %9.2f %9.2f\n", "RssAnon after / idle", double(hub.rssAnonAfter) / hub.rssAnonIdle,
                double(reference.rssAnonAfter) / reference.rssAnonIdle);
    row("process start until 2801 accepts", hub.startupMs, reference.startupMs, "ms");
}

} // namespace

int main(int argc, char* argv[]) {
    const int roundTrips = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 5000;
    if (!networkIsolated()) {
        std::fprintf(stderr,
                     "Run inside a private network namespace: unshare -n sh -c 'ip link set lo up; %s'\n",
                     argv[0]);
        return 2;
    }
    try {
        std::printf(
            "Whole hub vs Node reference (socket.io 2, ws 8), loopback; %d requests with %d in flight "
            "for processor time, %d round trips per transport; load average before: %s\n",
            cpuRequests, inFlight, roundTrips, loadAverage().c_str());
        for (const int printers : {1, 5}) {
            const PrinterFixture fixture(printers);
            const std::string runtimeDir = fixture.configHome().toStdString() + "/runtime";
            std::filesystem::create_directory(runtimeDir);
            std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
            Figures reference;
            {
                ServerProcess node({"node", BENCH_NODE_DIR "/reference_server.js", "3800", "3801",
                                    fixture.listsFile().toStdString()});
                reference = measure(node, 3800, 3801, roundTrips);
            }
            Figures hub;
            {
                // Its own runtime folder: the single-instance guard must not meet any other hub.
                ServerProcess process({HUB_PROGRAM},
                                      {"XDG_CONFIG_HOME=" + fixture.configHome().toStdString(),
                                       "XDG_DATA_HOME=" + fixture.configHome().toStdString() + "/data",
                                       "XDG_RUNTIME_DIR=" + runtimeDir, "QT_QPA_PLATFORM=offscreen"});
                hub = measure(process, 2800, 2801, roundTrips);
            }
            compare("WebSocket order list", hub.answers.webSocketOrders, reference.answers.webSocketOrders);
            compare("WebSocket invoice list", hub.answers.webSocketInvoices,
                    reference.answers.webSocketInvoices);
            compare("Socket.IO order list", hub.answers.socketIoOrders, reference.answers.socketIoOrders);
            compare("Socket.IO invoice list", hub.answers.socketIoInvoices,
                    reference.answers.socketIoInvoices);
            const double floor = floorPerRequest(hub.answers.webSocketOrders);
            report(printers, hub, reference, floor);
        }
        std::printf("Load average after: %s\n", loadAverage().c_str());
        std::printf("Targets: processor <= 0.25x; round trip p50 <= 1.0x, p99 <= 0.5x; fan-out p50 <= 0.8x; "
                    "RssAnon after <= 1.2x idle; start-up <= 150 ms\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_hub_process: %s\n", e.what());
        return 1;
    }
    return 0;
}
