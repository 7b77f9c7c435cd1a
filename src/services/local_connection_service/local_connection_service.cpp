/*
 * Runs the discovery cycle and turns printer operations into calls on the connector that holds the
 * links. A discovery run holds the advertised printer finder, awaits the network scan and then the
 * USB scan, releases the finder and sets a timer for the next run. Printing attempts throw or log
 * their failures, while the status calls turn theirs into an empty or false result. Sending,
 * querying and disconnecting pass on the printer's kind alone, so they act on the link opened
 * before them.
 */
#include "local_connection_service.h"

#include "printer_by_address.h"
#include "scanners/network_scanner.h"

#include <core/app_error.h>
#include <core/detached_task.h>
#include <models/local_printer.h>
#include <models/network_device.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>
#include <stack_trace.h>

#include <QTimer>

namespace {

// Called inside a catch block: reports what was caught.
void reportDiscoveryFailure() {
    const QString message = QStringLiteral("Error at LocalConnectionService.discover");
    try {
        // Throws the caught exception again to recover its type, so one function can serve every
        // catch (...) block. With no exception being handled, this statement would end the
        // program.
        throw;
    } catch (const std::exception& e) {
        LogService::error(message, e, StackTrace::current(1));
    } catch (...) {
        LogService::error(message, QStringLiteral("Unknown failure"), StackTrace::current(1));
    }
}

// Builds what the connector needs to open a link. USB and Bluetooth printers are reached by device
// name, network printers by address and port; a missing name or address is passed on as an empty
// string.
PrinterInput inputFor(const LocalPrinter& printer) {
    switch (printer.typePrinter) {
    case PrinterType::usb:
        return UsbPrinterInput{printer.deviceName.value_or(QString())};
    case PrinterType::bluetooth:
        return BluetoothPrinterInput{printer.deviceName.value_or(QString())};
    case PrinterType::network:
        break;
    }
    // Swept printers listen on the printing port; one added by address on its own.
    return NetworkPrinterInput{printer.address().value_or(QString()), PrinterByAddress::linkPort(printer),
                               LocalConnectionService::connectTimeout};
}

} // namespace

// A scanner or connector that is passed in is taken over; a null one is replaced by the real
// implementation.
LocalConnectionService::LocalConnectionService(PrintersController& printers, const Translations& translations,
                                               UsbPrinterDirectory* usbPrinters,
                                               std::shared_ptr<NetworkScannerInterface> scanner,
                                               std::unique_ptr<PrinterConnector> connector,
                                               DnsSdBrowser* dnsSdBrowser, QObject* parent)
    : QObject(parent), m_printers(printers),
      m_networkScanner(scanner ? std::move(scanner) : std::make_shared<NetworkScanner>(translations)),
      m_usbScanner(printers, usbPrinters), m_advertisedPrinters(printers, translations, dnsSdBrowser),
      m_connector(connector ? std::move(connector) : std::make_unique<PrinterConnector>(usbPrinters)),
      m_addressProbe(printers, translations) {
    // The screens read the registry again; the client hears only of the printers it is sent.
    connect(&m_usbScanner, &UsbScanner::printersChanged, this, [this](bool configured) {
        // For a configured printer both signals go out, the narrower one first.
        if (configured)
            Q_EMIT configuredUsbPrinterChanged();
        Q_EMIT usbPrintersChanged();
    });
}

LocalConnectionService::~LocalConnectionService() = default;

void LocalConnectionService::_setDiscovering(bool value) {
    // The flag changes before the signal, so a slot that reads discovering() gets the new value.
    m_discovering = value;
    Q_EMIT discoveringChanged();
}

QCoro::Task<void> LocalConnectionService::discover() {
    // Nothing is awaited between this test and setting the flag below, so a second call on the
    // same thread cannot start a parallel run.
    if (m_discovering)
        co_return;
    LogService::log(QStringLiteral("Starting discovery process"));
    _setDiscovering(true);
    // Advertising printers appear within seconds, long before the sweep reaches them.
    m_advertisedPrinters.hold();

    // Whatever fails, the run ends and the cycle goes on. A scan that fails as a whole (the interfaces
    // cannot be listed) still lets the client have the printer lists as they are.
    const std::shared_ptr<NetworkScannerInterface> scanner = m_networkScanner;
    try {
        co_await scanner->discover(m_printers);
    } catch (...) {
        reportDiscoveryFailure();
    }
    // Has a try block of its own, so the USB scan runs even after a failed network scan.
    // discoveryFinished() depends on this second scan alone: it is skipped only when something in
    // this block throws.
    try {
        co_await m_usbScanner.discover(m_printers);
        Q_EMIT discoveryFinished();
    } catch (...) {
        reportDiscoveryFailure();
    }

    // Balances the hold() above. Both blocks catch everything, so a failed scan still gets here
    // and the flag cannot stay set, which would turn every later discover() call away.
    m_advertisedPrinters.release();
    _setDiscovering(false);
    LogService::log(QStringLiteral("Finished discovery process"));
    // The pause counts from the end of a run: with 30 seconds between runs, one that takes 12
    // seconds is followed by the next 42 seconds after it began. With this object as context, the
    // timer does not fire once the service is destroyed.
    QTimer::singleShot(m_interval, this, [this] { startDetached(discover()); });
}

QCoro::Task<void> LocalConnectionService::connectToPrinter(std::shared_ptr<LocalPrinter> printer) {
    // Named: GCC 12 destroys a temporary argument inside a co_await expression twice.
    PrinterInput input = inputFor(*printer);
    const bool connected = co_await m_connector->connect(std::move(input), printer->typePrinter);
    // Reached only when the connector answers false; an exception from it passes straight to the
    // caller and leaves the printer's online state as it was. The state is cleared only for
    // printers whose presence is judged by connecting.
    if (!connected) {
        if (PrinterByAddress::onlineFromConnecting(*printer))
            m_printers.setConnected(*printer, false);
        throw AppError(QStringLiteral("Connection failed for printer ") + printer->displayName());
    }
    LogService::log(QStringLiteral("Connected to ") + printer->displayName());
    // The registry tells the screens; a printer it does not hold is only marked.
    m_printers.setConnected(*printer, true);
}

QCoro::Task<void> LocalConnectionService::send(std::shared_ptr<LocalPrinter> printer, QByteArray bytes) {
    // The connector gets no printer here, only its kind, so connectToPrinter() must have opened
    // the link for this same printer first.
    const bool sent = co_await m_connector->send(printer->typePrinter, std::move(bytes));
    if (!sent)
        throw AppError(QStringLiteral("Error printing to ") + printer->displayName());
    LogService::log(QStringLiteral("Printed to ") + printer->displayName());
}

QCoro::Task<void> LocalConnectionService::disconnect(std::shared_ptr<LocalPrinter> printer) {
    const QString failureMessage =
        QStringLiteral("Disconnection failed for printer ") + printer->displayName();
    try {
        // Both handlers return after logging, so the success line below is written only when the
        // link was closed without an exception.
        co_await m_connector->disconnect(printer->typePrinter);
    } catch (const std::exception& e) {
        LogService::error(failureMessage, e, StackTrace::current());
        co_return;
    } catch (...) {
        LogService::error(failureMessage, QStringLiteral("Unknown failure"), StackTrace::current());
        co_return;
    }
    LogService::log(QStringLiteral("Disconnected from ") + printer->displayName());
}

QCoro::Task<QByteArray> LocalConnectionService::queryStatus(std::shared_ptr<LocalPrinter> printer,
                                                            QByteArray request, qsizetype answerLength,
                                                            std::chrono::milliseconds wait) {
    // An exception and a silent printer look the same to the caller: both give an empty array.
    try {
        QCoro::Task<QByteArray> query =
            m_connector->query(printer->typePrinter, std::move(request), answerLength, wait);
        co_return co_await std::move(query);
    } catch (...) {
        co_return QByteArray();
    }
}

std::optional<UsbPortStatus> LocalConnectionService::portStatus(std::shared_ptr<LocalPrinter> printer) {
    try {
        return m_connector->portStatus(printer->typePrinter);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<bool> LocalConnectionService::openStatusLink(std::shared_ptr<LocalPrinter> printer) {
    // Bluetooth printers are turned down before any connection attempt, and their online state is
    // left alone.
    if (printer->typePrinter == PrinterType::bluetooth)
        co_return false;
    PrinterInput input = inputFor(*printer);
    bool open = false;
    try {
        QCoro::Task<bool> connecting = m_connector->connect(std::move(input), printer->typePrinter);
        open = co_await std::move(connecting);
    } catch (...) {
    }
    // Unlike connectToPrinter(), this writes the outcome either way. After an exception the
    // variable is still false, so the printer goes offline.
    if (PrinterByAddress::onlineFromConnecting(*printer))
        m_printers.setConnected(*printer, open);
    co_return open;
}

QCoro::Task<PrinterAddressProbe::Result> LocalConnectionService::addPrinterByAddress(QString address,
                                                                                     QString port) {
    QCoro::Task<PrinterAddressProbe::Result> adding = m_addressProbe.add(std::move(address), std::move(port));
    co_return co_await std::move(adding);
}

QCoro::Task<void> LocalConnectionService::closeStatusLink(std::shared_ptr<LocalPrinter> printer) {
    // Swallows failures without a log line, where disconnect() would report them.
    try {
        co_await m_connector->disconnect(printer->typePrinter);
    } catch (...) {
    }
}

bool LocalConnectionService::isBorrowed(const LocalPrinter& printer) const {
    // The test for a device name comes before the dereference, so a USB printer without one counts
    // as not borrowed.
    return printer.typePrinter == PrinterType::usb && printer.deviceName &&
           m_usbScanner.isBorrowed(*printer.deviceName);
}

QCoro::Task<std::optional<QString>>
LocalConnectionService::waitWhileBorrowed(std::shared_ptr<LocalPrinter> printer) {
    if (!isBorrowed(*printer))
        co_return std::nullopt;
    // The name can be dereferenced unchecked because isBorrowed() is true only for a USB printer
    // that has one.
    QCoro::Task<UsbScanner::BorrowEnd> waiting = m_usbScanner.waitUntilGivenBack(*printer->deviceName);
    switch (co_await std::move(waiting)) {
    case UsbScanner::BorrowEnd::notBorrowed:
    case UsbScanner::BorrowEnd::givenBack:
        co_return std::nullopt;
    case UsbScanner::BorrowEnd::keptAway:
        // The cast drops fractions of a second, so a bound of 1500 ms would read as 1 s.
        co_return printer->displayName() +
            QStringLiteral(" was taken by another program and not given back within %1 s")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(UsbScanner::borrowBound).count());
    case UsbScanner::BorrowEnd::unplugged:
        break;
    }
    co_return printer->displayName() + QStringLiteral(" was unplugged while another program had it");
}
