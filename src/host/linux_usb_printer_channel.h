#pragma once

#include <platform/usb_printer_port.h>

#include <memory>

class QSocketNotifier;

// An open node of the kernel's USB printer driver. The driver takes a non-blocking write as one transfer of
// up to 8 KiB and returns as soon as it is submitted; the node is writable again once it has ended (a
// transfer killed by a disconnect ends too, so a printer that is gone is writable and hung up at once). A
// transfer that failed shows as EIO on a later write; ENODEV once the printer is gone. A read may give
// 0 bytes (an empty packet from the printer) without being the end.
class LinuxUsbPrinterChannel : public UsbPrinterChannel {
    Q_OBJECT
public:
    // Takes `fd`, open and non-blocking; `readable` when it was opened for reading too.
    LinuxUsbPrinterChannel(int fd, bool readable);
    ~LinuxUsbPrinterChannel() override;

    bool canRead() const override { return m_readable; }
    WriteResult write(QByteArrayView bytes) override;
    ReadResult read() override;
    Readiness readiness() override;
    void watch(bool writable, bool readable) override;
    std::optional<UsbPortStatus> portStatus() override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }

    // The status byte of LPGETSTATUS as the printer reports it.
    static UsbPortStatus decode(int lpStatus);
    // What an errno value of write() stands for, given whether the node has hung up.
    static WriteStatus writeFailure(int systemError, bool hungUp);

private:
    void _notified();

    int m_fd = -1;
    bool m_readable = false;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_hangUpNotifier;
};
