#include "linux_usb_printer_port.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>

UsbPrinterPort::Opened LinuxUsbPrinterPort::open(const QString& devicePath) {
    const QByteArray path = QFile::encodeName(devicePath);
    constexpr int common = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.constData(), O_RDWR | common);
    if (fd >= 0)
        return Opened{fd, 0, true};
    // A node the user may only write to still prints; its status then comes from the port alone.
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
        const int readWriteError = errno;
        fd = ::open(path.constData(), O_WRONLY | common);
        if (fd >= 0)
            return Opened{fd, 0, false};
        if (errno == EACCES || errno == EPERM)
            errno = readWriteError;
    }
    return Opened{-1, errno, false};
}

std::optional<UsbPortStatus> LinuxUsbPrinterPort::portStatus(int fd) {
    int status = 0;
    // Fails (ENOTTY, EINVAL) where no printer driver is behind the node.
    if (::ioctl(fd, LPGETSTATUS, &status) != 0)
        return std::nullopt;
    return decode(status);
}

UsbPortStatus LinuxUsbPrinterPort::decode(int lpStatus) {
    // LP_PERRORP is active low: the line is clear while the printer reports an error.
    return UsbPortStatus{
        .paperOut = (lpStatus & LP_POUTPA) != 0,
        .selected = (lpStatus & LP_PSELECD) != 0,
        .error = (lpStatus & LP_PERRORP) == 0,
    };
}
