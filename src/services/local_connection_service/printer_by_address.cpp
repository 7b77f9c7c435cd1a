/*
 * Makes a NetworkPrinter from an address and port, and settles what follows from its being reached
 * that way: the port its links use, what its online flag follows, and whether its address is on a
 * local subnet. The byAddress flag that identify sets is what linkPort and onlineFromConnecting
 * test later. Nothing is kept between calls.
 */
#include "printer_by_address.h"

#include <QNetworkInterface>

std::shared_ptr<NetworkPrinter> PrinterByAddress::identify(const QString& address, quint16 port,
                                                           const QString& macAddress) {
    const NetworkDevice device{address, macAddress};
    // Without a MAC address the identity falls back to the address as given.
    auto printer = std::make_shared<NetworkPrinter>(
        address, std::nullopt,
        device.hasValidMacAddress() ? std::optional<QString>(macAddress) : std::nullopt, std::nullopt, 2,
        int(port));
    printer->byAddress = true;
    printer->isConnected = true;
    return printer;
}

bool PrinterByAddress::onlineFromConnecting(const LocalPrinter& printer) {
    return printer.typePrinter == PrinterType::network && printer.byAddress && !printer.isMock;
}

quint16 PrinterByAddress::linkPort(const LocalPrinter& printer) {
    const std::optional<int> port = printer.port();
    // The empty check comes before the dereferences, and the range check keeps the cast below
    // lossless: 65537 would otherwise become port 1.
    if (!printer.byAddress || !port || *port < 1 || *port > 65535)
        return printingPort;
    return quint16(*port);
}

bool PrinterByAddress::onLocalSubnet(const QHostAddress& address,
                                     const QList<QNetworkAddressEntry>& interfaces) {
    for (const QNetworkAddressEntry& entry : interfaces) {
        if (entry.ip().isLoopback() || entry.ip().protocol() != address.protocol())
            continue;
        if (address.isInSubnet(entry.ip(), entry.prefixLength()))
            return true;
    }
    return false;
}

QList<QNetworkAddressEntry> PrinterByAddress::systemInterfaceEntries() {
    QList<QNetworkAddressEntry> entries;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            // With this list, onLocalSubnet is false for an IPv6 address.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                entries.append(entry);
        }
    }
    return entries;
}
