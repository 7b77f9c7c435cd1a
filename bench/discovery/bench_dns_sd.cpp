// Prints the time from the add printers dialog opening to an advertising printer being listed in it,
// through the host's Avahi adapter and a real Avahi daemon. The first opening also connects the hub to
// the daemon; the later ones find a hub that is connected already, as after start-up. Runs only inside
// the test LAN's hub namespace (run_bench_dns_sd.sh), whose printer address it is given in
// BENCH_PRINTER_IP.
#include <avahi_dns_sd_browser.h>
#include <core/service_locator.h>
#include <services/hub.h>
#include <services/local_connection_service/network_scanner_interface.h>
#include <services/locator.h>
#include <services/log_service.h>
#include <services/memory_preferences_store.h>
#include <widgets/add_printers_state.h>
#include <widgets/printer_item.h>
#include <widgets/printer_role_filter.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int openings = 6;
constexpr double targetSeconds = 2.0;

bool listed(const AddPrintersState& state, const QString& address) {
    for (int row = 0; row < state.printers()->count(); ++row) {
        if (const PrinterItem* item = state.printers()->get(row); item && item->address() == address)
            return true;
    }
    return false;
}

// Seconds from the dialog's state being made to the printer's row, or a negative number after 20 s.
double openAndWait(const QString& address) {
    QElapsedTimer clock;
    clock.start();
    AddPrintersState state;
    state.setRole(QStringLiteral("orders"));
    const QDeadlineTimer deadline(20'000);
    while (!listed(state, address)) {
        if (deadline.hasExpired())
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    state.close();
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QString address = qEnvironmentVariable("BENCH_PRINTER_IP");
    if (address.isEmpty() || qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        std::fprintf(stderr,
                     "Run through run_bench_dns_sd.sh: it gives the printer's address and the bus.\n");
        return 2;
    }
    LogService::setConsoleSink([](const QString&) {});

    // One browser for the whole run, as the host has; a new hub (and registry) for each opening.
    AvahiDnsSdBrowser browser;
    std::vector<double> times;
    for (int n = 0; n < openings; ++n) {
        MemoryPreferencesStore store;
        QCoro::waitFor(store.open());
        ServiceLocator::instance().resetForTesting();
        Hub hub(
            {.store = store, .scanner = std::make_shared<IdleNetworkScanner>(), .dnsSdBrowser = &browser});
        registerServices(hub);
        const double seconds = openAndWait(address);
        ServiceLocator::instance().resetForTesting();
        if (seconds < 0) {
            std::fprintf(stderr, "opening %d: the advertised printer was not listed within 20 s\n", n + 1);
            return 1;
        }
        times.push_back(seconds);
    }
    std::printf("dialog open -> advertising printer listed (DNS-SD, %s)\n", qPrintable(address));
    std::printf("  first opening (connects to the daemon)  %.3f s\n", times.front());
    std::vector<double> later(times.begin() + 1, times.end());
    std::sort(later.begin(), later.end());
    std::printf("  later openings (%zu)  median %.3f s   max %.3f s\n", later.size(), later[later.size() / 2],
                later.back());
    const double worst = std::max(times.front(), later.back());
    std::printf("  worst %.3f s (target <= %.1f s)\n", worst, targetSeconds);
    return 0;
}
