#pragma once

#include "local_connection_service/network_scanner_interface.h"
#include "local_connection_service/printer_connector.h"

#include <memory>

class LocalConnectionService;
class PreferenceService;
class PreferencesStore;
class PrintService;
class UsbPrinterDirectory;
class WebSocketService;

// The hub's services outside the hub's own start, for tests, tools and benchmarks: built, registered and
// wired as at start, and owned by this object, which takes them out of the registry again when it goes.
// The caller gives the preferences' store and the client link, and may give doubles for the network
// scanner and the printer connector (the real ones otherwise) and the USB printers (none otherwise).
class ServiceGraph {
public:
    struct Parts {
        PreferencesStore& store;
        WebSocketService& clientLink;
        std::shared_ptr<NetworkScannerInterface> scanner = nullptr;
        std::unique_ptr<PrinterConnector> connector = nullptr;
        UsbPrinterDirectory* usbPrinters = nullptr;
    };

    explicit ServiceGraph(Parts parts);
    ~ServiceGraph();
    ServiceGraph(const ServiceGraph&) = delete;
    ServiceGraph& operator=(const ServiceGraph&) = delete;

    PreferenceService& preferences() const { return *m_preferences; }
    LocalConnectionService& connection() const { return *m_connection; }
    PrintService& printing() const { return *m_printing; }
    WebSocketService& clientLink() const { return m_clientLink; }

private:
    WebSocketService& m_clientLink;
    PreferenceService* m_preferences = nullptr;
    std::unique_ptr<LocalConnectionService> m_connection;
    std::unique_ptr<PrintService> m_printing;
};
