#pragma once

#include "job_journal/job_journal.h"
#include "local_connection_service/network_scanner_interface.h"
#include "local_connection_service/printer_connector.h"

#include <core/translations.h>

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DnsSdBrowser;
class JobRecorder;
class LocalConnectionService;
class PreferenceService;
class PreferencesStore;
class PrintService;
class PrintersController;
class PrintingExecutor;
class TesmorSystemTray;
class UsbPrinterDirectory;
class UsbPrinterPort;
class WebSocketService;

// The one place where the hub's services are made: each in its order of dependence, given what it uses,
// and owned here until the hub goes. It also makes the connections between them: the client link follows
// the printer registry and discovery, the journal records every job, the tray tells of printers that need
// attention. Start-up builds one with the real parts; tests, tools and benchmarks build one with doubles.
class Hub {
public:
    // The client link, made from the registry, the executor and the root's texts; tests put in a double.
    using ClientLinkFactory = std::function<std::unique_ptr<WebSocketService>(
        PrintersController&, PrintingExecutor&, const Translations&)>;

    struct Options {
        // Where the printer configuration is kept; opened already (PreferencesStore::open).
        PreferencesStore& store;
        // The version the client link reports.
        QString hubVersion = QStringLiteral("1.0.0");
        // The real client link when none is given.
        ClientLinkFactory clientLink = nullptr;
        // The real network scanner and connector when none is given.
        std::shared_ptr<NetworkScannerInterface> scanner = nullptr;
        std::unique_ptr<PrinterConnector> connector = nullptr;
        // None finds no USB printer and prints on none.
        UsbPrinterDirectory* usbPrinters = nullptr;
        // How the real connector opens the USB printers; none prints on none.
        UsbPrinterPort* usbPort = nullptr;
        // None finds no printer through DNS-SD: discovery sweeps alone.
        DnsSdBrowser* dnsSdBrowser = nullptr;
        // The job journal's folder; none keeps no journal.
        std::optional<QString> journalFolder = std::nullopt;
        // Whether the journal is opened here (a test may open it itself).
        bool openJournal = true;
        JobJournal::Clock journalClock = &QDateTime::currentDateTime;
        // Where jobs are recorded in place of a journal of the hub's own.
        JobRecorder* recorder = nullptr;
        // Where the printers that need attention are told; none tells no one.
        TesmorSystemTray* tray = nullptr;
    };

    explicit Hub(Options options);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // The texts of the services' log lines and of the screens, empty until a locale is loaded into them.
    Translations& translations() { return m_translations; }
    PreferenceService& preferences() const { return *m_preferences; }
    PrintersController& printers() const { return *m_printers; }
    LocalConnectionService& connection() const { return *m_connection; }
    PrintService& printing() const { return *m_printing; }
    WebSocketService& clientLink() const { return *m_clientLink; }
    // None without a journal folder.
    JobJournal* journal() const { return m_journal.get(); }

private:
    void _connectClientLink();

    // Before the services, which keep a reference to it.
    Translations m_translations;
    std::unique_ptr<PreferenceService> m_preferences;
    std::unique_ptr<PrintersController> m_printers;
    std::unique_ptr<LocalConnectionService> m_connection;
    std::unique_ptr<JobJournal> m_journal;
    std::unique_ptr<PrintService> m_printing;
    std::unique_ptr<WebSocketService> m_clientLink;
};
