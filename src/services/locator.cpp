#include "locator.h"

#include "client_link/web_socket_service.h"
#include "job_journal/job_journal.h"
#include "local_connection_service/local_connection_service.h"
#include "log_service.h"
#include "preference_service.h"
#include "print_service/print_service.h"
#include "service_wiring.h"
#include "tesmor_system_tray.h"

#include <core/service_locator.h>
#include <platform/platform.h>

#include <QCoreApplication>

QCoro::Task<void> initLocator() {
    ServiceLocator& locator = ServiceLocator::instance();
    PreferenceService* preferences = co_await PreferenceService::getInstance();
    locator.registerSingleton<PreferenceService>(*preferences);
    locator.registerSingleton<LocalConnectionService>(LocalConnectionService::instance());
    locator.registerLazySingleton<LogService>([]() -> LogService& { return LogService::instance(); });
    locator.registerLazySingleton<PrintService>([]() -> PrintService& { return PrintService::instance(); });
    // Lives until the process ends, like every service; what still waits is written on the way out (quit
    // and SIGTERM alike end the event loop), without holding the exit up for more than a second.
    auto* journal = new JobJournal(JobJournal::defaultFolder());
    journal->open();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, journal,
                     &JobJournal::flushBeforeExit);
    locator.registerSingleton<JobJournal>(*journal);
    PrintService::instance().printingExecutor.setRecorder(journal);
    WebSocketService* webSocket = co_await WebSocketService::getInstance();
    locator.registerSingleton<WebSocketService>(*webSocket);
    LocalConnectionService::instance().setUsbPrinterDirectory(Platform::instance().usbPrinters());
    wireServices(*preferences, LocalConnectionService::instance(), PrintService::instance(), *webSocket);
    // Paper out, cover open and errors reach the shop even while the window is hidden.
    QObject::connect(&PrintService::instance().printerStatus, &PrinterStatusMonitor::attentionNeeded,
                     QCoreApplication::instance(),
                     [](const QString& message) { TesmorSystemTray::instance().showNotification(message); });
}
