// Prints the cost of discovery runs over empty /24 subnets, measured through the real scanner and probe:
//  - one local address: the run's duration against the floor that 255 probes of 200 ms set (51 s), and
//    the CPU time the process used meanwhile;
//  - two local addresses in different subnets: both chains run at once, so the run should take about
//    as long as with one.
//  - adding a printer by its address (connect and identify, through the dialog's own path) on loopback,
//    by IPv4 address and by host name: the time from the attempt to the printer in the registry.
// Runs only inside the test LAN's hub namespace (run_bench_discovery.sh), whose local addresses it is
// given in BENCH_ADDRESSES and checks before probing anything. With --by-address it measures only adding
// by address, and then only in a namespace with nothing but loopback (unshare -n).
#include <core/service_locator.h>
#include <core/translations.h>
#include <services/local_connection_service/printer_address_probe.h>
#include <services/local_connection_service/scanners/network_analyzer.h>
#include <services/local_connection_service/scanners/network_scanner.h>
#include <services/log_service.h>
#include <services/memory_preferences_store.h>
#include <services/preference_service.h>
#include <services/print_service/printers_controller.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr double floorSeconds = 255 * 0.2;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QStringList localIPv4Addresses() {
    QStringList addresses;
    for (const QHostAddress& address : NetworkScanner::systemAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            addresses.append(address.toString());
    }
    return addresses;
}

struct Measure {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    int probes = 0;
    bool failed = false;
};

int probes = 0;

// One scanner run over the given local addresses; failures are caught (waitFor never returns from a
// task that throws).
Measure measureRun(PrintersController& printers, const Translations& translations,
                   const QStringList& addresses) {
    NetworkScanner scanner(translations);
    scanner.setInterfaceLister([addresses] {
        QList<QHostAddress> list;
        for (const QString& address : addresses)
            list.append(QHostAddress(address));
        return list;
    });
    Measure measure;
    probes = 0;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await scanner.discover(printers);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "discovery failed: %s\n", e.what());
            measure.failed = true;
        }
    };
    QCoro::waitFor(run());
    measure.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    measure.cpuSeconds = cpuSeconds() - cpuBefore;
    measure.probes = probes;
    return measure;
}

void print(const char* title, const QStringList& addresses, const Measure& measure) {
    std::printf("%s: %s\n", title, qPrintable(addresses.join(QStringLiteral(", "))));
    std::printf("  hosts probed  %d\n", measure.probes);
    std::printf("  duration      %.2f s   floor %.2f s   ratio %.3f (target <= 1.05)\n", measure.wallSeconds,
                floorSeconds, measure.wallSeconds / floorSeconds);
    std::printf("  CPU           %.2f s user+sys = %.2f %% of one core (target < 5 %%)\n", measure.cpuSeconds,
                100 * measure.cpuSeconds / measure.wallSeconds);
    std::fflush(stdout);
}

// Adds the printer listening on loopback `rounds` times by `address` and prints the median and the slowest
// attempt; false when an attempt did not connect.
bool measureAddByAddress(const QString& address, int rounds) {
    QTcpServer printer;
    if (!printer.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "no loopback printer: %s\n", qPrintable(printer.errorString()));
        return false;
    }
    QObject::connect(&printer, &QTcpServer::newConnection, &printer, [&printer] {
        while (QTcpSocket* socket = printer.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    MemoryPreferencesStore store;
    PreferenceService preferences(store);
    Translations translations;
    std::vector<double> milliseconds;
    for (int i = 0; i < rounds; ++i) {
        // A fresh registry each time: every attempt adds a new printer.
        PrintersController printers(preferences, translations);
        PrinterAddressProbe probe(printers, translations);
        QElapsedTimer clock;
        clock.start();
        const PrinterAddressProbe::Result result =
            QCoro::waitFor(probe.add(address, QString::number(printer.serverPort())));
        milliseconds.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (result.outcome != PrinterAddressProbe::Outcome::connected || printers.printers().size() != 1) {
            std::fprintf(stderr, "adding %s failed\n", qPrintable(address));
            return false;
        }
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("add a printer by address on loopback: %s, %d attempts\n", qPrintable(address), rounds);
    std::printf("  median %.2f ms   slowest %.2f ms   (target <= 1000 ms)\n",
                milliseconds[milliseconds.size() / 2], milliseconds.back());
    std::fflush(stdout);
    return true;
}

bool measureAddsByAddress() {
    const int rounds = 50;
    const bool byIp = measureAddByAddress(QStringLiteral("127.0.0.1"), rounds);
    const bool byName = measureAddByAddress(QStringLiteral("localhost"), rounds);
    return byIp && byName;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    LogService::setConsoleSink([](const QString&) {});

    if (application.arguments().contains(QStringLiteral("--by-address"))) {
        if (!localIPv4Addresses().isEmpty()) {
            std::fprintf(stderr, "Run --by-address under unshare -n: this namespace has a network.\n");
            return 2;
        }
        return measureAddsByAddress() ? 0 : 1;
    }

    // The scanner probes every subnet it can see: refuse to run anywhere but in the prepared namespace.
    const QStringList expected =
        qEnvironmentVariable("BENCH_ADDRESSES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList visible = localIPv4Addresses();
    if (expected.size() != 2 || visible != expected) {
        std::fprintf(stderr,
                     "Run through run_bench_discovery.sh: the local addresses (%s) must be exactly "
                     "BENCH_ADDRESSES, two addresses of the test LAN.\n",
                     qPrintable(visible.join(QStringLiteral(", "))));
        return 2;
    }

    MemoryPreferencesStore store;
    PreferenceService preferences(store);
    // The log lines are not shown: their texts need not be loaded.
    Translations translations;
    PrintersController printers(preferences, translations);
    NetworkAnalyzer::setProber([](const QString& host, quint16 port, std::chrono::milliseconds timeout) {
        ++probes;
        return NetworkAnalyzer::connectOnce(host, port, timeout);
    });

    const Measure one = measureRun(printers, translations, expected.mid(0, 1));
    print("one local address", expected.mid(0, 1), one);
    const Measure two = measureRun(printers, translations, expected);
    print("two local addresses at once", expected, two);
    std::printf("  two addresses / one address: %.3f\n", two.wallSeconds / one.wallSeconds);
    const bool added = measureAddsByAddress();
    return one.failed || two.failed || !added ? 1 : 0;
}
