#include "advertised_printer_finder.h"

#include <services/local_connection_service/printer_by_address.h>

#include <core/app_error.h>
#include <core/translations.h>
#include <models/network_device.h>
#include <models/network_printer.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>
#include <services/system_commands/system_process_repository.h>

namespace {

const QString rawPrintingType = QStringLiteral("_pdl-datastream._tcp");

QString endpoint(const QString& address, quint16 port) {
    return address + QLatin1Char(':') + QString::number(port);
}

// A printer on the hub's own subnet at the printing port is known as a swept printer is, by its MAC address;
// one elsewhere, or at another port, follows the rules of a printer reached by its address (its address as
// identity where the MAC is unknown, its own port, online by its own connections).
std::shared_ptr<NetworkPrinter> identifiedPrinter(const NetworkDevice& device, quint16 port) {
    if (device.hasValidMacAddress() && port == printingPort)
        return std::make_shared<NetworkPrinter>(device.ip, std::nullopt, device.macAddress);
    return PrinterByAddress::identify(device.ip, port,
                                      device.hasValidMacAddress() ? device.macAddress : QString());
}

} // namespace

QStringList AdvertisedPrinterFinder::browsedTypes() {
    return {rawPrintingType, QStringLiteral("_ipp._tcp"), QStringLiteral("_printer._tcp")};
}

AdvertisedPrinterFinder::AdvertisedPrinterFinder(PrintersController& printers,
                                                 const Translations& translations, DnsSdBrowser* browser,
                                                 QObject* parent)
    : QObject(parent), m_printers(printers), m_translations(translations), m_browser(browser) {
    if (!browser)
        return;
    connect(browser, &DnsSdBrowser::found, this, &AdvertisedPrinterFinder::_found);
    connect(browser, &DnsSdBrowser::removed, this, &AdvertisedPrinterFinder::_removed);
    // The browser tells each outage once; the sweep goes on without it.
    connect(browser, &DnsSdBrowser::unavailable, this, [this](const QString& reason) {
        LogService::log(m_translations.get(QStringLiteral("log_dnssd_unavailable"), reason));
    });
}

AdvertisedPrinterFinder::~AdvertisedPrinterFinder() {
    if (m_holds > 0 && m_browser)
        m_browser->stop();
}

void AdvertisedPrinterFinder::hold() {
    if (m_holds++ == 0 && m_browser)
        m_browser->browse(browsedTypes());
}

void AdvertisedPrinterFinder::release() {
    if (m_holds == 0 || --m_holds > 0)
        return;
    if (m_browser)
        m_browser->stop();
    // The next browse tells of every service again.
    m_rawAddresses.clear();
    if (!m_hints.isEmpty()) {
        m_hints.clear();
        Q_EMIT rawPortHintsChanged();
    }
}

void AdvertisedPrinterFinder::_found(const DnsSdService& service) {
    if (m_holds == 0 || service.address.isEmpty())
        return;
    if (service.type != rawPrintingType) {
        _addHint(service);
        return;
    }
    m_rawAddresses.insert(service.address);
    _dropHints(service.address);
    if (service.port == 0) {
        LogService::log(
            m_translations.getMulti(QStringLiteral("log_dnssd_no_answer"),
                                    {service.name, endpoint(service.address, 0), QStringLiteral("no port")}));
        return;
    }
    // Not waited for: a printer that answers slowly must not hold up the others.
    QCoro::connect(
        _offer(QPointer<AdvertisedPrinterFinder>(this), service.address, service.port, service.name), this,
        [](bool) {});
}

void AdvertisedPrinterFinder::_removed(const DnsSdService& service) {
    // A printer that withdraws its raw port is left to the sweep and the status checks.
    const qsizetype before = m_hints.size();
    m_hints.removeIf(
        [&](const RawPortHint& hint) { return hint.name == service.name && hint.type == service.type; });
    if (m_hints.size() != before)
        Q_EMIT rawPortHintsChanged();
}

void AdvertisedPrinterFinder::_addHint(const DnsSdService& service) {
    if (m_rawAddresses.contains(service.address))
        return;
    // IPP and LPD from one printer make one hint.
    for (const RawPortHint& hint : std::as_const(m_hints)) {
        if (hint.address == service.address)
            return;
    }
    // A printer the registry already reaches on the raw port needs none either.
    for (const std::shared_ptr<LocalPrinter>& printer : m_printers.printers()) {
        if (printer->typePrinter == PrinterType::network && printer->isConnected &&
            printer->address() == service.address && printer->port() == int(printingPort))
            return;
    }
    m_hints.append(RawPortHint{service.name, service.address, service.type});
    Q_EMIT rawPortHintsChanged();
}

void AdvertisedPrinterFinder::_dropHints(const QString& address) {
    if (m_hints.removeIf([&](const RawPortHint& hint) { return hint.address == address; }) > 0)
        Q_EMIT rawPortHintsChanged();
}

QCoro::Task<bool> AdvertisedPrinterFinder::tryRawPort(QString address, QString name) {
    const bool offered =
        co_await _offer(QPointer<AdvertisedPrinterFinder>(this), address, printingPort, name);
    co_return offered;
}

QCoro::Task<bool> AdvertisedPrinterFinder::_offer(QPointer<AdvertisedPrinterFinder> finder, QString address,
                                                  quint16 port, QString name) {
    const QString key = endpoint(address, port);
    if (finder->m_offering.contains(key))
        co_return false;
    finder->m_offering.insert(key);
    const NetworkAnalyzer::Prober prober =
        finder->m_prober ? finder->m_prober : NetworkAnalyzer::Prober(&NetworkAnalyzer::connectOnce);
    const NetworkScanner::MacLookup lookup =
        finder->m_macLookup ? finder->m_macLookup
                            : NetworkScanner::MacLookup(&SystemProcessRepository::getMacAddress);

    // The connection proves that the printer takes jobs there, and on the hub's own subnet it leaves the
    // printer's MAC address in the address-resolution table.
    QString failure;
    try {
        co_await prober(address, port, connectTimeout);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!finder)
        co_return false;
    if (!failure.isEmpty()) {
        finder->m_offering.remove(key);
        LogService::log(
            finder->m_translations.getMulti(QStringLiteral("log_dnssd_no_answer"), {name, key, failure}));
        co_return false;
    }
    QString mac;
    try {
        mac = co_await lookup(address);
    } catch (...) {
        // Not known: the printer goes by its address.
    }
    if (!finder)
        co_return false;
    finder->m_offering.remove(key);
    finder->_register(identifiedPrinter(NetworkDevice{address, mac}, port), name);
    co_return true;
}

void AdvertisedPrinterFinder::_register(const std::shared_ptr<NetworkPrinter>& printer, const QString& name) {
    printer->isConnected = true;
    const QString id = printer->deviceID();
    LogService::log(m_translations.getMulti(
        QStringLiteral("log_dnssd_found"), {name, endpoint(*printer->address(), quint16(*printer->port()))}));
    // The advertised name is offered as the printer's name; one the user gave stays.
    const std::optional<QString> suggested = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    if (const std::shared_ptr<LocalPrinter> known = m_printers.getPrinter(id)) {
        if (!known->isMock && !known->name && known->role == PrinterRole::na && suggested)
            m_printers.updatePrinterData(*known, suggested, known->paperSize,
                                         PrintersController::Edit::draft);
    } else {
        printer->name = suggested;
    }
    m_printers.addPrinter(printer);
    _dropHints(*printer->address());
    Q_EMIT printerOffered(id);
}
