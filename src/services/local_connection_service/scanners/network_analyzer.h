#pragma once

#include "network_address_stream.h"

#include <core/app_error.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Probes the hosts of one /24 subnet for an open TCP port.
class NetworkAnalyzer {
public:
    NetworkAnalyzer() = delete;

    static constexpr std::chrono::milliseconds connectTimeout{200};

    // A connection attempt that failed; without an operating-system error number when the time-out
    // ended it.
    class SocketError : public AppError {
    public:
        SocketError(const QString& text, std::optional<int> osError) : AppError(text), m_osError(osError) {}
        std::optional<int> osError() const { return m_osError; }

    private:
        std::optional<int> m_osError;
    };

    // Opens a TCP connection to host:port and closes it at once; throws SocketError when it fails.
    using Prober = std::function<QCoro::Task<void>(const QString& host, quint16 port,
                                                   std::chrono::milliseconds timeout)>;

    // A stream that, once started, probes subnet.1 to subnet.255 on `port`, one host after another,
    // and gives one NetworkAddress per host. An unexpected failure ends it with an error.
    static std::unique_ptr<NetworkAddressStream> discover(const QString& subnet, quint16 port);

    // The real probe: a non-blocking connect whose outcome carries the system's error number.
    static QCoro::Task<void> connectOnce(const QString& host, quint16 port,
                                         std::chrono::milliseconds timeout);

    // Tests: the probe that discover() uses from now on; an empty one restores connectOnce.
    static void setProber(Prober prober);

private:
    friend class TestNetworkAnalyzer;

    // The system's error numbers that mean "no printer at this host".
    static const QList<int> _errorCodes;

    static QCoro::Task<void> _probeSubnet(QPointer<NetworkAddressStream> stream, QString subnet, quint16 port,
                                          Prober prober);
};
