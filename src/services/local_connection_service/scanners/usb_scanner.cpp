#include "usb_scanner.h"

#include <core/detached_task.h>
#include <models/usb_printer.h>
#include <platform/usb_printer_directory.h>
#include <services/local_connection_service/usb_printer_identity.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>

#include <QCoroSignal>
#include <QCoroTimer>

namespace {

std::shared_ptr<UsbPrinter> printerFor(const UsbPrinterDevice& device) {
    auto printer = std::make_shared<UsbPrinter>(
        device.deviceName, UsbPrinterIdentity::printerName({device.manufacturer, device.model}),
        device.productId, PrinterRole::na, device.vendorId);
    printer->isConnected = true;
    return printer;
}

// The registry's printer for a device: the one under its identifiers, else the one under its name.
std::shared_ptr<LocalPrinter> knownPrinter(const PrintersController& printers,
                                           const UsbPrinterDevice& device) {
    std::shared_ptr<LocalPrinter> printer =
        printers.getPrinter(device.vendorId + QLatin1Char('-') + device.productId);
    if (!printer || printer->typePrinter != PrinterType::usb)
        printer = printers.getPrinter(device.deviceName);
    if (!printer || printer->typePrinter != PrinterType::usb || printer->isMock)
        return nullptr;
    return printer;
}

qint64 seconds(std::chrono::milliseconds length) {
    return std::chrono::duration_cast<std::chrono::seconds>(length).count();
}

} // namespace

UsbScanner::UsbScanner(PrintersController& printers, UsbPrinterDirectory* directory, QObject* parent)
    : QObject(parent), m_directory(directory), m_printers(printers),
      m_sleep([](std::chrono::milliseconds length) { return QCoro::sleepFor(length); }) {
    if (!m_directory)
        return;
    connect(m_directory, &UsbPrinterDirectory::plugged, this, &UsbScanner::_onPlugged);
    connect(m_directory, &UsbPrinterDirectory::unplugged, this, &UsbScanner::_onUnplugged);
    connect(m_directory, &UsbPrinterDirectory::borrowed, this, &UsbScanner::_onBorrowed);
}

QCoro::Task<void> UsbScanner::discover(PrintersController& printers) {
    if (!m_directory)
        co_return;
    QStringList missing = printers.getDevicesIDsByType(PrinterType::usb);
    for (const UsbPrinterDevice& device : m_directory->present()) {
        const std::shared_ptr<UsbPrinter> printer = printerFor(device);
        printers.addPrinter(printer);
        missing.removeOne(printer->deviceID());
    }
    // Not there now, yet not gone: its jobs wait for it.
    for (const Borrow& borrow : std::as_const(m_borrowed)) {
        if (const std::shared_ptr<LocalPrinter> printer = knownPrinter(printers, borrow.device))
            missing.removeOne(printer->deviceID());
    }
    printers.disconnectByID(missing);
}

QCoro::Task<UsbScanner::BorrowEnd> UsbScanner::waitUntilGivenBack(QString deviceName) {
    if (!isBorrowed(deviceName))
        co_return BorrowEnd::notBorrowed;
    while (true) {
        const auto [name, end] = co_await qCoro(this, &UsbScanner::borrowEnded);
        if (name == deviceName)
            co_return end;
    }
}

QString UsbScanner::_nameOf(const UsbPrinterDevice& device) const {
    if (const std::shared_ptr<LocalPrinter> printer = knownPrinter(m_printers, device))
        return printer->displayName();
    return UsbPrinterIdentity::printerName({device.manufacturer, device.model}).value_or(device.deviceName);
}

void UsbScanner::_onPlugged(const UsbPrinterDevice& device) {
    m_printers.addPrinter(printerFor(device));
    if (m_borrowed.remove(device.deviceName) > 0) {
        // Nothing changed for the client: it was never told the printer had gone.
        LogService::log(
            QStringLiteral("USB printer %1 was given back (%2)").arg(_nameOf(device), device.devicePath));
        Q_EMIT borrowEnded(device.deviceName, BorrowEnd::givenBack);
        return;
    }
    const std::shared_ptr<LocalPrinter> printer = knownPrinter(m_printers, device);
    if (!printer)
        return;
    LogService::log(
        QStringLiteral("USB printer %1 plugged in (%2)").arg(printer->displayName(), device.devicePath));
    Q_EMIT printersChanged(printer->role != PrinterRole::na);
}

void UsbScanner::_onUnplugged(const UsbPrinterDevice& device) {
    const bool wasBorrowed = m_borrowed.remove(device.deviceName) > 0;
    _markUnplugged(device, QStringLiteral("USB printer %1 unplugged"));
    if (wasBorrowed)
        Q_EMIT borrowEnded(device.deviceName, BorrowEnd::unplugged);
}

bool UsbScanner::_markUnplugged(const UsbPrinterDevice& device, const QString& line) {
    const std::shared_ptr<LocalPrinter> printer = knownPrinter(m_printers, device);
    // Another printer of the same model plugged in meanwhile has taken the registry's entry over.
    if (!printer || (printer->deviceName && *printer->deviceName != device.deviceName))
        return false;
    m_printers.setConnected(*printer, false);
    LogService::log(line.arg(printer->displayName()));
    Q_EMIT printersChanged(printer->role != PrinterRole::na);
    return true;
}

void UsbScanner::_onBorrowed(const UsbPrinterDevice& device) {
    if (isBorrowed(device.deviceName))
        return;
    const quint64 number = ++m_borrows;
    m_borrowed.insert(device.deviceName, Borrow{device, number});
    LogService::log(QStringLiteral("USB printer %1 at %2 was taken by another program, most likely a print "
                                   "spooler queue for the same printer: its jobs wait until it is given "
                                   "back, at most %3 s")
                        .arg(_nameOf(device), device.devicePath)
                        .arg(seconds(borrowBound)));
    startDetached(_expire(device.deviceName, number));
}

QCoro::Task<void> UsbScanner::_expire(QString deviceName, quint64 number) {
    const QPointer<UsbScanner> self(this);
    const Sleep sleep = m_sleep;
    QCoro::Task<void> waiting = sleep(borrowBound);
    co_await std::move(waiting);
    if (!self)
        co_return;
    const auto borrow = m_borrowed.constFind(deviceName);
    if (borrow == m_borrowed.constEnd() || borrow->number != number)
        co_return;
    const UsbPrinterDevice device = borrow->device;
    m_borrowed.erase(borrow);
    const QString keptAway = QStringLiteral("USB printer %1 was not given back within ") +
                             QString::number(seconds(borrowBound)) + QStringLiteral(" s");
    if (!_markUnplugged(device, keptAway + QStringLiteral(": it counts as unplugged")))
        LogService::log(keptAway.arg(_nameOf(device)));
    Q_EMIT borrowEnded(deviceName, BorrowEnd::keptAway);
}
