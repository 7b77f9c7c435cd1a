// Plug event → printer connected in the registry: a configured USB printer is pulled out and plugged in
// again, at another port each time, in a umockdev testbed; the udev directory and the services run as in the
// hub. Run under umockdev's preload library, inside a private network namespace:
//   unshare -n sh -c 'ip link set lo up; LD_PRELOAD=libumockdev-preload.so.0 ./bench_usb_plug 100'
#include <udev_usb_printer_directory.h>
#include <usb_testbed.h>

#include <core/detached_task.h>
#include <models/usb_printer.h>
#include <services/client_link/web_socket_service.h>
#include <services/hub.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/log_service.h>
#include <services/memory_preferences_store.h>
#include <services/print_service/print_service.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkInterface>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The client link, which here tells nobody.
class SilentWebSocketService : public WebSocketService {
public:
    SilentWebSocketService(PrintersController& printers, PrintingExecutor& executor,
                           const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("bench")) {}
    void sendPrintersToClient() override {}
};

// Judges by the interface flags alone: one interface that is up and not loopback is enough for
// false. Interfaces that exist but are down do not count, and an empty list passes.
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
    // Asked once more after the loop, so a condition that came true during the last slice of
    // events still counts although the limit has passed.
    return done();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The serial stays the same in each round and matches the end of the configured printer's key,
// while port and node move on: round 0 is 1-1 with node 0, round 1 is 1-2 with node 1.
UsbTestPrinter printerAt(int round) {
    UsbTestPrinter printer;
    printer.serial = QStringLiteral("BENCH1");
    printer.ieee1284Id = QStringLiteral("MFG:Acme;MDL:RP-80;");
    // A port and a node of its own each time: umockdev keeps the links of a device it has removed.
    printer.port = QStringLiteral("1-%1").arg(round + 1);
    printer.lpNumber = round;
    return printer;
}

} // namespace

// Exit codes: 2 when the surroundings are not as required, 1 when a step fails or times out, 0
// once the figures are printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!isNetworkIsolated()) {
        std::fprintf(stderr,
                     "Run inside a private network namespace: unshare -n sh -c 'ip link set lo up; %s'\n",
                     argv[0]);
        return 2;
    }
    if (!UsbTestbed::isPreloaded()) {
        std::fprintf(stderr, "Run under umockdev's preload library: LD_PRELOAD=libumockdev-preload.so.0 %s\n",
                     argv[0]);
        return 2;
    }
    // Text that is no number reads as 0 and is raised to 1, as are negative counts. At least one
    // round must run, since the percentiles and the maximum need a value.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100;
    LogService::setConsoleSink([](const QString&) {}); // the figures only

    // The testbed, directory and store are declared before the hub and so outlive it; the hub is
    // given the directory by address.
    UsbTestbed testbed;
    UdevUsbPrinterDirectory directory;
    MemoryPreferencesStore store;
    const UsbPrinter configured(QStringLiteral("usb:1208-514:serial:BENCH1"), QStringLiteral("Counter"),
                                QStringLiteral("514"), PrinterRole::orders, QStringLiteral("1208"));
    store.setStringList(QStringLiteral("orderPrinters"),
                        {QString::fromUtf8(configured.toJson().toCompactJson())});
    Hub services(
        {.store = store,
         .clientLink =
             [](PrintersController& printers, PrintingExecutor& executor, const Translations& translations) {
                 return std::make_unique<SilentWebSocketService>(printers, executor, translations);
             },
         .scanner = std::make_shared<IdleNetworkScanner>(),
         .usbPrinters = &directory});
    bool started = false;
    // Connected before the services start, so that the end of the first discovery cannot be
    // missed.
    QObject::connect(&services.connection(), &LocalConnectionService::discoveryFinished, &app,
                     [&started] { started = true; });
    startDetached(services.printing().initService());
    if (!runUntil([&] { return started; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "The first discovery run did not end\n");
        return 1;
    }
    // This one object is polled through all rounds, so the measurement relies on the registry
    // updating it in place.
    const auto printer = services.printing().printersController.getPrinter(QStringLiteral("1208-514"));
    if (!printer || !directory.isWatching()) {
        std::fprintf(stderr, "No configured printer, or no plug events\n");
        return 1;
    }

    std::vector<double> latencies;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        const UsbTestPrinter plugged = printerAt(round);
        // Started before the plug call, so the figure includes the testbed's own work of adding
        // the device.
        clock.start();
        if (testbed.plug(plugged).isEmpty()) {
            std::fprintf(stderr, "umockdev refused the printer\n");
            return 1;
        }
        if (!runUntil([&] { return printer->isConnected; }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "Round %d: the printer was not connected within 10 s\n", round);
            return 1;
        }
        latencies.push_back(double(clock.nsecsElapsed()) / 1e6);
        testbed.unplug(plugged.port);
        // The next round must start from a disconnected printer: otherwise its wait would end at
        // the first check and record a latency that is far too short.
        if (!runUntil([&] { return !printer->isConnected; }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "Round %d: the printer stayed connected after it was pulled out\n", round);
            return 1;
        }
    }
    std::printf("plug event -> printer connected in the registry, %d plugs: p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                rounds, percentile(latencies, 0.5), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
