/*
 * Builds the services, registers them in the global service locator and wires them together, then
 * undoes this on destruction. The constructor first clears the shared locator and preference
 * state, so a second graph created while one is alive would wipe the first one's registrations.
 * Preferences open before anything else is built, and a failure there ends construction with an
 * error. Wiring comes last, once every service exists.
 */
#include "service_graph.h"

#include "client_link/web_socket_service.h"
#include "local_connection_service/local_connection_service.h"
#include "log_service.h"
#include "preference_service.h"
#include "print_service/print_service.h"
#include "service_wiring.h"

#include <core/app_error.h>
#include <core/service_locator.h>
#include <platform/platform.h>

#include <QCoroTask>

ServiceGraph::ServiceGraph(Parts parts) : m_clientLink(parts.clientLink) {
    ServiceLocator& locator = ServiceLocator::instance();
    locator.resetForTesting();
    // The platform keeps the address of the caller's store, so the store must outlive this graph.
    Platform::instance().registerPreferencesStore(&parts.store);
    PreferenceService::resetForTesting();
    QString failure;
    // Caught inside: waitFor would not come back from a task that throws.
    auto open = [this, &failure]() -> QCoro::Task<void> {
        try {
            m_preferences = co_await PreferenceService::getInstance();
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
    };
    // Blocks until open() has finished, which keeps its reference to the local failure text valid.
    QCoro::waitFor(open());
    if (!m_preferences)
        throw AppError(QStringLiteral("The preferences could not be opened: ") + failure);

    m_connection = std::make_unique<LocalConnectionService>();
    if (parts.scanner)
        m_connection->setNetworkScanner(std::move(parts.scanner));
    if (parts.connector)
        m_connection->setPrinterConnector(std::move(parts.connector));
    m_connection->setUsbPrinterDirectory(parts.usbPrinters);
    m_printing = std::make_unique<PrintService>();

    locator.registerSingleton<PreferenceService>(*m_preferences);
    locator.registerSingleton<LocalConnectionService>(*m_connection);
    locator.registerLazySingleton<LogService>([]() -> LogService& { return LogService::instance(); });
    locator.registerSingleton<PrintService>(*m_printing);
    locator.registerSingleton<WebSocketService>(m_clientLink);
    wireServices(*m_preferences, *m_connection, *m_printing, m_clientLink);
}

ServiceGraph::~ServiceGraph() {
    // Cleared first, so no lookup can return a service that is being destroyed. Printing then goes
    // before the connection it was given a pointer to.
    ServiceLocator::instance().resetForTesting();
    m_printing.reset();
    m_connection.reset();
    // The client link outlives the graph: it must not reach the services that are gone.
    m_clientLink.setPrinting(nullptr, nullptr);
    Platform::instance().registerPreferencesStore(nullptr);
    PreferenceService::resetForTesting();
}
