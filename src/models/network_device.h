#pragma once

#include <QString>

// The TCP port that receipt printers listen on, for printing and for being found.
inline constexpr quint16 printingPort = 9100;

// A host that answered on the printing port, with the MAC address that the address-resolution table gave.
struct NetworkDevice {
    QString ip;
    QString macAddress; // may be empty or "incomplete"

    bool hasValidMacAddress() const {
        return !macAddress.isEmpty() && macAddress != QLatin1String("incomplete");
    }
};
