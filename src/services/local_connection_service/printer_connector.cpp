#include "printer_connector.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace {

std::shared_ptr<QTcpSocket> makeSocket() {
    // Deleted later: the socket may be dropped from inside one of its own signals.
    return std::shared_ptr<QTcpSocket>(new QTcpSocket, [](QTcpSocket* socket) { socket->deleteLater(); });
}

// Waits until `done` holds, the socket has closed or the time is up. Wakes on every state change, error
// and write progress of the socket. (QCoro's own connectToHost waits out the whole time-out after a
// refused connection, which would hold the print queue for ten seconds per attempt.)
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
        wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        co_await wake;
    }
}

} // namespace

PrinterConnector::PrinterConnector() = default;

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
}

QCoro::Task<bool> PrinterConnector::connect(PrinterInput input, PrinterType type) {
    if (std::holds_alternative<UsbPrinterInput>(input))
        throw _unsupported(PrinterType::usb);
    if (std::holds_alternative<BluetoothPrinterInput>(input))
        throw _unsupported(PrinterType::bluetooth);
    if (type != PrinterType::network)
        throw _unsupported(type);

    const NetworkPrinterInput network = std::get<NetworkPrinterInput>(input);
    _drop();
    const std::shared_ptr<QTcpSocket> socket = makeSocket();
    m_socket = socket;
    socket->connectToHost(network.host, m_testPort.value_or(network.port));
    // Named: GCC 12 destroys a temporary argument inside a co_await expression twice.
    std::function<bool()> isConnected = [&socket] {
        return socket->state() == QAbstractSocket::ConnectedState;
    };
    const bool connected = co_await waitUntil(socket, std::move(isConnected), network.timeout);
    if (!connected) {
        socket->abort();
        if (m_socket == socket)
            m_socket.reset();
        co_return false;
    }
    // A later connect may have replaced this one while it was being opened.
    co_return m_socket == socket;
}

QCoro::Task<bool> PrinterConnector::send(PrinterType type, QList<int> bytes) {
    if (type != PrinterType::network)
        throw _unsupported(type);
    const std::shared_ptr<QTcpSocket> socket = m_socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return false;

    QByteArray data;
    data.reserve(bytes.size());
    for (const int byte : bytes)
        data.append(char(byte));
    if (socket->write(data) != data.size()) {
        socket->abort();
        co_return false;
    }
    std::function<bool()> allTaken = [&socket] { return socket->bytesToWrite() == 0; };
    const bool taken = co_await waitUntil(socket, std::move(allTaken), m_sendTimeout);
    if (!taken) {
        socket->abort();
        co_return false;
    }
    socket->disconnectFromHost();
    co_return true;
}

QCoro::Task<bool> PrinterConnector::disconnect(PrinterType) {
    _drop();
    co_return true;
}
