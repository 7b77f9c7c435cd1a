#pragma once

#include <QString>

// A receipt printer on USB as the system sees it now.
struct UsbPrinterDevice {
    // Finds the same physical printer again after a replug into another port and after a restart: built
    // from the serial number when the printer has one, else from the USB port path. No two printers plugged
    // in at once share it: of two with the same serial number, the later one is named by its port.
    QString deviceName;
    // The device node it is reached through now, e.g. /dev/usb/lp0; changes on replug.
    QString devicePath;
    // Decimal text, e.g. "1208" and "514".
    QString vendorId;
    QString productId;
    // Empty when the printer does not tell.
    QString serial;
    QString manufacturer;
    QString model;

    bool operator==(const UsbPrinterDevice&) const = default;
};
