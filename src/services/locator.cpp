#include "locator.h"

#include "client_link/web_socket_service.h"
#include "hub.h"
#include "job_journal/job_journal.h"
#include "local_connection_service/local_connection_service.h"
#include "log_service.h"
#include "preference_service.h"
#include "print_service/print_service.h"
#include "system_commands/system_process_repository.h"
#include "tesmor_system_tray.h"

#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <platform/package_info.h>
#include <platform/platform.h>
#include <platform/preferences_store.h>

QCoro::Task<void> initLocator(Platform& platform, std::shared_ptr<NetworkScannerInterface> networkScanner) {
    PreferencesStore* store = platform.preferencesStore();
    if (!store)
        throw AppError(QStringLiteral("No preferences store is registered"));
    co_await store->open();
    PackageInfo* packageInfo = platform.packageInfo();
    if (!packageInfo)
        throw AppError(QStringLiteral("No package-info query is registered"));
    const QString version = co_await packageInfo->version();
    // The look for stale hubs on the ports (separate lsof processes) runs while the services are made:
    // making the client link's HTTP server loads the TLS libraries, which takes as long.
    QCoro::Task<void> freeingPorts =
        SystemProcessRepository::freePorts({WebSocketService::socketIoPort, WebSocketService::webSocketPort});
    // The tray and the root live until the process ends, like every service.
    static TesmorSystemTray* tray = nullptr;
    static Hub* hub = nullptr;
    if (!hub) {
        tray = new TesmorSystemTray(platform.tray());
        hub = new Hub({.store = *store,
                       .hubVersion = version,
                       .scanner = std::move(networkScanner),
                       .usbPrinters = platform.usbPrinters(),
                       .usbPort = platform.usbPort(),
                       .dnsSdBrowser = platform.dnsSdBrowser(),
                       .journalFolder = JobJournal::defaultFolder(),
                       .tray = tray});
    }
    registerServices(*hub);
    ServiceLocator& locator = ServiceLocator::instance();
    locator.registerSingleton<Platform>(platform);
    locator.registerSingleton<TesmorSystemTray>(*tray);
    co_await std::move(freeingPorts);
    // The servers come up in the background; their failures are reported by initService itself.
    startDetached(hub->clientLink().initService());
}

void registerServices(Hub& hub) {
    ServiceLocator& locator = ServiceLocator::instance();
    locator.registerSingleton<Translations>(hub.translations());
    locator.registerSingleton<PreferenceService>(hub.preferences());
    locator.registerSingleton<LocalConnectionService>(hub.connection());
    locator.registerLazySingleton<LogService>([]() -> LogService& { return LogService::instance(); });
    locator.registerSingleton<PrintService>(hub.printing());
    if (JobJournal* journal = hub.journal())
        locator.registerSingleton<JobJournal>(*journal);
    locator.registerSingleton<WebSocketService>(hub.clientLink());
}
