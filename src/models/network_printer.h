#pragma once

#include "local_printer.h"
#include "network_device.h"

// A printer reached over TCP on the local network.
class NetworkPrinter : public LocalPrinter {
public:
    NetworkPrinter(std::optional<QString> address, std::optional<QString> deviceName,
                   std::optional<QString> macAddress, std::optional<QString> name = std::nullopt,
                   int paperSize = 2, std::optional<int> port = std::nullopt,
                   PrinterRole role = PrinterRole::na);

    // A host that the network scanner found: its IP address and MAC address, no device name.
    static std::shared_ptr<NetworkPrinter> fromNetworkDevice(const NetworkDevice& device);
    // Throws AppError when a value has the wrong type.
    static std::shared_ptr<NetworkPrinter> fromJson(const QJsonObject& object);

    std::optional<QString> address() const override { return m_address.value_or(QString()); }
    std::optional<QString> macAddress() const override { return m_macAddress.value_or(QString()); }
    std::optional<int> port() const override { return m_port.value_or(printingPort); }

    QString deviceID() const override;
    QString displayName() const override;
    // Takes over the address and the online flag, but only from a copy that has an address. A copy added by
    // address also brings its port and marker; a printer added by host name keeps the name.
    void updateDataFromLocalLink(const LocalPrinter& other) override;
};
