#include "package_info_adapter.h"
#include "quick_window_adapter.h"
#include "single_instance_guard.h"
#include "system_tray_adapter.h"
#include "unix_signal_watcher.h"
#ifdef TESMOR_HAVE_UDEV
#include "udev_usb_printer_directory.h"
#endif
#ifdef TESMOR_HAVE_USBLP
#include "linux_usb_printer_port.h"
#endif
#ifdef TESMOR_HAVE_AVAHI
#include "avahi_dns_sd_browser.h"
#endif

#include <main/startup_sequence.h>
#include <platform/platform.h>
#include <services/descriptor_budget.h>
#include <services/log_service.h>
#include <services/settings_preferences_store.h>

#include <QApplication>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

// The window and the tray live as long as the application object: they are made after it, in main().
void registerPlatformComponents(Platform& platform, QuickWindowAdapter& window, SystemTrayAdapter& tray) {
    static PackageInfoAdapter packageInfo;
    static SettingsPreferencesStore preferences([](const QString& line) { LogService::log(line); });
    platform.registerWindow(&window);
    platform.registerPackageInfo(&packageInfo);
    platform.registerPreferencesStore(&preferences);
    platform.registerTray(&tray);
}

} // namespace

int main(int argc, char* argv[]) {
    // lsof shows the first word of the process name: a stale hub is recognised as "Tesmor".
    ::prctl(PR_SET_NAME, "Tesmor Printers", 0, 0, 0);
    // A launcher or log collector that reads standard output may go away: writing to it must then fail,
    // not end the hub.
    std::signal(SIGPIPE, SIG_IGN);
    // Idle clients must not use up the descriptors that printer links need; see DescriptorBudget.
    DescriptorBudget::raiseLimit();
    // Qt's GLib event loop wakes itself with a system call whenever a socket's write notifier is turned on
    // or off and whenever an event is posted, which doubles the cost of a broadcast to many clients. The hub
    // shows no GTK dialog and needs nothing else from GLib's loop, so it runs Qt's own unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tesmor"));
    QApplication::setApplicationName(QStringLiteral("Tesmor Printers"));
    QApplication::setApplicationVersion(QStringLiteral(TESMOR_VERSION));

    // A second start from the menu or at login shows the running hub instead of ending it.
    SingleInstanceGuard instance(SingleInstanceGuard::serverNameForUser(), QStringLiteral(TESMOR_VERSION));
    if (QCoro::waitFor(instance.askRunningInstance()) == SingleInstanceGuard::Outcome::AlreadyRunning) {
        std::puts("Tesmor Printers is already running: its window is shown.");
        return 0;
    }
    instance.listen();

    UnixSignalWatcher signals;
    QObject::connect(&signals, &UnixSignalWatcher::terminationRequested, &application, &QApplication::quit);

    // The window stays hidden until the application shows it.
    QuickWindowAdapter window;
    SystemTrayAdapter tray(window);
    // What the application reaches of the host; it lives until the event loop has ended.
    Platform platform;
    registerPlatformComponents(platform, window, tray);
#ifdef TESMOR_HAVE_UDEV
    // Made on the event loop's thread: its monitor's socket is watched there.
    UdevUsbPrinterDirectory usbPrinters;
    platform.registerUsbPrinters(&usbPrinters);
#endif
#ifdef TESMOR_HAVE_USBLP
    LinuxUsbPrinterPort usbPort;
    platform.registerUsbPort(&usbPort);
#endif
#ifdef TESMOR_HAVE_AVAHI
    // Made on the event loop's thread: Avahi's watches and time-outs run there.
    AvahiDnsSdBrowser dnsSdBrowser;
    platform.registerDnsSdBrowser(&dnsSdBrowser);
#endif
    QObject::connect(&instance, &SingleInstanceGuard::showWindowRequested, &tray,
                     &SystemTrayAdapter::showAppWindow);
    appMain(platform);
    return QApplication::exec();
}
