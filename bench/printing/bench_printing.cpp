// Prints two figures of the printing side, measured through the real executor, queue, connection service
// and TCP connector against fake printers on 127.0.x.y:9100:
//  - job latency: execute() until the last byte (the cut) has reached the printer, one job at a time so
//    that no job waits behind another's 200 ms pause, each job to a different printer;
//  - queue throughput: many jobs to one healthy printer at once, against the floor of 5 jobs/s that the
//    200 ms pause before each disconnect sets.
// Every job is recorded in a job journal in a temporary folder, as in the hub; --no-journal leaves it out.
#include <core/service_locator.h>
#include <models/network_printer.h>
#include <platform/memory_preferences_store.h>
#include <platform/platform.h>
#include <platform/preferences_store.h>
#include <services/job_journal/job_journal.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/log_service.h>
#include <services/preference_service.h>
#include <services/print_service/print_service.h>
#include <services/service_graph.h>
#include <services/web_socket_service.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int latencyJobs = 200;
constexpr int throughputJobs = 25;
constexpr int jobSize = 1024; // a typical receipt

QElapsedTimer& benchClock() {
    static QElapsedTimer timer;
    return timer;
}

class SilentWebSocketService : public WebSocketService {
public:
    SilentWebSocketService() : WebSocketService(QStringLiteral("bench")) {}
    void sendPrintersToClient() override {}
    void notifyFailedPrintingJob(const LocalPrinter&, const PrintingJob&) override { ++failures; }
    int failures = 0;
};

// Notes the time at which a job's last byte (the end of the cut, GS V 0) arrives.
class FakePrinter : public QObject {
public:
    explicit FakePrinter(const QString& address) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (buffer->endsWith(QByteArray::fromHex("1D5630"))) {
                        lastByteNs.append(benchClock().nsecsElapsed());
                        buffer->clear();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listening = m_server.listen(QHostAddress(address), 9100);
    }

    bool listening = false;
    QList<qint64> lastByteNs;

private:
    QTcpServer m_server;
};

bool isNetworkIsolated() {
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack) &&
            interface.flags().testFlag(QNetworkInterface::IsUp))
            return false;
    }
    return true;
}

// Runs the event loop until `done` holds or the limit has passed.
template <class Predicate> bool runUntil(Predicate done, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<int> finished) {
    co_await std::move(task);
    ++*finished;
}

QJsonArray payload(const QString& deviceID, int index) {
    QStringList values;
    values.reserve(jobSize);
    for (int i = 0; i < jobSize; ++i)
        values.append(QString::number((index + i) % 256));
    return QJsonArray{values.join(QLatin1Char(',')), deviceID, QJsonValue::Null, false};
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!isNetworkIsolated()) {
        std::fprintf(stderr,
                     "Run inside a private network namespace: unshare -n sh -c 'ip link set lo up; %s'\n",
                     argv[0]);
        return 2;
    }
    LogService::setConsoleSink([](const QString&) {}); // the figures only
    benchClock().start();

    MemoryPreferencesStore store;
    SilentWebSocketService webSocket;
    ServiceGraph services({.store = store, .clientLink = webSocket});
    PrintService& printService = services.printing();
    auto started = std::make_shared<int>(0);
    auto starting = track(printService.initService(), started);
    if (!runUntil([&] { return *started == 1; }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the print service did not start\n");
        return 1;
    }

    const bool withJournal = !app.arguments().contains(QStringLiteral("--no-journal"));
    QTemporaryDir journalDir;
    JobJournal journal(journalDir.path());
    if (withJournal) {
        if (!journal.open()) {
            std::fprintf(stderr, "the job journal did not open\n");
            return 1;
        }
        printService.printingExecutor.setRecorder(&journal);
    }

    // One printer per latency job, one for the throughput run and one for a warm-up job.
    std::vector<std::unique_ptr<FakePrinter>> printers;
    for (int i = 0; i <= latencyJobs + 1; ++i) {
        const QString address = QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
        printers.push_back(std::make_unique<FakePrinter>(address));
        if (!printers.back()->listening) {
            std::fprintf(stderr, "cannot listen on %s:9100\n", qPrintable(address));
            return 1;
        }
        auto printer = std::make_shared<NetworkPrinter>(address, std::nullopt,
                                                        QStringLiteral("02:00:00:00:%1:%2")
                                                            .arg(i / 256, 2, 16, QLatin1Char('0'))
                                                            .arg(i % 256, 2, 16, QLatin1Char('0')),
                                                        QStringLiteral("Bench %1").arg(i));
        printer->setRole(PrinterRole::orders);
        printService.printersController.addPrinter(printer);
    }
    const LocalPrinterList registered = printService.printersController.printers();

    // The first link of the process is accepted late by the fake printers' side (its first pass over two
    // hundred listening sockets): one warm-up job, not counted.
    {
        auto finished = std::make_shared<int>(0);
        auto job = track(printService.printingExecutor.execute(
                             PrintingJobType::order, payload(registered.at(latencyJobs + 1)->deviceID(), 0)),
                         finished);
        runUntil([&] { return *finished == 1; }, std::chrono::seconds(15));
    }

    // Latency, one job at a time.
    std::vector<double> latenciesMs;
    for (int i = 0; i < latencyJobs; ++i) {
        const QJsonArray raw = payload(registered.at(i)->deviceID(), i);
        auto finished = std::make_shared<int>(0);
        const qint64 startNs = benchClock().nsecsElapsed();
        auto job = track(printService.printingExecutor.execute(PrintingJobType::order, raw), finished);
        FakePrinter& target = *printers.at(size_t(i));
        if (!runUntil([&] { return !target.lastByteNs.isEmpty() && *finished == 1; },
                      std::chrono::seconds(15))) {
            std::fprintf(stderr, "latency job %d did not complete\n", i);
            return 1;
        }
        latenciesMs.push_back(double(target.lastByteNs.first() - startNs) / 1e6);
    }

    // Throughput: every job queued at once to one printer.
    FakePrinter& healthy = *printers.at(size_t(latencyJobs));
    const QString healthyID = registered.at(latencyJobs)->deviceID();
    auto finished = std::make_shared<int>(0);
    std::vector<QCoro::Task<void>> jobs;
    const qint64 startNs = benchClock().nsecsElapsed();
    for (int i = 0; i < throughputJobs; ++i)
        jobs.push_back(
            track(printService.printingExecutor.execute(PrintingJobType::order, payload(healthyID, 1000 + i)),
                  finished));
    if (!runUntil([&] { return *finished == throughputJobs; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the throughput run did not complete\n");
        return 1;
    }
    const double seconds = double(benchClock().nsecsElapsed() - startNs) / 1e9;
    const double jobsPerSecond = throughputJobs / seconds;

    std::printf("printing benchmark (loopback, %d-byte jobs, job journal %s)\n", jobSize,
                withJournal ? "on" : "off");
    std::printf("job latency, execute() to last byte at the printer, %d jobs to %d printers:\n", latencyJobs,
                latencyJobs);
    std::printf("  p50 %.3f ms   p99 %.3f ms   max %.3f ms   (target p50 <= 3 ms)\n",
                percentile(latenciesMs, 0.50), percentile(latenciesMs, 0.99), percentile(latenciesMs, 1.0));
    std::printf(
        "queue throughput, %d jobs to one printer: %.2f jobs/s in %.2f s, %d printed   (floor 5 jobs/s "
        "set by the 200 ms pause; target >= 4.9)\n",
        throughputJobs, jobsPerSecond, seconds, int(healthy.lastByteNs.size()));
    std::printf("failed jobs: %d\n", webSocket.failures);
    if (withJournal)
        std::printf("journal rows: %d\n", int(journal.recentJobs(JobJournal::keepJobs).size()));
    return 0;
}
