#include "network_scanner.h"

#include "network_analyzer.h"

#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/translations.h>
#include <models/network_printer.h>
#include <services/local_connection_service/printer_by_address.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>
#include <services/system_commands/system_process_repository.h>
#include <stack_trace.h>

#include <QNetworkInterface>
#include <QTimer>

#include <coroutine>
#include <utility>

// Listens to every subnet stream of one run at once, results in arrival order, and lets the run wait
// until all of them have ended. The waiting run is resumed once: directly when the last stream ends, or
// from the event loop when a newer run cancels this one.
class NetworkScanner::Subscription : public std::enable_shared_from_this<Subscription> {
public:
    explicit Subscription(std::vector<std::unique_ptr<NetworkAddressStream>> streams)
        : m_streams(std::move(streams)), m_open(int(m_streams.size())) {}

    ~Subscription() {
        // A stream may be in the middle of emitting (a listener can start the next run from there).
        for (auto& stream : m_streams) {
            stream->cancel();
            stream.release()->deleteLater();
        }
    }

    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void listen(NetworkScanner* scanner) {
        const std::weak_ptr<Subscription> self = weak_from_this();
        for (const auto& stream : m_streams) {
            QObject::connect(
                stream.get(), &NetworkAddressStream::address, scanner,
                [scanner](const NetworkAddress& result) { scanner->_handleLocalNetwork(result); });
            QObject::connect(stream.get(), &NetworkAddressStream::error, scanner, [](const QString& text) {
                LogService::log(QStringLiteral("Network stream error"), text);
            });
            QObject::connect(stream.get(), &NetworkAddressStream::done, scanner, [self] {
                if (const auto subscription = self.lock())
                    subscription->streamEnded();
            });
        }
        // Started only now: a stream may deliver, and even end, before start() returns.
        for (const auto& stream : m_streams)
            stream->start();
    }

    // Stops the probing; the waiting run is resumed from the event loop and sees isCancelled().
    void cancel() {
        stop();
        if (!m_waiter)
            return;
        QTimer::singleShot(0, [self = shared_from_this()] { self->resumeWaiter(); });
    }

    // Stops the probing without resuming the waiting run (its scanner is going away).
    void stop() {
        m_cancelled = true;
        for (const auto& stream : m_streams)
            stream->cancel();
    }

    bool isCancelled() const { return m_cancelled; }

    struct EndAwaiter {
        Subscription* subscription;
        bool await_ready() const noexcept { return subscription->m_open == 0 || subscription->m_cancelled; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { subscription->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    EndAwaiter ended() { return EndAwaiter{this}; }

private:
    void streamEnded() {
        if (--m_open == 0 && !m_cancelled)
            resumeWaiter();
    }

    void resumeWaiter() {
        if (m_waiter)
            std::exchange(m_waiter, {}).resume();
    }

    std::vector<std::unique_ptr<NetworkAddressStream>> m_streams;
    int m_open;
    bool m_cancelled = false;
    std::coroutine_handle<> m_waiter;
};

NetworkScanner::NetworkScanner(const Translations& translations, QObject* parent)
    : QObject(parent), m_translations(translations) {}

NetworkScanner::~NetworkScanner() {
    // A run still waiting stays suspended: resuming it would reach services that are going away.
    if (_subscription)
        _subscription->stop();
}

void NetworkScanner::setInterfaceLister(InterfaceLister lister) {
    m_interfaceLister = std::move(lister);
}

void NetworkScanner::setMacLookup(MacLookup lookup) {
    m_macLookup = std::move(lookup);
}

PrintersController& NetworkScanner::_printers() const {
    return *m_printers;
}

QList<QHostAddress> NetworkScanner::systemAddresses() {
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // Every system has at least its loopback interface: an empty list means that listing failed.
    if (interfaces.isEmpty())
        throw AppError(QStringLiteral("The network interfaces cannot be listed"));
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& networkInterface : interfaces) {
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries())
            addresses.append(entry.ip());
    }
    return addresses;
}

QCoro::Task<void> NetworkScanner::discover(PrintersController& printers) {
    m_printers = &printers;
    _setLoopStart();
    LogService::log(m_translations.get(QStringLiteral("log_scan_net_start")));

    const auto subscription = std::make_shared<Subscription>(_discoverLocalNetwork());
    _subscription = subscription;
    subscription->listen(this);
    co_await subscription->ended();
    // A newer run has taken over the bookkeeping.
    if (subscription->isCancelled())
        co_return;

    _printers().disconnectByID(_pendingDeviceIDs);
    LogService::log(m_translations.get(QStringLiteral("log_scan_net_end")));
}

void NetworkScanner::_setLoopStart() {
    if (_subscription)
        _subscription->cancel();
    _subscription.reset();
    _pendingDeviceIDs = _printers().getDevicesIDsByType(PrinterType::network);
    // A printer added by address is online by its own connections: a run that cannot see it says nothing.
    for (const auto& printer : _printers().printers()) {
        if (PrinterByAddress::onlineFromConnecting(*printer))
            _pendingDeviceIDs.removeAll(printer->deviceID());
    }
}

QStringList NetworkScanner::_getAllLocalNetworks() const {
    const QList<QHostAddress> addresses = m_interfaceLister ? m_interfaceLister() : systemAddresses();
    QStringList local;
    for (const QHostAddress& address : addresses) {
        // Link-local addresses (169.254.x.x) stay; duplicates too.
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            local.append(address.toString());
    }
    return local;
}

std::vector<std::unique_ptr<NetworkAddressStream>> NetworkScanner::_discoverLocalNetwork() {
    std::vector<std::unique_ptr<NetworkAddressStream>> streams;
    for (const QString& address : _getAllLocalNetworks()) {
        if (auto stream = _getNetworkStream(address))
            streams.push_back(std::move(stream));
    }
    return streams;
}

std::unique_ptr<NetworkAddressStream> NetworkScanner::_getNetworkStream(const QString& address) {
    try {
        const qsizetype lastDot = address.lastIndexOf(QLatin1Char('.'));
        if (lastDot < 0)
            throw AppError(QStringLiteral("Not a dotted IPv4 address: \"%1\"").arg(address));
        const QString subnet = address.left(lastDot);
        std::unique_ptr<NetworkAddressStream> stream = NetworkAnalyzer::discover(subnet, printingPort);
        LogService::log(m_translations.get(QStringLiteral("log_scan_subnet"), subnet));
        return stream;
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at NetworkScanner._getSubnetStream: ") + errorText(e), e,
                          StackTrace::current());
    }
    return nullptr;
}

void NetworkScanner::_handleLocalNetwork(const NetworkAddress& result) {
    if (!result.exists)
        return;
    // Not waited for: the probing goes on meanwhile, and the lookup may end after the run.
    startDetached(_completeFoundHost(QPointer<NetworkScanner>(this), result));
}

QCoro::Task<void> NetworkScanner::_completeFoundHost(QPointer<NetworkScanner> scanner,
                                                     NetworkAddress result) {
    NetworkDevice device;
    try {
        device = co_await scanner->_getNetworkDevice(result);
    } catch (...) {
        // A failed lookup drops the host: it counts as not found in this run.
        co_return;
    }
    if (!scanner)
        co_return;
    try {
        scanner->_handleFoundDevice(device);
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at NetworkScanner._handleFoundDevice: ") + errorText(e), e,
                          StackTrace::current());
    }
}

QCoro::Task<NetworkDevice> NetworkScanner::_getNetworkDevice(NetworkAddress result) const {
    // A copy of its own: the lookup may outlive a replaced function.
    const MacLookup lookup = m_macLookup ? m_macLookup : MacLookup(&SystemProcessRepository::getMacAddress);
    const QString macAddress = co_await lookup(result.ip);
    co_return NetworkDevice{result.ip, macAddress};
}

void NetworkScanner::_handleFoundDevice(const NetworkDevice& device) {
    if (!device.hasValidMacAddress()) {
        LogService::log(m_translations.getMulti(QStringLiteral("log_scan_mac_error"),
                                                QStringList{device.ip, device.macAddress}));
        return;
    }
    const std::shared_ptr<NetworkPrinter> printer = NetworkPrinter::fromNetworkDevice(device);
    printer->isConnected = true;
    _printers().addPrinter(printer);
    _pendingDeviceIDs.removeOne(printer->deviceID());
}
