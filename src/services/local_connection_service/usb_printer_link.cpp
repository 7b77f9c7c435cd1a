#include "usb_printer_link.h"

#include "usb_printer_error.h"

#include <platform/usb_printer_directory.h>

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// Waits until the descriptor is ready for `type` or the time is up; true when it is ready.
QCoro::Task<bool> waitFor(int fd, QSocketNotifier::Type type, std::chrono::milliseconds timeout) {
    QSocketNotifier notifier(fd, type);
    QTimer wake;
    wake.setSingleShot(true);
    bool ready = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &wake, [&] {
        ready = true;
        notifier.setEnabled(false);
        wake.start(0);
    });
    wake.start(timeout);
    co_await wake;
    notifier.setEnabled(false);
    co_return ready;
}

// How often a node that woke without taking bytes is tried again.
constexpr std::chrono::milliseconds retryInterval{50};

// What poll() says of the node now: POLLOUT, POLLHUP, …; 0 when nothing.
short pollNow(int fd) {
    pollfd probe{fd, POLLOUT, 0};
    return fd >= 0 && ::poll(&probe, 1, 0) == 1 ? probe.revents : short(0);
}

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

} // namespace

std::shared_ptr<UsbPrinterLink> UsbPrinterLink::open(UsbPrinterDirectory& directory, UsbPrinterPort& port,
                                                     const QString& deviceName) {
    UsbPrinterError::Details failure;
    failure.deviceName = deviceName;
    // Resolved at every attempt: the node changes when the printer is plugged in again.
    const std::optional<UsbPrinterDevice> device = directory.find(deviceName);
    if (!device || device->devicePath.isEmpty()) {
        failure.kind = UsbPrinterError::Kind::notPresent;
        throw UsbPrinterError(failure);
    }
    const UsbPrinterPort::Opened opened = port.open(device->devicePath);
    if (opened.fd < 0) {
        failure.kind = UsbPrinterError::openFailure(opened.error);
        failure.devicePath = device->devicePath;
        failure.systemError = opened.error;
        throw UsbPrinterError(failure);
    }
    return std::make_shared<UsbPrinterLink>(port, deviceName, device->devicePath, opened);
}

UsbPrinterLink::UsbPrinterLink(UsbPrinterPort& port, QString deviceName, QString devicePath,
                               UsbPrinterPort::Opened opened)
    : m_port(port), m_deviceName(std::move(deviceName)), m_devicePath(std::move(devicePath)), m_fd(opened.fd),
      m_readable(opened.readable) {}

UsbPrinterLink::~UsbPrinterLink() {
    close();
}

void UsbPrinterLink::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QCoro::Task<void> UsbPrinterLink::write(QByteArray data, std::chrono::milliseconds stallBound) {
    qint64 written = 0;
    auto failure = [&](UsbPrinterError::Kind kind, int systemError) {
        UsbPrinterError::Details details;
        details.kind = kind;
        details.deviceName = m_deviceName;
        details.devicePath = m_devicePath;
        details.systemError = systemError;
        details.bytesWritten = written;
        details.bytesTotal = data.size();
        details.stallBound = stallBound;
        return UsbPrinterError(details);
    };
    // The bound runs from the last byte taken, not from the start: a long job on a slow printer is fine.
    QDeadlineTimer progress(stallBound);
    // The printer driver calls a node writable while its printer is out of paper, yet takes nothing: after
    // a wake-up that brought no progress, the node is tried again now and then instead.
    bool trustWakeUps = true;
    while (written < data.size()) {
        if (m_fd < 0)
            throw failure(UsbPrinterError::Kind::failed, EBADF);
        const ssize_t count = ::write(m_fd, data.constData() + written, size_t(data.size() - written));
        if (count > 0) {
            written += count;
            progress.setRemainingTime(stallBound);
            trustWakeUps = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw failure(UsbPrinterError::writeFailure(errno), errno);
        if (progress.hasExpired())
            throw failure(UsbPrinterError::Kind::stalled, 0);
        if (trustWakeUps) {
            co_await waitFor(m_fd, QSocketNotifier::Write, remaining(progress));
            trustWakeUps = false;
        } else {
            co_await QCoro::sleepFor(std::min(remaining(progress), retryInterval));
        }
    }
    // The driver hands the last bytes to the printer after write() has returned, and closing the node
    // would cancel them: the node is writable again once they have gone.
    while (true) {
        const short state = pollNow(m_fd);
        if ((state & POLLOUT) != 0)
            break;
        if (m_fd < 0 || (state & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            throw failure(UsbPrinterError::Kind::gone, EIO);
        if (progress.hasExpired())
            throw failure(UsbPrinterError::Kind::stalled, 0);
        co_await waitFor(m_fd, QSocketNotifier::Write, std::min(remaining(progress), retryInterval));
    }
}

bool UsbPrinterLink::_readAvailable(QByteArray& bytes) {
    char buffer[256];
    while (m_fd >= 0) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, qsizetype(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Nothing more now; or the end, or a printer whose answers cannot be read: nothing will come.
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return false;
}

QCoro::Task<QByteArray> UsbPrinterLink::query(QByteArray request, qsizetype answerLength,
                                              std::chrono::milliseconds wait) {
    if (m_fd < 0 || !m_readable)
        co_return QByteArray();
    const QDeadlineTimer deadline(wait);
    QByteArray stale; // whatever came earlier answers no request of this one
    if (!_readAvailable(stale))
        co_return QByteArray();
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t count = ::write(m_fd, request.constData() + sent, size_t(request.size() - sent));
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if ((count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || deadline.hasExpired())
            co_return QByteArray();
        if (!co_await waitFor(m_fd, QSocketNotifier::Write, remaining(deadline)))
            co_return QByteArray();
    }
    QByteArray answer;
    while (m_fd >= 0) {
        const bool more = _readAvailable(answer);
        if (!more || answer.size() >= answerLength || deadline.hasExpired())
            break;
        if (!co_await waitFor(m_fd, QSocketNotifier::Read, remaining(deadline)))
            break;
    }
    co_return answer;
}

std::optional<UsbPortStatus> UsbPrinterLink::portStatus() {
    if (m_fd < 0)
        return std::nullopt;
    return m_port.portStatus(m_fd);
}
