// Whole-hub benchmark: the Tesmor_Printers executable as users run it (offscreen, preferences holding 1
// and then 5 stored printers) against the Node reference (bench/node: Socket.IO 2.x + ws answering the
// same lists from memory) on an otherwise idle loopback. Before timing anything it checks that both answer
// the printer requests with the same bytes.
//
//   bench_hub_process [round trips]        (per transport, at least 2000; default 5000)
//
// Figures per server: processor time per request (every thread of the server process, from /proc; the
// clients are not counted) with 100 requests in flight, private memory (RssAnon) idle and after 10,000
// requests, and the time from process start until 2801 accepts, each server measured alone; then round
// trip p50/p99 with one request at a time and fan-out of one broadcast to 50 clients, timed in blocks
// that alternate between the servers; last, bursts of 2, 10 and 100 requests, each written on its own as
// a POS sends them, timed until all their answers are in. The floor is a process that answers each
// request with one read and one write system call; the event loop floor does no more than that from Qt's
// event loop and a QTcpSocket, the ground the hub stands on.
//
// The batch pattern: 100 batches of 100 order list requests in flight on one plain WebSocket, each request
// its own write, the next batch written once all answers of the last are in; wall time of the 100 batches
// and the server's processor time per request, the servers taking turns, `runs` times (median printed).
//
//   bench_hub_process [round trips] [--runs N] [--batch-only]   (N defaults to 5; --batch-only skips the
//                                                                 other patterns)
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
constexpr std::uint16_t eventLoopFloorPort = 4802;
constexpr int batchCount = 100;
constexpr int batchSize = 100;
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

// Times of calls taken one at a time, and the server's processor time per call meanwhile.
struct Timing {
    Percentiles times;
    double processor = 0;
};

struct Figures {
    double startupMs = 0;
    Answers answers;
    double cpuWebSocket = 0;
    double cpuSocketIo = 0;
    Timing webSocket;
    Timing socketIo;
    Timing fanOut;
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

// What each server is measured on alone: start-up, answers, memory and processor time.
Figures measureAlone(ServerProcess& server, unsigned short ioPort, unsigned short wsPort) {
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
    return figures;
}

struct Server {
    pid_t pid;
    unsigned short socketIo;
    unsigned short webSocket;
};

// What the least possible servers reach (see FloorServer), answering with the hub's WebSocket response.
struct Floor {
    double processor = 0;
    Timing roundTrip;
    Timing fanOut;
};

struct Floors {
    Floor blocking;
    Floor eventLoop;
};

// Time until all the answers to `size` requests written one by one have arrived, over WebSocket.
struct Burst {
    int size = 0;
    Percentiles hub;
    Percentiles reference;
    Percentiles floor;
    Percentiles eventLoopFloor;
};

// timedInTurns, and the processor time per call of each server (`servers`, one per contestant).
std::vector<Timing> timedWithProcessor(int count, int blockSize,
                                       const std::vector<std::function<void()>>& calls,
                                       const std::vector<pid_t>& servers) {
    std::vector<double> before;
    for (const pid_t pid : servers)
        before.push_back(processorNs(pid));
    const std::vector<Percentiles> times = timedInTurns(count, blockSize, calls);
    const int made = warmUpCalls(count) + count;
    std::vector<Timing> timings;
    for (std::size_t i = 0; i < servers.size(); ++i)
        timings.push_back({times[i], (processorNs(servers[i]) - before[i]) / 1000.0 / made});
    return timings;
}

std::function<void()> roundTrip(RawWebSocket& client, const std::string& request) {
    return [&client, &request] {
        client.sendText(request);
        client.readUntil(orderAnswer);
    };
}

// `size` requests, each its own write, then all their answers.
std::function<void()> burst(RawWebSocket& client, const std::string& request, int size) {
    return [&client, &request, size] {
        for (int i = 0; i < size; ++i)
            client.sendText(request);
        for (int i = 0; i < size; ++i)
            client.readUntil(orderAnswer);
    };
}

// One client asks, and the answer goes to all of them; each reads it as soon as it has arrived.
std::function<void()> broadcast(std::vector<std::unique_ptr<RawWebSocket>>& clients) {
    return [&clients] {
        clients.front()->sendText(orderRequest);
        readFromAll(clients, orderAnswer);
    };
}

// Half of a server's clients on each of its two servers; one broadcast reaches all of them.
std::vector<std::unique_ptr<RawWebSocket>> openFanOutClients(Server server) {
    std::vector<std::unique_ptr<RawWebSocket>> clients;
    for (int i = 0; i < fanOutClients; ++i)
        clients.push_back(i % 2 == 0 ? openWebSocketClient(server.webSocket)
                                     : openSocketIoClient(server.socketIo));
    for (auto& client : clients)
        client->drain();
    return clients;
}

std::vector<std::unique_ptr<RawWebSocket>> openFloorClients(std::uint16_t port, int count) {
    std::vector<std::unique_ptr<RawWebSocket>> clients;
    for (int i = 0; i < count; ++i)
        clients.push_back(RawWebSocket::open(port, "/"));
    return clients;
}

// Round trips and fan-out of the hub, the reference and the floors, timed in turns so that the machine's
// other work falls on all of them alike.
Floors measureInTurns(Server hubServer, Figures& hub, Server referenceServer, Figures& reference,
                      int roundTrips) {
    // Ten turns each. Which cores the client and a server run on changes every few hundred round trips
    // and moves the round trip by half (the floor's own is 19 or 33 us), so every server needs several
    // turns; and the first calls after another server's turn are slower, so short turns would make the
    // p99 a figure of those first calls alone.
    constexpr int roundTripBlock = 500;
    constexpr int fanOutBlock = 50;
    // A masked client frame: 2 header bytes, 4 mask bytes, the text.
    const std::size_t requestFrameSize = 2 + 4 + orderRequest.size();
    const std::string& response = hub.answers.webSocketOrders;
    Floors floors;
    {
        const FloorServer blocking(floorPort, requestFrameSize, response);
        const FloorServer eventLoop(eventLoopFloorPort, requestFrameSize, response, 1,
                                    FloorServer::Loop::QtEventLoop);
        auto blockingClient = RawWebSocket::open(floorPort, "/");
        auto eventLoopClient = RawWebSocket::open(eventLoopFloorPort, "/");
        floors.blocking.processor = processorPerRequest(blocking.pid(), *blockingClient, orderRequest);
        floors.eventLoop.processor = processorPerRequest(eventLoop.pid(), *eventLoopClient, orderRequest);
        auto hubClient = openWebSocketClient(hubServer.webSocket);
        auto referenceClient = openWebSocketClient(referenceServer.webSocket);
        const auto results = timedWithProcessor(
            roundTrips, roundTripBlock,
            {roundTrip(*hubClient, orderRequest), roundTrip(*referenceClient, orderRequest),
             roundTrip(*blockingClient, orderRequest), roundTrip(*eventLoopClient, orderRequest)},
            {hubServer.pid, referenceServer.pid, blocking.pid(), eventLoop.pid()});
        hub.webSocket = results[0];
        reference.webSocket = results[1];
        floors.blocking.roundTrip = results[2];
        floors.eventLoop.roundTrip = results[3];
    }
    {
        auto hubClient = openSocketIoClient(hubServer.socketIo);
        auto referenceClient = openSocketIoClient(referenceServer.socketIo);
        const auto results = timedWithProcessor(
            roundTrips, roundTripBlock,
            {roundTrip(*hubClient, socketIoOrderRequest), roundTrip(*referenceClient, socketIoOrderRequest)},
            {hubServer.pid, referenceServer.pid});
        hub.socketIo = results[0];
        reference.socketIo = results[1];
    }
    const FloorServer blocking(floorPort, requestFrameSize, response, fanOutClients);
    const FloorServer eventLoop(eventLoopFloorPort, requestFrameSize, response, fanOutClients,
                                FloorServer::Loop::QtEventLoop);
    auto blockingClients = openFloorClients(floorPort, fanOutClients);
    auto eventLoopClients = openFloorClients(eventLoopFloorPort, fanOutClients);
    auto hubClients = openFanOutClients(hubServer);
    auto referenceClients = openFanOutClients(referenceServer);
    const auto results =
        timedWithProcessor(fanOutRounds, fanOutBlock,
                           {broadcast(hubClients), broadcast(referenceClients), broadcast(blockingClients),
                            broadcast(eventLoopClients)},
                           {hubServer.pid, referenceServer.pid, blocking.pid(), eventLoop.pid()});
    hub.fanOut = results[0];
    reference.fanOut = results[1];
    floors.blocking.fanOut = results[2];
    floors.eventLoop.fanOut = results[3];
    return floors;
}

// The hub, the reference and both floors, each with one WebSocket client, for patterns timed in turns.
struct FourServers {
    FourServers(Server hubServer, Server referenceServer, const std::string& response)
        : blocking(floorPort, requestFrameSize(), response),
          eventLoop(eventLoopFloorPort, requestFrameSize(), response, 1, FloorServer::Loop::QtEventLoop),
          blockingClient(RawWebSocket::open(floorPort, "/")),
          eventLoopClient(RawWebSocket::open(eventLoopFloorPort, "/")),
          hubClient(openWebSocketClient(hubServer.webSocket)),
          referenceClient(openWebSocketClient(referenceServer.webSocket)) {}

    // A masked client frame: 2 header bytes, 4 mask bytes, the text.
    static std::size_t requestFrameSize() { return 2 + 4 + orderRequest.size(); }

    const FloorServer blocking;
    const FloorServer eventLoop;
    std::unique_ptr<RawWebSocket> blockingClient;
    std::unique_ptr<RawWebSocket> eventLoopClient;
    std::unique_ptr<RawWebSocket> hubClient;
    std::unique_ptr<RawWebSocket> referenceClient;
};

// Bursts over WebSocket, timed in turns as the round trips; the only client of each server.
std::vector<Burst> measureBursts(Server hubServer, Server referenceServer, const std::string& response) {
    FourServers servers(hubServer, referenceServer, response);
    std::vector<Burst> bursts;
    for (const int size : {2, 10, 100}) {
        const int count = size == 100 ? 200 : 1000;
        const auto results = timedInTurns(count, count / 10,
                                          {burst(*servers.hubClient, orderRequest, size),
                                           burst(*servers.referenceClient, orderRequest, size),
                                           burst(*servers.blockingClient, orderRequest, size),
                                           burst(*servers.eventLoopClient, orderRequest, size)});
        bursts.push_back({size, results[0], results[1], results[2], results[3]});
    }
    return bursts;
}

// One run of the batch pattern for one server: wall time of all the batches, processor time per request.
struct BatchRun {
    double wallMs = 0;
    double processorUs = 0;
    // System calls that read and that wrote, per batch: how many pieces the answers leave in.
    double readsPerBatch = 0;
    double writesPerBatch = 0;
};

// Medians over the runs; the server's own figures from each.
struct Batches {
    std::vector<BatchRun> hub;
    std::vector<BatchRun> reference;
    std::vector<BatchRun> floor;
    std::vector<BatchRun> eventLoopFloor;
};

void runBatches(RawWebSocket& client, int batches) {
    for (int batch = 0; batch < batches; ++batch) {
        for (int i = 0; i < batchSize; ++i)
            client.sendText(orderRequest);
        for (int i = 0; i < batchSize; ++i)
            client.readUntil(orderAnswer);
    }
}

// The process's read and write system calls so far (every thread), from /proc.
struct SystemCalls {
    double reads = 0;
    double writes = 0;
};

SystemCalls systemCalls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    SystemCalls calls;
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "syscr:")
            calls.reads = value;
        else if (key == "syscw:")
            calls.writes = value;
    }
    return calls;
}

BatchRun timedBatches(pid_t server, RawWebSocket& client) {
    runBatches(client, batchCount / 10); // warm-up: the first batches after another server's turn are slower
    const double processorBefore = processorNs(server);
    const SystemCalls callsBefore = systemCalls(server);
    const Clock::time_point start = Clock::now();
    runBatches(client, batchCount);
    const Clock::time_point end = Clock::now();
    const double processor = processorNs(server) - processorBefore;
    const SystemCalls callsAfter = systemCalls(server);
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            processor / 1000.0 / (batchCount * batchSize),
            (callsAfter.reads - callsBefore.reads) / batchCount,
            (callsAfter.writes - callsBefore.writes) / batchCount};
}

// The batch pattern `runs` times; in each run the servers take their turns, in reversed order every other
// run, so that the machine's other work falls on all of them alike.
Batches measureBatches(Server hubServer, Server referenceServer, const std::string& response, int runs) {
    FourServers servers(hubServer, referenceServer, response);
    Batches batches;
    struct Turn {
        pid_t pid;
        RawWebSocket* client;
        std::vector<BatchRun>* runs;
    };
    std::vector<Turn> turns = {
        {hubServer.pid, servers.hubClient.get(), &batches.hub},
        {referenceServer.pid, servers.referenceClient.get(), &batches.reference},
        {servers.blocking.pid(), servers.blockingClient.get(), &batches.floor},
        {servers.eventLoop.pid(), servers.eventLoopClient.get(), &batches.eventLoopFloor}};
    for (int run = 0; run < runs; ++run) {
        for (const Turn& turn : turns)
            turn.runs->push_back(timedBatches(turn.pid, *turn.client));
        std::reverse(turns.begin(), turns.end());
    }
    return batches;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of one figure of the runs, e.g. medianOf(runs, &BatchRun::wallMs).
double medianOf(const std::vector<BatchRun>& runs, double BatchRun::*figure) {
    std::vector<double> values;
    for (const BatchRun& run : runs)
        values.push_back(run.*figure);
    return median(values);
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

void report(int printers, const Figures& hub, const Figures& reference, const Floors& floors,
            const std::vector<Burst>& bursts) {
    const Floor& floor = floors.blocking;
    const Floor& loop = floors.eventLoop;
    std::printf("%d stored printer%s (order list %zu bytes over WebSocket)\n", printers,
                printers == 1 ? "" : "s", hub.answers.webSocketOrders.size());
    std::printf("  %-44s %9s %9s   %6s\n", "", "hub", "reference", "ratio");
    row("processor per request, WebSocket", hub.cpuWebSocket, reference.cpuWebSocket, "us");
    row("processor per request, Socket.IO websocket", hub.cpuSocketIo, reference.cpuSocketIo, "us");
    std::printf("  %-44s %9.1f %9s   %5.2fx  us (one read + one write)\n", "floor per request",
                floor.processor, "", floor.processor / reference.cpuWebSocket);
    std::printf("  %-44s %9.1f %9s   %5.2fx  us (Qt event loop + QTcpSocket)\n",
                "event loop floor per request", loop.processor, "", loop.processor / reference.cpuWebSocket);
    row("WebSocket round trip p50", hub.webSocket.times.p50, reference.webSocket.times.p50, "us");
    row("WebSocket round trip p99", hub.webSocket.times.p99, reference.webSocket.times.p99, "us");
    row("  processor per round trip", hub.webSocket.processor, reference.webSocket.processor, "us");
    row("  floor round trip p50", floor.roundTrip.times.p50, reference.webSocket.times.p50, "us");
    row("  floor round trip p99", floor.roundTrip.times.p99, reference.webSocket.times.p99, "us");
    row("  floor processor per round trip", floor.roundTrip.processor, reference.webSocket.processor, "us");
    row("  event loop floor round trip p50", loop.roundTrip.times.p50, reference.webSocket.times.p50, "us");
    row("  event loop floor round trip p99", loop.roundTrip.times.p99, reference.webSocket.times.p99, "us");
    row("  event loop floor processor per round trip", loop.roundTrip.processor,
        reference.webSocket.processor, "us");
    row("Socket.IO websocket round trip p50", hub.socketIo.times.p50, reference.socketIo.times.p50, "us");
    row("Socket.IO websocket round trip p99", hub.socketIo.times.p99, reference.socketIo.times.p99, "us");
    row("  processor per round trip", hub.socketIo.processor, reference.socketIo.processor, "us");
    row("fan-out of one broadcast to 50, p50", hub.fanOut.times.p50, reference.fanOut.times.p50, "us");
    row("fan-out of one broadcast to 50, p99", hub.fanOut.times.p99, reference.fanOut.times.p99, "us");
    row("  processor per broadcast", hub.fanOut.processor, reference.fanOut.processor, "us");
    row("  floor fan-out p50", floor.fanOut.times.p50, reference.fanOut.times.p50, "us");
    row("  floor processor per broadcast", floor.fanOut.processor, reference.fanOut.processor, "us");
    row("  event loop floor fan-out p50", loop.fanOut.times.p50, reference.fanOut.times.p50, "us");
    row("  event loop floor fan-out p99", loop.fanOut.times.p99, reference.fanOut.times.p99, "us");
    row("  event loop floor processor per broadcast", loop.fanOut.processor, reference.fanOut.processor,
        "us");
    row("RssAnon idle", double(hub.rssAnonIdle), double(reference.rssAnonIdle), "KiB");
    row("RssAnon after 10,000 requests", double(hub.rssAnonAfter), double(reference.rssAnonAfter), "KiB");
    std::printf("  %-44s %9.2f %9.2f\n", "RssAnon after / idle", double(hub.rssAnonAfter) / hub.rssAnonIdle,
                double(reference.rssAnonAfter) / reference.rssAnonIdle);
    row("process start until 2801 accepts", hub.startupMs, reference.startupMs, "ms");
    for (const Burst& burst : bursts) {
        const std::string p50 = "burst of " + std::to_string(burst.size) + ", all answers in, p50";
        const std::string p99 = "burst of " + std::to_string(burst.size) + ", all answers in, p99";
        row(p50.c_str(), burst.hub.p50, burst.reference.p50, "us");
        row(p99.c_str(), burst.hub.p99, burst.reference.p99, "us");
        std::printf("  %-44s %9.1f / %.1f  %9.1f / %.1f us (p50 / p99)\n", "  floor, event loop floor",
                    burst.floor.p50, burst.floor.p99, burst.eventLoopFloor.p50, burst.eventLoopFloor.p99);
    }
    // Held to the event loop floor: the hub cannot do better than a server on the same loop and sockets.
    std::printf("  %-44s %9.2fx\n", "Socket.IO p99 / event loop floor p99",
                hub.socketIo.times.p99 / loop.roundTrip.times.p99);
    std::printf("  %-44s %9.2fx\n", "fan-out p50 / event loop floor fan-out p50",
                hub.fanOut.times.p50 / loop.fanOut.times.p50);
    std::printf("  %-44s %9.2fx\n", "fan-out p99 / event loop floor fan-out p99",
                hub.fanOut.times.p99 / loop.fanOut.times.p99);
}

void reportBatches(const Batches& batches) {
    std::vector<double> wallRatios;
    std::vector<double> processorRatios;
    for (std::size_t i = 0; i < batches.hub.size(); ++i) {
        wallRatios.push_back(batches.hub[i].wallMs / batches.reference[i].wallMs);
        processorRatios.push_back(batches.hub[i].processorUs / batches.reference[i].processorUs);
    }
    const std::string label = std::to_string(batchCount) + " batches of " + std::to_string(batchSize) +
                              " in flight, WebSocket, median of " + std::to_string(batches.hub.size());
    std::printf("  %s\n", label.c_str());
    row("  wall time", medianOf(batches.hub, &BatchRun::wallMs),
        medianOf(batches.reference, &BatchRun::wallMs), "ms");
    std::printf("  %-44s %9s %9s   %5.2fx  (median of the runs' ratios)\n", "", "", "", median(wallRatios));
    row("  processor per request", medianOf(batches.hub, &BatchRun::processorUs),
        medianOf(batches.reference, &BatchRun::processorUs), "us");
    std::printf("  %-44s %9s %9s   %5.2fx  (median of the runs' ratios)\n", "", "", "",
                median(processorRatios));
    row("  read system calls per batch", medianOf(batches.hub, &BatchRun::readsPerBatch),
        medianOf(batches.reference, &BatchRun::readsPerBatch), "");
    row("  write system calls per batch", medianOf(batches.hub, &BatchRun::writesPerBatch),
        medianOf(batches.reference, &BatchRun::writesPerBatch), "");
    std::printf("  %-44s %9.1f / %.2f  %9.1f / %.2f  (ms / us per request)\n", "  floor, event loop floor",
                medianOf(batches.floor, &BatchRun::wallMs), medianOf(batches.floor, &BatchRun::processorUs),
                medianOf(batches.eventLoopFloor, &BatchRun::wallMs),
                medianOf(batches.eventLoopFloor, &BatchRun::processorUs));
}

} // namespace

int main(int argc, char* argv[]) {
    int roundTrips = 5000;
    int runs = 5;
    bool batchOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--batch-only")
            batchOnly = true;
        else
            roundTrips = std::max(2000, std::atoi(argv[i]));
    }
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
            // Both servers stay up until the end, so that their round trips can be timed in turns.
            ServerProcess node({"node", BENCH_NODE_DIR "/reference_server.js", "3800", "3801",
                                fixture.listsFile().toStdString()});
            Figures reference = measureAlone(node, 3800, 3801);
            // Its own runtime folder: the single-instance guard must not meet any other hub.
            ServerProcess process({HUB_PROGRAM},
                                  {"XDG_CONFIG_HOME=" + fixture.configHome().toStdString(),
                                   "XDG_DATA_HOME=" + fixture.configHome().toStdString() + "/data",
                                   "XDG_RUNTIME_DIR=" + runtimeDir, "QT_QPA_PLATFORM=offscreen"});
            Figures hub = measureAlone(process, 2800, 2801);
            compare("WebSocket order list", hub.answers.webSocketOrders, reference.answers.webSocketOrders);
            compare("WebSocket invoice list", hub.answers.webSocketInvoices,
                    reference.answers.webSocketInvoices);
            compare("Socket.IO order list", hub.answers.socketIoOrders, reference.answers.socketIoOrders);
            compare("Socket.IO invoice list", hub.answers.socketIoInvoices,
                    reference.answers.socketIoInvoices);
            if (!batchOnly) {
                const Floors floors = measureInTurns({process.pid(), 2800, 2801}, hub,
                                                     {node.pid(), 3800, 3801}, reference, roundTrips);
                const std::vector<Burst> bursts = measureBursts(
                    {process.pid(), 2800, 2801}, {node.pid(), 3800, 3801}, hub.answers.webSocketOrders);
                report(printers, hub, reference, floors, bursts);
            } else {
                std::printf("%d stored printer%s\n", printers, printers == 1 ? "" : "s");
            }
            reportBatches(measureBatches({process.pid(), 2800, 2801}, {node.pid(), 3800, 3801},
                                         hub.answers.webSocketOrders, runs));
        }
        std::printf("Load average after: %s\n", loadAverage().c_str());
        std::printf(
            "Targets: processor <= 0.25x; round trip p50 <= 0.9x, p99 <= 0.5x (Socket.IO p99: <= 1.1x "
            "the event loop floor); fan-out p50 <= 1.1x the event loop floor; bursts p50 and p99 <= "
            "1.0x; RssAnon after <= 1.2x idle; start-up <= 150 ms (ratios to the event loop floor: "
            "median over 5 runs); batches: wall time <= 0.8x, processor per request <= 0.35x\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_hub_process: %s\n", e.what());
        return 1;
    }
    return 0;
}
