#pragma once

#include "network_scanner_interface.h"
#include "printer_address_probe.h"
#include "printer_connector.h"
#include "scanners/advertised_printer_finder.h"
#include "scanners/usb_scanner.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class LocalPrinter;
class PrintersController;
class DnsSdBrowser;
class Translations;
class UsbPrinterDirectory;

// The hub's single door to the printers: discovery runs every 30 seconds after the previous one ended,
// and the connect, send and disconnect of one printing attempt. discoveringChanged() tells when a run starts
// and when it ends, discoveryFinished() that a run has brought the printer registry up to date,
// usbPrintersChanged() that a known USB printer has been plugged in or pulled out, and
// configuredUsbPrinterChanged() that it was one holding a role.
class LocalConnectionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
public:
    static constexpr std::chrono::milliseconds discoveryInterval{30'000};
    static constexpr std::chrono::milliseconds connectTimeout{10'000};

    // Discovery brings `printers` up to date. USB printers come from `usbPrinters`, where their nodes are
    // also looked up at each attempt; none finds none and prints on none. Tests may give doubles for the
    // network scanner and the connector; the real ones otherwise, the scanner logging in `translations`.
    // Printers advertised through `dnsSdBrowser` are found during each run too; none finds none that way.
    LocalConnectionService(PrintersController& printers, const Translations& translations,
                           UsbPrinterDirectory* usbPrinters,
                           std::shared_ptr<NetworkScannerInterface> scanner = nullptr,
                           std::unique_ptr<PrinterConnector> connector = nullptr,
                           DnsSdBrowser* dnsSdBrowser = nullptr, QObject* parent = nullptr);
    ~LocalConnectionService() override;

    bool discovering() const { return m_discovering; }

    // Starts a discovery run unless one is in progress; every finished run schedules the next call.
    QCoro::Task<void> discover();

    // Fails with "Connection failed for printer <name>" when the link cannot be opened, and with the
    // connector's own error when it cannot serve the printer's kind at all.
    QCoro::Task<void> connectToPrinter(std::shared_ptr<LocalPrinter> printer);
    // Fails with "Error printing to <name>" when the bytes did not reach the printer.
    QCoro::Task<void> send(std::shared_ptr<LocalPrinter> printer, QByteArray bytes);
    // Never fails: a failure is reported and swallowed.
    QCoro::Task<void> disconnect(std::shared_ptr<LocalPrinter> printer);

    // Tries the address the user typed and, when a printer answers there, adds it as a found printer.
    // Never fails: the result says what happened.
    QCoro::Task<PrinterAddressProbe::Result> addPrinterByAddress(QString address, QString port);

    // Status requests on the held link; what came back, possibly nothing. Never fails.
    QCoro::Task<QByteArray> queryStatus(std::shared_ptr<LocalPrinter> printer, QByteArray request,
                                        qsizetype answerLength, std::chrono::milliseconds wait);
    // What the held USB link's port tells, for a printer whose answers cannot be read. Never fails.
    std::optional<UsbPortStatus> portStatus(std::shared_ptr<LocalPrinter> printer);
    // The link of a status check between jobs: no log lines (it runs every 30 seconds) and no failure,
    // false when the printer cannot be reached. A printer added by address is online or offline by it.
    QCoro::Task<bool> openStatusLink(std::shared_ptr<LocalPrinter> printer);
    QCoro::Task<void> closeStatusLink(std::shared_ptr<LocalPrinter> printer);

    // Whether another program has taken the USB printer from the printer driver for now (a print spooler,
    // typically): its node is gone while it stays plugged in.
    bool isBorrowed(const LocalPrinter& printer) const;
    // Waits while the printer is borrowed, at most UsbScanner::borrowBound from when it was taken: nothing
    // when a job may go to it now (not borrowed, or given back), else the event log line of why not.
    QCoro::Task<std::optional<QString>> waitWhileBorrowed(std::shared_ptr<LocalPrinter> printer);

    NetworkScannerInterface& networkScanner() const { return *m_networkScanner; }
    UsbScanner& usbScanner() { return m_usbScanner; }
    // Browses during each run; the add printers dialog holds it while it is open.
    AdvertisedPrinterFinder& advertisedPrinters() { return m_advertisedPrinters; }
    PrinterConnector& printerConnector() const { return *m_connector; }
    PrinterAddressProbe& addressProbe() { return m_addressProbe; }
    // Tests: a shorter pause between discovery runs.
    void setDiscoveryIntervalForTesting(std::chrono::milliseconds interval) { m_interval = interval; }

Q_SIGNALS:
    void discoveringChanged();
    void discoveryFinished();
    void configuredUsbPrinterChanged();
    void usbPrintersChanged();

private:
    void _setDiscovering(bool value);

    PrintersController& m_printers;
    std::shared_ptr<NetworkScannerInterface> m_networkScanner;
    UsbScanner m_usbScanner;
    AdvertisedPrinterFinder m_advertisedPrinters;
    std::unique_ptr<PrinterConnector> m_connector;
    PrinterAddressProbe m_addressProbe;
    bool m_discovering = false;
    std::chrono::milliseconds m_interval = discoveryInterval;
};
