#pragma once

#include <models/network_printer.h>

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QString>

#include <memory>

// The rules for a network printer reached by its address rather than found by the sweep: one the user
// typed in the add printers dialog, or one advertised from outside the local subnets. Its identity is the
// MAC address when the address-resolution table knows it (same subnet), else the address as given (a host
// name stays a name and is resolved again at each connection); it is reached at its own port; and its
// online state comes from connecting to it, so a sweep that cannot see it never marks it offline.
class PrinterByAddress {
public:
    PrinterByAddress() = delete;

    // The printer found at `address` (an IPv4 address or host name as given) and `port`, online, named by
    // `macAddress` when that is a usable MAC address ("" or "incomplete" are not).
    static std::shared_ptr<NetworkPrinter> identify(const QString& address, quint16 port,
                                                    const QString& macAddress);

    // Its online flag follows its own connections, not the sweep.
    static bool onlineFromConnecting(const LocalPrinter& printer);
    // The port its links use: its stored one when valid; the printing port for every swept printer.
    static quint16 linkPort(const LocalPrinter& printer);

    // Whether `address` lies in the subnet of one of `interfaces` (loopback left out): only there can the
    // address-resolution table know its MAC address.
    static bool onLocalSubnet(const QHostAddress& address, const QList<QNetworkAddressEntry>& interfaces);
    // The system's IPv4 interface entries (QNetworkInterface).
    static QList<QNetworkAddressEntry> systemInterfaceEntries();
};
