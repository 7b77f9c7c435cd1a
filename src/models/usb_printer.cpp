#include "usb_printer.h"

#include "printer_json_reader.h"

UsbPrinter::UsbPrinter(std::optional<QString> deviceName, std::optional<QString> name,
                       std::optional<QString> productId, PrinterRole role, std::optional<QString> vendorId,
                       int paperSize)
    : LocalPrinter(PrinterType::usb, std::move(deviceName), std::nullopt, std::nullopt, std::nullopt,
                   std::move(vendorId), std::move(productId), paperSize, role, std::move(name)) {}

std::shared_ptr<UsbPrinter> UsbPrinter::fromJson(const QJsonObject& object) {
    const PrinterJsonReader reader(object);
    const std::optional<QString> deviceName = reader.text(QStringLiteral("deviceName"));
    const std::optional<QString> vendorId = reader.text(QStringLiteral("vendorId"));
    const std::optional<QString> productId = reader.text(QStringLiteral("productId"));
    const int paperSize = reader.paperSizeCode();
    const PrinterRole role = reader.role();
    const QStringList zoneIDs = reader.zoneIDs();
    const std::optional<QString> name = reader.text(QStringLiteral("name"));

    auto printer = std::make_shared<UsbPrinter>(deviceName, name, productId, role, vendorId, paperSize);
    printer->zoneIDs = zoneIDs;
    return printer;
}

QString UsbPrinter::deviceID() const {
    const QString vendor = *vendorId();
    const QString product = *productId();
    if (vendor != QLatin1String("0") && product != QLatin1String("0"))
        return vendor + QLatin1Char('-') + product;
    return deviceName.value_or(QStringLiteral("0-0"));
}

QString UsbPrinter::displayName() const {
    if (name)
        return *name;
    if (deviceName)
        return *deviceName;
    return *vendorId();
}

void UsbPrinter::updateDataFromLocalLink(const LocalPrinter& other) {
    if (const std::optional<QString> vendor = other.vendorId())
        m_vendorId = vendor;
    if (const std::optional<QString> product = other.productId())
        m_productId = product;
    // A printer plugged in now brings the name it is reached under (a printer without a serial number is
    // named after its USB port); a stored copy keeps the one found.
    if (other.isConnected && other.deviceName)
        deviceName = other.deviceName;
    isConnected = other.isConnected;
}
