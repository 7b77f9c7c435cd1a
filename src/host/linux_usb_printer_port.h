#pragma once

#include <platform/usb_printer_port.h>

// The kernel's USB printer driver (usblp, /dev/usb/lpN): opened without blocking, for reading and writing
// where the user may, else for writing only.
class LinuxUsbPrinterPort : public UsbPrinterPort {
public:
    Opened open(const QString& devicePath) override;

    // What an errno value of open() stands for.
    static OpenFailure openFailure(int systemError);
};
