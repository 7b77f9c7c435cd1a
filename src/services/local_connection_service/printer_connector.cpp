#include "printer_connector.h"

#include "host_name_resolver.h"
#include "usb_job_preflight.h"
#include "usb_printer_error.h"
#include "usb_printer_link.h"

#include <platform/usb_printer_directory.h>

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::shared_ptr<QTcpSocket> makeSocket() {
    // Deleted later: the socket may be dropped from inside one of its own signals.
    return std::shared_ptr<QTcpSocket>(new QTcpSocket, [](QTcpSocket* socket) { socket->deleteLater(); });
}

// Waits until `done` holds, the socket has closed or the time is up. Wakes on every state change, error,
// write progress and arrival of bytes on the socket. (QCoro's own connectToHost waits out the whole time-out
// after a refused connection, which would hold the print queue for ten seconds per attempt.)
QCoro::Task<bool> waitUntil(std::shared_ptr<QTcpSocket> socket, std::function<bool()> done,
                            std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (true) {
        if (done())
            co_return true;
        if (socket->state() == QAbstractSocket::UnconnectedState || deadline.hasExpired())
            co_return false;
        QTimer wake;
        wake.setSingleShot(true);
        const auto nudge = [&wake] { wake.start(0); };
        QObject::connect(socket.get(), &QAbstractSocket::stateChanged, &wake, nudge);
        QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &wake, nudge);
        QObject::connect(socket.get(), &QAbstractSocket::bytesWritten, &wake, nudge);
        QObject::connect(socket.get(), &QIODevice::readyRead, &wake, nudge);
        wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        co_await wake;
    }
}

// One TCP connection attempt, one SYN at the printer: QTcpSocket would try every address twice, and so
// knock twice at a printer that refuses. Gives the connected descriptor, or -1.
QCoro::Task<int> connectOnce(const QHostAddress& address, quint16 port, QDeadlineTimer deadline) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in4;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        co_return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0)
        co_return fd;
    if (errno != EINPROGRESS && errno != EINTR) {
        ::close(fd);
        co_return -1;
    }

    QSocketNotifier writable(fd, QSocketNotifier::Write);
    QTimer wake;
    wake.setSingleShot(true);
    bool ended = false;
    QObject::connect(&writable, &QSocketNotifier::activated, &wake, [&] {
        ended = true;
        writable.setEnabled(false);
        wake.start(0);
    });
    wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
    co_await wake;
    writable.setEnabled(false);

    int error = 0;
    socklen_t errorLength = sizeof error;
    if (!ended || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
        ::close(fd);
        co_return -1;
    }
    co_return fd;
}

} // namespace

PrinterConnector::PrinterConnector(UsbPrinterDirectory* usbPrinters, UsbPrinterPort* usbPort)
    : m_usbPrinters(usbPrinters), m_usbPort(usbPort) {}

PrinterConnector::~PrinterConnector() {
    _drop();
}

PrinterConnectorError PrinterConnector::_unsupported(PrinterType type) {
    const QString kind = type == PrinterType::usb ? QStringLiteral("USB") : QStringLiteral("Bluetooth");
    return PrinterConnectorError(kind + QStringLiteral(" printers are not supported on this platform"));
}

void PrinterConnector::_drop() {
    if (m_socket)
        m_socket->abort();
    m_socket.reset();
    if (m_usbLink)
        m_usbLink->close();
    m_usbLink.reset();
}

QCoro::Task<bool> PrinterConnector::connect(PrinterInput input, PrinterType type) {
    if (const auto* usb = std::get_if<UsbPrinterInput>(&input)) {
        if (!m_usbPrinters || !m_usbPort)
            throw _unsupported(PrinterType::usb);
        _drop();
        try {
            m_usbLink = UsbPrinterLink::open(*m_usbPrinters, *m_usbPort, usb->deviceName);
        } catch (const UsbPrinterError& e) {
            if (e.kind() != UsbPrinterError::Kind::noPermission)
                throw;
            // Asked only now: the advice depends on how this session reaches the printer.
            UsbPrinterError::Details details = e.details();
            details.access = m_usbPrinters->access();
            throw UsbPrinterError(std::move(details));
        }
        co_return true;
    }
    if (std::holds_alternative<BluetoothPrinterInput>(input))
        throw _unsupported(PrinterType::bluetooth);
    if (type != PrinterType::network)
        throw _unsupported(type);

    const NetworkPrinterInput network = std::get<NetworkPrinterInput>(input);
    _drop();
    // Stands for this attempt until it ends: a later connect replaces it.
    const std::shared_ptr<QTcpSocket> socket = makeSocket();
    m_socket = socket;
    const QDeadlineTimer deadline(network.timeout);
    const QHostAddress address = co_await HostNameResolver::resolve(network.host, deadline);
    const int fd =
        address.isNull() ? -1 : co_await connectOnce(address, m_testPort.value_or(network.port), deadline);
    if (fd < 0 || m_socket != socket) {
        if (fd >= 0)
            ::close(fd);
        if (m_socket == socket)
            m_socket.reset();
        co_return false;
    }
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
        ::close(fd);
        m_socket.reset();
        co_return false;
    }
    // The status requests that follow a job's bytes go out at once rather than after the printer's
    // acknowledgement, which embedded network stacks may delay by up to 200 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return true;
}

QCoro::Task<bool> PrinterConnector::send(PrinterType type, QByteArray bytes) {
    if (type == PrinterType::usb && m_usbPrinters && m_usbPort) {
        // Held for the whole write: a later connect replaces the member, not this attempt's link.
        const std::shared_ptr<UsbPrinterLink> link = m_usbLink;
        if (!link || !link->isOpen())
            co_return false;
        QCoro::Task<std::optional<PrinterStatus>> asking = UsbJobPreflight::check(*link, m_usbStatus);
        if (const std::optional<PrinterStatus> stop = co_await std::move(asking)) {
            UsbPrinterError::Details refusal;
            refusal.kind = *stop == PrinterStatus::coverOpen ? UsbPrinterError::Kind::coverOpen
                                                             : UsbPrinterError::Kind::paperOut;
            refusal.deviceName = link->deviceName();
            refusal.devicePath = link->devicePath();
            refusal.bytesWritten = 0;
            refusal.bytesTotal = bytes.size();
            throw UsbPrinterError(refusal);
        }
        QCoro::Task<void> writing = link->write(std::move(bytes), m_sendTimeout);
        co_await std::move(writing);
        co_return true;
    }
    if (type != PrinterType::network)
        throw _unsupported(type);
    const std::shared_ptr<QTcpSocket> socket = m_socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return false;
    if (socket->write(bytes) != bytes.size()) {
        socket->abort();
        co_return false;
    }
    std::function<bool()> allTaken = [&socket] { return socket->bytesToWrite() == 0; };
    const bool taken = co_await waitUntil(socket, std::move(allTaken), m_sendTimeout);
    if (!taken) {
        socket->abort();
        co_return false;
    }
    co_return true;
}

QCoro::Task<QByteArray> PrinterConnector::query(PrinterType type, QByteArray request, qsizetype answerLength,
                                                std::chrono::milliseconds wait) {
    if (type == PrinterType::usb) {
        const std::shared_ptr<UsbPrinterLink> link = m_usbLink;
        if (!link)
            co_return QByteArray();
        QCoro::Task<QByteArray> asking = link->query(std::move(request), answerLength, wait);
        co_return co_await std::move(asking);
    }
    const std::shared_ptr<QTcpSocket> socket = m_socket;
    if (type != PrinterType::network || !socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return QByteArray();
    socket->readAll(); // whatever came earlier answers no request of this one
    if (socket->write(request) != request.size())
        co_return QByteArray();
    std::function<bool()> answered = [&socket, answerLength] {
        return socket->bytesAvailable() >= answerLength;
    };
    co_await waitUntil(socket, std::move(answered), wait);
    co_return socket->readAll();
}

std::optional<UsbPortStatus> PrinterConnector::portStatus(PrinterType type) {
    if (type != PrinterType::usb || !m_usbLink)
        return std::nullopt;
    const std::optional<UsbPortStatus> status = m_usbLink->portStatus();
    // Every reading tells whether this printer's port status changes at all.
    if (status)
        m_usbStatus.notePortStatus(m_usbLink->deviceName(), *status);
    return status;
}

QCoro::Task<bool> PrinterConnector::disconnect(PrinterType) {
    // A graceful close: an abort would reset a link whose last bytes are still on their way.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->readAll();
        m_socket->disconnectFromHost();
    }
    _drop();
    co_return true;
}
