/*
 * Finds which hosts of a subnet accept a TCP connection on one port, without blocking the event
 * loop. discover() wraps the host loop of _probeSubnet() in a stream, and probing begins when that
 * stream is started. The loop awaits the prober for one host at a time and turns its return or
 * exception into a result. The default prober, connectOnce(), suspends in ConnectAttempt and needs
 * a running Qt event loop to resume.
 */
#include "network_analyzer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <coroutine>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

NetworkAnalyzer::Prober& currentProber() {
    static NetworkAnalyzer::Prober prober;
    return prober;
}

// Closes the probe's socket on every way out.
class SocketHandle {
public:
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle() { ::close(m_fd); }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Awaits the end of a non-blocking connection attempt for at most `timeout`: true once the socket is
// writable (connected or refused; SO_ERROR tells which), false on time-out. The waiter is resumed once,
// from the event loop rather than from inside the notifier's signal, because it goes on to destroy it.
class ConnectAttempt {
public:
    ConnectAttempt(int fd, std::chrono::milliseconds timeout) : m_fd(fd), m_timeout(timeout) {}

    bool await_ready() const { return false; }

    void await_suspend(std::coroutine_handle<> waiter) {
        m_waiter = waiter;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { wake(true); });
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { wake(false); });
        m_timer->start(m_timeout);
    }

    bool await_resume() const { return m_ended; }

private:
    void wake(bool ended) {
        // The notifier and the timer can both fire before the queued resume runs, and resuming the
        // same handle twice would be undefined behaviour.
        if (m_woken)
            return;
        m_woken = true;
        m_ended = ended;
        m_notifier->setEnabled(false);
        m_timer->stop();
        QTimer::singleShot(0, [waiter = m_waiter] { waiter.resume(); });
    }

    int m_fd;
    std::chrono::milliseconds m_timeout;
    std::coroutine_handle<> m_waiter;
    // Made on suspending: the awaiter may be moved before.
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
    bool m_woken = false;
    bool m_ended = false;
};

NetworkAnalyzer::SocketError systemError(const QString& host, quint16 port, int number) {
    return NetworkAnalyzer::SocketError(
        QStringLiteral("Connection to %1:%2 failed: %3 (OS Error, errno = %4)")
            .arg(host)
            .arg(port)
            .arg(QString::fromLocal8Bit(std::strerror(number)))
            .arg(number),
        number);
}

} // namespace

const QList<int> NetworkAnalyzer::_errorCodes{13, 49, 60, 61, 64, 65, 101, 110, 111, 113, 10060};

void NetworkAnalyzer::setProber(Prober prober) {
    currentProber() = std::move(prober);
}

std::unique_ptr<NetworkAddressStream> NetworkAnalyzer::discover(const QString& subnet, quint16 port) {
    // Chosen here and copied into the stream: a later setProber() affects only streams made after
    // it.
    Prober prober = currentProber() ? currentProber() : Prober(&NetworkAnalyzer::connectOnce);
    return std::make_unique<NetworkAddressStream>(
        [subnet, port, prober](QPointer<NetworkAddressStream> stream) {
            return _probeSubnet(stream, subnet, port, prober);
        });
}

QCoro::Task<void> NetworkAnalyzer::_probeSubnet(QPointer<NetworkAddressStream> stream, QString subnet,
                                                quint16 port, Prober prober) {
    // Hosts are probed in turn, so a subnet where every attempt times out takes about 255 × 200 ms
    // = 51 s.
    for (int i = 1; i <= 255; ++i) {
        if (!stream || stream->isCancelled())
            co_return;
        const QString host = subnet + QLatin1Char('.') + QString::number(i);
        bool exists = true;
        try {
            co_await prober(host, port, connectTimeout);
        } catch (const SocketError& e) {
            // No number: the time-out; a listed number: nobody listens there. Anything else ends the chain.
            if (e.osError() && !_errorCodes.contains(*e.osError()))
                throw;
            exists = false;
        }
        // The stream may have been deleted during the probe; if it was only cancelled, add() drops
        // the result.
        if (!stream)
            co_return;
        stream->add(NetworkAddress{host, exists});
    }
}

// `host` is a reference that is read again after the wait, so the caller must keep the string
// alive until the task ends, as _probeSubnet() does with its local.
QCoro::Task<void> NetworkAnalyzer::connectOnce(const QString& host, quint16 port,
                                               std::chrono::milliseconds timeout) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Host names are not resolved. This AppError is not a SocketError, so _probeSubnet() lets it
    // through and the stream reports an error.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
        throw AppError(QStringLiteral("Not an IPv4 address: \"%1\"").arg(host));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw systemError(host, port, errno);
    const SocketHandle socket(fd);

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        co_return;
    // After EINTR the attempt goes on in the background, as with EINPROGRESS, so both are waited
    // for.
    if (errno != EINPROGRESS && errno != EINTR)
        throw systemError(host, port, errno);

    // The awaiter is a temporary that dies with this condition, so its notifier is gone before
    // SocketHandle closes the descriptor.
    if (!co_await ConnectAttempt(fd, timeout))
        throw SocketError(QStringLiteral("Connection to %1:%2 timed out").arg(host).arg(port), std::nullopt);

    int error = 0;
    socklen_t length = sizeof error;
    // The attempt's outcome arrives in `error`; errno matters only when getsockopt() itself fails.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        throw systemError(host, port, errno);
    if (error != 0)
        throw systemError(host, port, error);
}
