#include "linux_usb_printer_channel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString systemText(int systemError) {
    return QString::fromLocal8Bit(std::strerror(systemError));
}

} // namespace

LinuxUsbPrinterChannel::LinuxUsbPrinterChannel(int fd, bool readable) : m_fd(fd), m_readable(readable) {}

LinuxUsbPrinterChannel::~LinuxUsbPrinterChannel() {
    close();
}

UsbPrinterChannel::WriteResult LinuxUsbPrinterChannel::write(QByteArrayView bytes) {
    if (m_fd < 0)
        return WriteResult{WriteStatus::failed, 0, systemText(EBADF)};
    while (true) {
        const ssize_t count = ::write(m_fd, bytes.data(), size_t(bytes.size()));
        if (count > 0)
            return WriteResult{WriteStatus::accepted, qint64(count), QString()};
        if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            return WriteResult{WriteStatus::wouldBlock, 0, QString()};
        if (errno == EINTR)
            continue;
        const int error = errno;
        return WriteResult{writeFailure(error, readiness().hungUp), 0, systemText(error)};
    }
}

UsbPrinterChannel::ReadResult LinuxUsbPrinterChannel::read() {
    if (m_fd < 0 || !m_readable)
        return ReadResult{ReadStatus::failed, {}};
    char buffer[256];
    while (true) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count >= 0)
            return ReadResult{ReadStatus::ok, QByteArray(buffer, qsizetype(count))};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadResult{ReadStatus::wouldBlock, {}};
        const int error = errno;
        if (readiness().hungUp || error == ENODEV || error == ENXIO || error == ESHUTDOWN)
            return ReadResult{ReadStatus::gone, {}};
        // The driver reports a failed read with EIO and has started the next one: nothing this time.
        if (error == EIO)
            return ReadResult{ReadStatus::ok, {}};
        return ReadResult{ReadStatus::failed, {}};
    }
}

UsbPrinterChannel::Readiness LinuxUsbPrinterChannel::readiness() {
    if (m_fd < 0)
        return Readiness{.writable = false, .readable = false, .hungUp = true};
    pollfd probe{m_fd, short(POLLOUT | (m_readable ? POLLIN : 0)), 0};
    if (::poll(&probe, 1, 0) != 1)
        return Readiness{};
    return Readiness{
        .writable = (probe.revents & POLLOUT) != 0,
        .readable = (probe.revents & POLLIN) != 0,
        .hungUp = (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0,
    };
}

void LinuxUsbPrinterChannel::watch(bool writable, bool readable) {
    if (m_fd < 0)
        return;
    if (!m_writeNotifier) {
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        // Qt tells a hang-up to the read and exception notifiers, not to the write notifier: the
        // exception notifier stands for it while only writes are watched.
        m_hangUpNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Exception);
        for (QSocketNotifier* notifier :
             {m_writeNotifier.get(), m_readNotifier.get(), m_hangUpNotifier.get()})
            connect(notifier, &QSocketNotifier::activated, this, &LinuxUsbPrinterChannel::_notified);
    }
    m_writeNotifier->setEnabled(writable);
    m_readNotifier->setEnabled(readable);
    m_hangUpNotifier->setEnabled(writable || readable);
}

void LinuxUsbPrinterChannel::_notified() {
    watch(false, false);
    Q_EMIT readinessChanged();
}

std::optional<UsbPortStatus> LinuxUsbPrinterChannel::portStatus() {
    if (m_fd < 0)
        return std::nullopt;
    int status = 0;
    // Fails (ENOTTY, EINVAL) where no printer driver is behind the node, ENODEV once the printer is gone.
    if (::ioctl(m_fd, LPGETSTATUS, &status) != 0)
        return std::nullopt;
    return decode(status);
}

void LinuxUsbPrinterChannel::close() {
    const bool watched = m_hangUpNotifier && m_hangUpNotifier->isEnabled();
    m_writeNotifier.reset();
    m_readNotifier.reset();
    m_hangUpNotifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // A wait on the channel ends now rather than at its time-out.
    if (watched)
        Q_EMIT readinessChanged();
}

UsbPortStatus LinuxUsbPrinterChannel::decode(int lpStatus) {
    // LP_PERRORP is active low: the line is clear while the printer reports an error.
    return UsbPortStatus{
        .paperOut = (lpStatus & LP_POUTPA) != 0,
        .selected = (lpStatus & LP_PSELECD) != 0,
        .error = (lpStatus & LP_PERRORP) == 0,
    };
}

UsbPrinterChannel::WriteStatus LinuxUsbPrinterChannel::writeFailure(int systemError, bool hungUp) {
    switch (systemError) {
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
        return WriteStatus::gone;
    case EIO:
    case EPIPE:
    case EPROTO:
        // A pseudo-terminal whose other end has gone says EIO too: hung up is what tells them apart.
        return hungUp ? WriteStatus::gone : WriteStatus::transferFailed;
    default:
        return hungUp ? WriteStatus::gone : WriteStatus::failed;
    }
}
