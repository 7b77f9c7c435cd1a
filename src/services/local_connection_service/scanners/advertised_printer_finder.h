#pragma once

#include "network_analyzer.h"
#include "network_scanner.h"

#include <platform/dns_sd_browser.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

class NetworkPrinter;
class PrintersController;
class Translations;

// Printers that advertise themselves through DNS-SD, found in seconds instead of at the end of a sweep.
// A printer advertising its raw port (_pdl-datastream._tcp) is connected to once on that port and then
// offered to the registry as found, under its advertised name: on the hub's own subnets it is known by
// the MAC address that the address-resolution table then has, like a swept printer; elsewhere by its
// address and port. Printers advertising only IPP or LPD are never printed to on those ports: they become
// hints that such a printer may take raw jobs on 9100, which the user can try (tryRawPort).
// Browsing goes on while anything holds the finder: each discovery run and each open add printers
// dialog. Without a DNS-SD browser, or when the platform's responder cannot be reached (said once in the
// log), nothing is found here and the sweep goes on alone.
class AdvertisedPrinterFinder : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds connectTimeout{3'000};

    // A printer that advertises IPP or LPD printing only.
    struct RawPortHint {
        QString name;
        QString address;
        QString type;
        bool operator==(const RawPortHint&) const = default;
    };

    // The service types browsed: the raw port first, then those that only give hints.
    static QStringList browsedTypes();

    // `browser` may be none: then nothing is ever found here.
    AdvertisedPrinterFinder(PrintersController& printers, const Translations& translations,
                            DnsSdBrowser* browser, QObject* parent = nullptr);
    ~AdvertisedPrinterFinder() override;

    // Browsing runs from the first hold to the last release.
    void hold();
    void release();
    bool browsing() const { return m_holds > 0 && m_browser; }

    // The hints of the printers seen while browsing now, in the order they were seen.
    const QList<RawPortHint>& rawPortHints() const { return m_hints; }
    // Connects to port 9100 at `address`; when a printer answers there it is offered as found under
    // `name` (and its hint goes). False when nothing answered.
    QCoro::Task<bool> tryRawPort(QString address, QString name);

    // Tests: how hosts are connected to and their MAC addresses looked up; empty restores the system's.
    void setProber(NetworkAnalyzer::Prober prober) { m_prober = std::move(prober); }
    void setMacLookup(NetworkScanner::MacLookup lookup) { m_macLookup = std::move(lookup); }

Q_SIGNALS:
    void rawPortHintsChanged();
    // A printer advertised (or tried) was offered to the registry under `deviceID`.
    void printerOffered(const QString& deviceID);

private:
    void _found(const DnsSdService& service);
    void _removed(const DnsSdService& service);
    void _addHint(const DnsSdService& service);
    void _dropHints(const QString& address);
    // Connects, identifies and offers; false when the printer does not answer.
    static QCoro::Task<bool> _offer(QPointer<AdvertisedPrinterFinder> finder, QString address, quint16 port,
                                    QString name);
    void _register(const std::shared_ptr<NetworkPrinter>& printer, const QString& name);

    PrintersController& m_printers;
    const Translations& m_translations;
    QPointer<DnsSdBrowser> m_browser;
    int m_holds = 0;
    QList<RawPortHint> m_hints;
    // Addresses that advertise the raw port: they need no hint.
    QSet<QString> m_rawAddresses;
    // address:port being connected to now: a printer seen on several interfaces is offered once.
    QSet<QString> m_offering;
    NetworkAnalyzer::Prober m_prober;
    NetworkScanner::MacLookup m_macLookup;
};
