#include "network_printer.h"

#include "network_device.h"
#include "printer_json_reader.h"

#include <QHostAddress>

NetworkPrinter::NetworkPrinter(std::optional<QString> address, std::optional<QString> deviceName,
                               std::optional<QString> macAddress, std::optional<QString> name, int paperSize,
                               std::optional<int> port, PrinterRole role)
    : LocalPrinter(PrinterType::network, std::move(deviceName), std::move(address), std::move(macAddress),
                   port, std::nullopt, std::nullopt, paperSize, role, std::move(name)) {}

std::shared_ptr<NetworkPrinter> NetworkPrinter::fromNetworkDevice(const NetworkDevice& device) {
    return std::make_shared<NetworkPrinter>(device.ip, std::nullopt, device.macAddress);
}

std::shared_ptr<NetworkPrinter> NetworkPrinter::fromJson(const QJsonObject& object) {
    const PrinterJsonReader reader(object);
    const std::optional<QString> deviceName = reader.text(QStringLiteral("deviceName"));
    const std::optional<QString> address = reader.text(QStringLiteral("address"));
    const std::optional<QString> macAddress = reader.text(QStringLiteral("macAddress"));
    const std::optional<int> port = reader.integer(QStringLiteral("port"));
    const int paperSize = reader.paperSizeCode();
    const PrinterRole role = reader.role();
    const QStringList zoneIDs = reader.zoneIDs();
    const std::optional<QString> name = reader.text(QStringLiteral("name"));

    auto printer =
        std::make_shared<NetworkPrinter>(address, deviceName, macAddress, name, paperSize, port, role);
    printer->zoneIDs = zoneIDs;
    // Only a true marks it: anything else is a printer the sweep looks after, as before the marker.
    printer->byAddress = object.value(QStringLiteral("byAddress")).toBool(false);
    return printer;
}

QString NetworkPrinter::deviceID() const {
    if (const QString mac = *macAddress(); !mac.isEmpty())
        return mac;
    if (const QString ip = *address(); !ip.isEmpty())
        return ip;
    return deviceName.value_or(QStringLiteral("NET-UNKNOWN"));
}

QString NetworkPrinter::displayName() const {
    if (name)
        return *name;
    if (deviceName)
        return *deviceName;
    // Added by address without a MAC address: the address is all there is to name it by.
    if (byAddress && macAddress()->isEmpty())
        return *address();
    return *macAddress();
}

void NetworkPrinter::updateDataFromLocalLink(const LocalPrinter& other) {
    const std::optional<QString> otherAddress = other.address();
    if (!otherAddress || otherAddress->isEmpty())
        return;
    if (other.byAddress) {
        // The user's own address and port (or the stored ones) win over what a sweep had found.
        m_address = otherAddress;
        m_port = other.port();
        byAddress = true;
    } else if (!byAddress || QHostAddress(*address()).protocol() == QAbstractSocket::IPv4Protocol) {
        // A printer added by host name keeps the name: it is resolved again at each connection.
        m_address = otherAddress;
    }
    isConnected = other.isConnected;
}
