#pragma once

#include <platform/usb_printer_port.h>

// The kernel's USB printer driver (/dev/usb/lpN): opened for reading and writing where the user may, else
// for writing only; the port status comes from LPGETSTATUS.
class LinuxUsbPrinterPort : public UsbPrinterPort {
public:
    Opened open(const QString& devicePath) override;
    std::optional<UsbPortStatus> portStatus(int fd) override;

    // The status byte of LPGETSTATUS as the printer reports it.
    static UsbPortStatus decode(int lpStatus);
};
