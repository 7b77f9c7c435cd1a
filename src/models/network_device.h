#pragma once

#include <QString>

// A host that answered on the printing port, with the MAC address that the address-resolution table gave.
struct NetworkDevice {
    QString ip;
    QString macAddress; // may be empty or "incomplete"

    bool hasValidMacAddress() const {
        return !macAddress.isEmpty() && macAddress != QLatin1String("incomplete");
    }
};
