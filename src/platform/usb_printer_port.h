#pragma once

#include <QString>

#include <optional>

// What a USB printer's port tells without asking the printer: the lines of the old parallel interface,
// which the printer keeps up to date on its own.
struct UsbPortStatus {
    bool paperOut = false;
    bool selected = true;
    bool error = false;

    bool operator==(const UsbPortStatus&) const = default;
};

// The platform's access to the device node of a USB printer, which the hub otherwise reads and writes as a
// plain non-blocking descriptor. Another platform brings its own adapter; tests put one in place to make
// opening fail as it would for a user without permission.
class UsbPrinterPort {
public:
    struct Opened {
        // The open, non-blocking descriptor, or -1 with `error` (an errno value) set.
        int fd = -1;
        int error = 0;
        // The printer's answers can be read from the descriptor.
        bool readable = false;
    };

    virtual ~UsbPrinterPort() = default;
    virtual Opened open(const QString& devicePath) = 0;
    // None when the node has no port status (no printer driver behind it, or the driver does not say).
    virtual std::optional<UsbPortStatus> portStatus(int fd) = 0;
};
