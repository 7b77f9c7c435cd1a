// Prints two figures of the printing side, measured through the real executor, queue, connection service
// and TCP connector against fake printers on 127.0.x.y:9100:
//  - job latency: execute() until the last byte (the cut) has reached the printer, one job at a time so
//    that no job waits behind another's 200 ms pause, each job to a different printer;
//  - queue throughput: many jobs to one healthy printer at once, against the floor of 5 jobs/s that the
//    200 ms pause before each disconnect sets: once to a printer that answers every status request, once
//    to one that never answers (after a first job, not counted, that found it silent).
// The latency printers answer status requests, as a healthy printer does.
// The same two figures for USB printers: pseudo-terminals stand for their device nodes, found through a
// directory of the printers plugged in, one job at a time to one printer for the latency.
// Every job is recorded in a job journal in a temporary folder, as in the hub; --no-journal leaves it out.
#include <core/service_locator.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>
#include <platform/platform.h>
#include <platform/preferences_store.h>
#include <platform/usb_printer_directory.h>
#include <services/client_link/web_socket_service.h>
#include <services/hub.h>
#include <services/job_journal/job_journal.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/printer_connector.h>
#include <services/log_service.h>
#include <services/memory_preferences_store.h>
#include <services/preference_service.h>
#include <services/print_service/print_service.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int latencyJobs = 200;
constexpr int throughputJobs = 25;
constexpr int jobSize = 1024; // a typical receipt
constexpr int usbLatencyJobs = 100;

QElapsedTimer& benchClock() {
    static QElapsedTimer timer;
    return timer;
}

class SilentWebSocketService : public WebSocketService {
public:
    SilentWebSocketService(PrintersController& printers, PrintingExecutor& executor,
                           const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("bench")) {}
    void sendPrintersToClient() override {}
    void notifyFailedPrintingJob(const LocalPrinter&, const PrintingJob&) override { ++failures; }
    int failures = 0;
};

// Notes the time at which a job's last byte (the end of the cut, GS V 0) arrives; answers "ready" to
// every status request (DLE EOT n) that follows when it answers status at all.
class FakePrinter : public QObject {
public:
    explicit FakePrinter(const QString& address, bool answersStatus = true) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this, answersStatus] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answersStatus] {
                    *buffer += socket->readAll();
                    const qsizetype cut = buffer->indexOf(QByteArray::fromHex("1D5630"));
                    if (cut >= 0) {
                        lastByteNs.append(benchClock().nsecsElapsed());
                        buffer->remove(0, cut + 3);
                    }
                    // The job's bytes hold no DLE EOT (their values climb by one).
                    qsizetype request = 0;
                    while ((request = buffer->indexOf(QByteArray::fromHex("1004"))) >= 0 &&
                           request + 2 < buffer->size()) {
                        if (answersStatus)
                            socket->write(QByteArray::fromHex("12"));
                        buffer->remove(0, request + 3);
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

// A USB printer on the master end of a pseudo-terminal whose slave is its device node: notes when each
// job's last byte arrives and answers "ready" to every status request.
class PtyPrinter : public QObject {
public:
    PtyPrinter() {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        devicePath = QString::fromLocal8Bit(name);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { _read(); });
    }
    ~PtyPrinter() override {
        m_notifier.reset();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    QString devicePath;
    QList<qint64> lastByteNs;

private:
    void _read() {
        char chunk[4096];
        ssize_t count = 0;
        while ((count = ::read(m_master, chunk, sizeof chunk)) > 0)
            m_buffer.append(chunk, qsizetype(count));
        const qsizetype cut = m_buffer.indexOf(QByteArray::fromHex("1D5630"));
        if (cut >= 0) {
            lastByteNs.append(benchClock().nsecsElapsed());
            m_buffer.remove(0, cut + 3);
        }
        qsizetype request = 0;
        while ((request = m_buffer.indexOf(QByteArray::fromHex("1004"))) >= 0 &&
               request + 2 < m_buffer.size()) {
            const char ready = 0x12;
            if (::write(m_master, &ready, 1) != 1)
                std::fprintf(stderr, "a status answer was lost\n");
            m_buffer.remove(0, request + 3);
        }
    }

    int m_master = -1;
    int m_slave = -1; // held, so the terminal stays up between the hub's opens
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_buffer;
};

// The USB printers plugged in: the bench's pseudo-terminals by serial number.
class BenchUsbPrinters : public UsbPrinterDirectory {
public:
    QList<UsbPrinterDevice> present() override { return m_devices.values(); }
    std::optional<UsbPrinterDevice> find(const QString& deviceName) override {
        const auto device = m_devices.constFind(deviceName);
        return device == m_devices.constEnd() ? std::nullopt : std::optional<UsbPrinterDevice>(*device);
    }
    void plug(const QString& serial, const QString& devicePath) {
        m_devices.insert(serial, UsbPrinterDevice{.deviceName = serial,
                                                  .devicePath = devicePath,
                                                  .vendorId = QStringLiteral("1208"),
                                                  .productId = QStringLiteral("514"),
                                                  .serial = serial,
                                                  .manufacturer = QStringLiteral("Bench"),
                                                  .model = QStringLiteral("USB")});
    }

private:
    QHash<QString, UsbPrinterDevice> m_devices;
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

    const bool withJournal = !app.arguments().contains(QStringLiteral("--no-journal"));
    QTemporaryDir journalDir;
    MemoryPreferencesStore store;
    BenchUsbPrinters usbPrinters;
    SilentWebSocketService* webSocket = nullptr;
    Hub services({.store = store,
                  .clientLink =
                      [&webSocket](PrintersController& printers, PrintingExecutor& executor,
                                   const Translations& translations) {
                          auto link =
                              std::make_unique<SilentWebSocketService>(printers, executor, translations);
                          webSocket = link.get();
                          return link;
                      },
                  .connector = std::make_unique<PrinterConnector>(&usbPrinters),
                  .journalFolder = withJournal ? std::optional<QString>(journalDir.path()) : std::nullopt});
    if (withJournal && !services.journal()->isAvailable()) {
        std::fprintf(stderr, "the job journal did not open\n");
        return 1;
    }
    PrintService& printService = services.printing();
    auto started = std::make_shared<int>(0);
    auto starting = track(printService.initService(), started);
    if (!runUntil([&] { return *started == 1; }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the print service did not start\n");
        return 1;
    }

    // The background status check runs below on its own, so that it is measured apart from the jobs.
    printService.printerStatus.stopChecks();

    // One printer per latency job, one for the throughput run, one for a warm-up job and one silent
    // printer for the second throughput run.
    const int silentIndex = latencyJobs + 2;
    std::vector<std::unique_ptr<FakePrinter>> printers;
    for (int i = 0; i <= silentIndex; ++i) {
        const QString address = QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
        printers.push_back(std::make_unique<FakePrinter>(address, i != silentIndex));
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

    // Throughput: every job queued at once to one printer. Gives jobs/s and seconds, none when the run
    // did not complete.
    auto throughput = [&](const QString& deviceID,
                          int firstPayload) -> std::optional<std::pair<double, double>> {
        auto finished = std::make_shared<int>(0);
        std::vector<QCoro::Task<void>> jobs;
        const qint64 startNs = benchClock().nsecsElapsed();
        for (int i = 0; i < throughputJobs; ++i)
            jobs.push_back(track(printService.printingExecutor.execute(PrintingJobType::order,
                                                                       payload(deviceID, firstPayload + i)),
                                 finished));
        if (!runUntil([&] { return *finished == throughputJobs; }, std::chrono::seconds(60)))
            return std::nullopt;
        const double seconds = double(benchClock().nsecsElapsed() - startNs) / 1e9;
        return std::make_pair(throughputJobs / seconds, seconds);
    };
    FakePrinter& healthy = *printers.at(size_t(latencyJobs));
    const auto answering = throughput(registered.at(latencyJobs)->deviceID(), 1000);
    // The silent printer's first job waits for the answer once; from then on it is not asked.
    {
        auto finished = std::make_shared<int>(0);
        auto job = track(printService.printingExecutor.execute(
                             PrintingJobType::order, payload(registered.at(silentIndex)->deviceID(), 1)),
                         finished);
        runUntil([&] { return *finished == 1; }, std::chrono::seconds(15));
    }
    FakePrinter& silent = *printers.at(size_t(silentIndex));
    const auto silentRun = throughput(registered.at(silentIndex)->deviceID(), 2000);
    if (!answering || !silentRun) {
        std::fprintf(stderr, "a throughput run did not complete\n");
        return 1;
    }

    // One background status check: every configured online printer that answers, one link each.
    auto checked = std::make_shared<int>(0);
    const qint64 checkStartNs = benchClock().nsecsElapsed();
    auto check = track(printService.printerStatus.checkAll(), checked);
    if (!runUntil([&] { return *checked == 1; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the status check did not complete\n");
        return 1;
    }
    const double checkMs = double(benchClock().nsecsElapsed() - checkStartNs) / 1e6;

    // USB: latency one job at a time, then throughput, to one printer on a pseudo-terminal.
    PtyPrinter usbDevice;
    if (usbDevice.devicePath.isEmpty()) {
        std::fprintf(stderr, "no pseudo-terminal for the USB printer\n");
        return 1;
    }
    usbPrinters.plug(QStringLiteral("BENCH-USB"), usbDevice.devicePath);
    auto usbPrinter =
        std::make_shared<UsbPrinter>(QStringLiteral("BENCH-USB"), QStringLiteral("Bench USB"),
                                     QStringLiteral("514"), PrinterRole::orders, QStringLiteral("1208"));
    printService.printersController.addPrinter(usbPrinter);
    const QString usbID = usbPrinter->deviceID();
    std::vector<double> usbLatenciesMs;
    for (int i = 0; i < usbLatencyJobs; ++i) {
        auto finished = std::make_shared<int>(0);
        const qsizetype before = usbDevice.lastByteNs.size();
        const qint64 startNs = benchClock().nsecsElapsed();
        auto job =
            track(printService.printingExecutor.execute(PrintingJobType::order, payload(usbID, 3000 + i)),
                  finished);
        if (!runUntil([&] { return usbDevice.lastByteNs.size() > before && *finished == 1; },
                      std::chrono::seconds(15))) {
            std::fprintf(stderr, "USB latency job %d did not complete\n", i);
            return 1;
        }
        usbLatenciesMs.push_back(double(usbDevice.lastByteNs.at(before) - startNs) / 1e6);
    }
    const qsizetype usbBefore = usbDevice.lastByteNs.size();
    // Payloads repeat every 256 indices, and a repeated job is dropped: 3000–3099 and 3100–3124 never meet.
    const auto usbRun = throughput(usbID, 3100);
    if (!usbRun) {
        std::fprintf(stderr, "the USB throughput run did not complete\n");
        return 1;
    }

    std::printf("printing benchmark (loopback, %d-byte jobs, job journal %s)\n", jobSize,
                withJournal ? "on" : "off");
    std::printf("job latency, execute() to last byte at the printer, %d jobs to %d printers:\n", latencyJobs,
                latencyJobs);
    std::printf("  p50 %.3f ms   p99 %.3f ms   max %.3f ms   (target p50 <= 3 ms)\n",
                percentile(latenciesMs, 0.50), percentile(latenciesMs, 0.99), percentile(latenciesMs, 1.0));
    std::printf(
        "queue throughput, %d jobs to one printer answering status: %.2f jobs/s in %.2f s, %d printed   "
        "(floor 5 jobs/s set by the 200 ms pause; target >= 4.9)\n",
        throughputJobs, answering->first, answering->second, int(healthy.lastByteNs.size()));
    std::printf("queue throughput, %d jobs to one printer never answering status: %.2f jobs/s in %.2f s, %d "
                "printed after its first job   (target >= 4.9)\n",
                throughputJobs, silentRun->first, silentRun->second, int(silent.lastByteNs.size()) - 1);
    std::printf(
        "background status check of %d printers answering status (the silent one left alone): %.1f ms, "
        "%.2f ms per printer\n",
        latencyJobs + 2, checkMs, checkMs / (latencyJobs + 2));
    std::printf(
        "USB job latency, execute() to last byte at the device, %d jobs one at a time to one printer:\n",
        usbLatencyJobs);
    std::printf("  p50 %.3f ms   p99 %.3f ms   max %.3f ms   (target p50 <= 3 ms)\n",
                percentile(usbLatenciesMs, 0.50), percentile(usbLatenciesMs, 0.99),
                percentile(usbLatenciesMs, 1.0));
    std::printf(
        "USB queue throughput, %d jobs to one printer answering status: %.2f jobs/s in %.2f s, %d printed"
        "   (target >= 4.9)\n",
        throughputJobs, usbRun->first, usbRun->second, int(usbDevice.lastByteNs.size() - usbBefore));
    std::printf("failed jobs: %d\n", webSocket->failures);
    if (withJournal)
        std::printf("journal rows: %d\n", int(services.journal()->recentJobs(JobJournal::keepJobs).size()));
    return 0;
}
