#include "usb_scanner.h"

#include <models/usb_printer.h>
#include <platform/usb_printer_directory.h>
#include <services/local_connection_service/usb_printer_identity.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>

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

} // namespace

UsbScanner::UsbScanner(PrintersController& printers, UsbPrinterDirectory* directory, QObject* parent)
    : QObject(parent), m_directory(directory), m_printers(printers) {
    if (!m_directory)
        return;
    connect(m_directory, &UsbPrinterDirectory::plugged, this, &UsbScanner::_onPlugged);
    connect(m_directory, &UsbPrinterDirectory::unplugged, this, &UsbScanner::_onUnplugged);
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
    printers.disconnectByID(missing);
}

void UsbScanner::_onPlugged(const UsbPrinterDevice& device) {
    m_printers.addPrinter(printerFor(device));
    const std::shared_ptr<LocalPrinter> printer = knownPrinter(m_printers, device);
    if (!printer)
        return;
    LogService::log(
        QStringLiteral("USB printer %1 plugged in (%2)").arg(printer->displayName(), device.devicePath));
    Q_EMIT printersChanged(printer->role != PrinterRole::na);
}

void UsbScanner::_onUnplugged(const UsbPrinterDevice& device) {
    const std::shared_ptr<LocalPrinter> printer = knownPrinter(m_printers, device);
    // Another printer of the same model plugged in meanwhile has taken the registry's entry over.
    if (!printer || (printer->deviceName && *printer->deviceName != device.deviceName))
        return;
    m_printers.setConnected(*printer, false);
    LogService::log(QStringLiteral("USB printer %1 unplugged").arg(printer->displayName()));
    Q_EMIT printersChanged(printer->role != PrinterRole::na);
}
