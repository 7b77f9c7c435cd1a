#include "hub.h"

#include "client_link/web_socket_service.h"
#include "local_connection_service/local_connection_service.h"
#include "preference_service.h"
#include "print_service/print_service.h"
#include "tesmor_system_tray.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<PrinterConnector> connectorFor(Hub::Options& options) {
    if (options.connector)
        return std::move(options.connector);
    return std::make_unique<PrinterConnector>(options.usbPrinters, options.usbPort);
}

} // namespace

Hub::Hub(Options options)
    : m_preferences(std::make_unique<PreferenceService>(options.store)),
      m_printers(std::make_unique<PrintersController>(*m_preferences, m_translations)),
      m_connection(std::make_unique<LocalConnectionService>(*m_printers, m_translations, options.usbPrinters,
                                                            std::move(options.scanner), connectorFor(options),
                                                            options.dnsSdBrowser)) {
    JobRecorder* recorder = options.recorder;
    if (options.journalFolder) {
        m_journal = std::make_unique<JobJournal>(*options.journalFolder, options.journalClock);
        if (options.openJournal)
            m_journal->open();
        // What still waits is written on the way out (quit and SIGTERM alike end the event loop), without
        // holding the exit up for more than a second.
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, m_journal.get(),
                             &JobJournal::flushBeforeExit);
        recorder = m_journal.get();
    }
    m_printing = std::make_unique<PrintService>(*m_printers, *m_connection, m_translations, recorder);
    PrintingExecutor& executor = m_printing->printingExecutor;
    m_clientLink =
        options.clientLink
            ? options.clientLink(*m_printers, executor, m_translations)
            : std::make_unique<WebSocketService>(*m_printers, executor, m_translations, options.hubVersion);
    _connectClientLink();

    // Paper out, cover open and errors reach the shop even while the window is hidden.
    if (TesmorSystemTray* tray = options.tray)
        QObject::connect(&m_printing->printerStatus, &PrinterStatusMonitor::attentionNeeded, m_printing.get(),
                         [tray](const QString& message) { tray->showNotification(message); });
}

Hub::~Hub() = default;

// The client hears of the printer lists when the registry's roles change, when a discovery run ends and
// when a configured USB printer is plugged in or pulled out, and of a job that failed for good.
void Hub::_connectClientLink() {
    WebSocketService* clientLink = m_clientLink.get();
    QObject::connect(m_printers.get(), &PrintersController::printersChanged, clientLink,
                     &WebSocketService::sendPrintersToClient);
    QObject::connect(m_connection.get(), &LocalConnectionService::discoveryFinished, clientLink,
                     &WebSocketService::sendPrintersToClient);
    QObject::connect(m_connection.get(), &LocalConnectionService::configuredUsbPrinterChanged, clientLink,
                     &WebSocketService::sendPrintersToClient);
    QObject::connect(&m_printing->printingExecutor, &PrintingExecutor::jobFailed, clientLink,
                     &WebSocketService::notifyFailedPrintingJob);
}
