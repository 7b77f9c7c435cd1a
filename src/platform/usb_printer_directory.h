#pragma once

#include "usb_printer_access.h"
#include "usb_printer_device.h"

#include <QList>
#include <QObject>

#include <optional>

// The USB receipt printers plugged in now, and word when one is plugged in or pulled out, or taken for a
// while by another program. The platform's adapter fills it; everything above works with this interface
// only.
class UsbPrinterDirectory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The printers present now.
    virtual QList<UsbPrinterDevice> present() = 0;
    // The printer known by `deviceName` as it is plugged in now, or nothing when it is not.
    virtual std::optional<UsbPrinterDevice> find(const QString& deviceName) = 0;
    // What the system tells of this session's access to printers' nodes; nothing known by default.
    virtual UsbPrinterAccess access() { return {}; }

Q_SIGNALS:
    void plugged(const UsbPrinterDevice& device);
    void unplugged(const UsbPrinterDevice& device);
    // The printer's device node went away while the printer stayed plugged in: another program has taken
    // it from the printer driver (a print spooler's USB backend does so to print, and even to list
    // printers). Until plugged() tells that the node is back, perhaps under another path, or unplugged()
    // that the printer was pulled out meanwhile, find() does not find it. `device` is as it was last seen.
    void borrowed(const UsbPrinterDevice& device);
};
