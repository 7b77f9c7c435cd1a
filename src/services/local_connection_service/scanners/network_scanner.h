#pragma once

#include "network_address.h"
#include "network_address_stream.h"

#include <models/network_device.h>
#include <services/local_connection_service/network_scanner_interface.h>

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class PrintersController;
class Translations;

// One discovery run over the local networks: the /24 subnet of every local IPv4 address is probed on
// the printing port, all subnets at once; every host that answers is looked up for its MAC address and
// handed to the printers controller; known network printers that did not answer are marked offline.
class NetworkScanner : public QObject, public NetworkScannerInterface {
    Q_OBJECT
public:
    // Every address of every interface, in the order the system lists them; throws when the interfaces
    // cannot be listed.
    using InterfaceLister = std::function<QList<QHostAddress>()>;
    // The MAC address text of a host, as the address-resolution table gives it; throws when the lookup
    // fails.
    using MacLookup = std::function<QCoro::Task<QString>(const QString& ip)>;

    // The run's log lines are in `translations`.
    explicit NetworkScanner(const Translations& translations, QObject* parent = nullptr);
    ~NetworkScanner() override;

    // One complete run that updates the given registry (hosts still being looked up when it ends update it
    // too). Fails only when the interfaces cannot be listed, before anything is probed.
    QCoro::Task<void> discover(PrintersController& printers) override;

    // The IDs of the known network printers that the current (or last) run has not found.
    const QStringList& pendingDeviceIDs() const { return _pendingDeviceIDs; }

    // The system's interface addresses (QNetworkInterface).
    static QList<QHostAddress> systemAddresses();

    // Tests: where local addresses and MAC addresses come from; an empty function restores the system's.
    void setInterfaceLister(InterfaceLister lister);
    void setMacLookup(MacLookup lookup);

private:
    class Subscription;

    PrintersController& _printers() const;

    void _setLoopStart();
    QStringList _getAllLocalNetworks() const;
    std::vector<std::unique_ptr<NetworkAddressStream>> _discoverLocalNetwork();
    std::unique_ptr<NetworkAddressStream> _getNetworkStream(const QString& address);
    void _handleLocalNetwork(const NetworkAddress& result);
    QCoro::Task<NetworkDevice> _getNetworkDevice(NetworkAddress result) const;
    void _handleFoundDevice(const NetworkDevice& device);

    // Looks a found host up and hands it over; runs on its own, possibly past the run's end.
    static QCoro::Task<void> _completeFoundHost(QPointer<NetworkScanner> scanner, NetworkAddress result);

    const Translations& m_translations;
    std::shared_ptr<Subscription> _subscription;
    PrintersController* m_printers = nullptr;
    QStringList _pendingDeviceIDs;
    InterfaceLister m_interfaceLister;
    MacLookup m_macLookup;
};
