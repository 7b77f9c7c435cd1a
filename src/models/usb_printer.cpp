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
    // Read only when it is a further printer's own: any other value (older files hold "<vendor>-<product>",
    // a client may send anything) is derived afresh, as it always was.
    const QJsonValue storedID = object.value(QStringLiteral("deviceID"));
    if (storedID.isString())
        printer->setDistinctDeviceID(storedID.toString());
    return printer;
}

QString UsbPrinter::distinctDeviceID(const QString& vendorId, const QString& productId, int n) {
    return vendorId + QLatin1Char('-') + productId + QLatin1Char('-') + QString::number(n);
}

bool UsbPrinter::setDistinctDeviceID(const QString& id) {
    const QString vendor = *vendorId();
    const QString product = *productId();
    if (vendor == QLatin1String("0") || product == QLatin1String("0"))
        return false;
    const QString model = vendor + QLatin1Char('-') + product + QLatin1Char('-');
    if (!id.startsWith(model))
        return false;
    const QStringView number = QStringView(id).mid(model.size());
    bool ok = false;
    const int n = number.toInt(&ok, 10);
    // Exactly as distinctDeviceID() writes it: no sign, no leading zero.
    if (!ok || n < 2 || distinctDeviceID(vendor, product, n) != id)
        return false;
    m_distinctDeviceID = id;
    return true;
}

QString UsbPrinter::deviceID() const {
    if (m_distinctDeviceID)
        return *m_distinctDeviceID;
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
