/*
 * Opens a printer node for reading and writing, and for writing only when that is refused. On
 * success the channel takes the descriptor together with whether it can read; on failure the
 * result holds no channel, but a coarse reason and the system's text for it.
 */
#include "linux_usb_printer_port.h"

#include "linux_usb_printer_channel.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

UsbPrinterPort::Opened LinuxUsbPrinterPort::open(const QString& devicePath) {
    const QByteArray path = QFile::encodeName(devicePath);
    constexpr int common = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.constData(), O_RDWR | common);
    if (fd >= 0)
        return Opened{std::make_unique<LinuxUsbPrinterChannel>(fd, true), OpenFailure::none, QString()};
    // A node the user may only write to still prints; its status then comes from the port alone.
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
        // The second open overwrites errno. When both are refused for lack of rights the first
        // error is the one reported, while another error of the second, such as EBUSY, is reported
        // as it is.
        const int readWriteError = errno;
        fd = ::open(path.constData(), O_WRONLY | common);
        if (fd >= 0)
            return Opened{std::make_unique<LinuxUsbPrinterChannel>(fd, false), OpenFailure::none, QString()};
        if (errno == EACCES || errno == EPERM)
            errno = readWriteError;
    }
    // Copied at once, so that the reason and the text describe the same error whatever the calls
    // below do to errno.
    const int error = errno;
    return Opened{nullptr, openFailure(error), QString::fromLocal8Bit(std::strerror(error))};
}

UsbPrinterPort::OpenFailure LinuxUsbPrinterPort::openFailure(int systemError) {
    switch (systemError) {
    case EACCES:
    case EPERM:
        return OpenFailure::noPermission;
    case EBUSY:
        return OpenFailure::busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenFailure::notPresent;
    default:
        return OpenFailure::other;
    }
}
