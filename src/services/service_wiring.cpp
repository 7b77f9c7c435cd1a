/*
 * Links the services in two passes: first the pointers they call each other through, then the
 * signals that carry printing and connection events to the client link.
 */
#include "service_wiring.h"

#include "client_link/web_socket_service.h"
#include "local_connection_service/local_connection_service.h"
#include "print_service/print_service.h"

void wireServices(PreferenceService& preferences, LocalConnectionService& connection, PrintService& printing,
                  WebSocketService& clientLink) {
    // Both are reached through the print service, so the pointers handed out below are valid only
    // while it lives.
    PrintersController& printers = printing.printersController;
    PrintingExecutor& executor = printing.printingExecutor;
    printers.setPreferences(&preferences);
    printing.setConnection(&connection);
    connection.setPrinters(&printers);
    clientLink.setPrinting(&printers, &executor);

    // Qt drops these connections when either end is destroyed. Wiring the same objects twice would
    // run each slot twice per signal.
    QObject::connect(&printers, &PrintersController::printersChanged, &clientLink,
                     &WebSocketService::sendPrintersToClient);
    QObject::connect(&connection, &LocalConnectionService::discoveryFinished, &clientLink,
                     &WebSocketService::sendPrintersToClient);
    QObject::connect(&connection, &LocalConnectionService::configuredUsbPrinterChanged, &clientLink,
                     &WebSocketService::sendPrintersToClient);
    QObject::connect(&executor, &PrintingExecutor::jobFailed, &clientLink,
                     &WebSocketService::notifyFailedPrintingJob);
}
