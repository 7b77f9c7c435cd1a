/*
 * Takes a typed address through parsing, name resolution and one trial connection, and adds a
 * printer to the registry only if that connection succeeds. Each step that fails ends the run with
 * its own outcome and a translated message, which is also logged. The hardware address is looked
 * up last and may stay empty without failing the run.
 */
#include "printer_address_probe.h"

#include "host_name_resolver.h"
#include "printer_by_address.h"
#include "scanners/network_analyzer.h"

#include <core/translations.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>
#include <services/system_commands/system_process_repository.h>

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>

namespace {

// How long a host name may take to resolve: the resolver's own retries can take longer still.
constexpr std::chrono::milliseconds resolveTimeout{5'000};

// Shows up to three significant digits without trailing zeros: 2500 ms becomes "2.5" and 5000 ms
// becomes "5".
QString seconds(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'g', 3);
}

} // namespace

PrinterAddressProbe::PrinterAddressProbe(PrintersController& printers, const Translations& translations)
    : m_printers(printers), m_translations(translations) {}

// Common end of every path through add(). It fills in only the outcome and message; the caller
// sets the port flag or device ID where one applies.
PrinterAddressProbe::Result PrinterAddressProbe::_ended(Outcome outcome, const QString& message) const {
    LogService::log(message);
    Result result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

QCoro::Task<PrinterAddressProbe::Result> PrinterAddressProbe::add(QString address, QString port) {
    // Read once, so the typed address and the resolved one are judged against the same list.
    const QList<QHostAddress> broadcasts = PrinterAddressInput::systemBroadcasts();
    const PrinterAddressInput input = PrinterAddressInput::parse(address, port, broadcasts);
    if (!input.isValid()) {
        const QString text = input.problem() == PrinterAddressInput::Problem::portReserved
                                 ? m_translations.get(input.problemKey(), port.trimmed())
                                 : m_translations.get(input.problemKey(),
                                                      input.isPortProblem() ? port.trimmed() : input.host());
        Result result = _ended(Outcome::invalidInput, text);
        // Tells the caller which of the two fields the problem is about; the message quotes that
        // same field.
        result.portProblem = input.isPortProblem();
        co_return result;
    }
    const QString host = input.host();
    const QString portText = QString::number(input.port());

    const QHostAddress resolved = co_await HostNameResolver::resolve(host, QDeadlineTimer(resolveTimeout));
    if (resolved.isNull())
        co_return _ended(Outcome::unresolved,
                         m_translations.get(QStringLiteral("add_address_unresolved"), host));
    // parse() could apply this test only to a numeric address. A name may still resolve to a
    // broadcast, multicast or unspecified address, which shows only now.
    if (!PrinterAddressInput::canBePrinter(resolved, broadcasts)) {
        Result result = _ended(Outcome::invalidInput,
                               m_translations.get(QStringLiteral("add_address_not_printer"), host));
        co_return result;
    }

    const QString ip = resolved.toString();
    try {
        co_await NetworkAnalyzer::connectOnce(ip, input.port(), m_timeout);
    } catch (const NetworkAnalyzer::SocketError& e) {
        // With no system error code to explain the failure, it is reported as no answer, together
        // with the time allowed.
        if (!e.osError())
            co_return _ended(Outcome::noAnswer,
                             m_translations.getMulti(QStringLiteral("add_address_no_answer"),
                                                     {host, portText, seconds(m_timeout)}));
        // A refusal gets its own outcome because it concerns the port, so the message names host
        // and port. Other system errors are reported with the system's own text.
        if (*e.osError() == ECONNREFUSED)
            co_return _ended(Outcome::refused, m_translations.getMulti(QStringLiteral("add_address_refused"),
                                                                       {host, portText}));
        co_return _ended(
            Outcome::unreachable,
            m_translations.getMulti(QStringLiteral("add_address_unreachable"),
                                    {host, QString::fromLocal8Bit(std::strerror(*e.osError()))}));
    } catch (const std::exception& e) {
        // An address the connection cannot use (an IPv6-only name): unreachable from here.
        co_return _ended(Outcome::unreachable,
                         m_translations.getMulti(QStringLiteral("add_address_unreachable"),
                                                 {host, QString::fromUtf8(e.what())}));
    }

    const QString macAddress = co_await _macAddressOf(resolved);
    // Identified by the host as typed, not by the resolved address, so a printer entered by name
    // does not get tied to today's address.
    const std::shared_ptr<NetworkPrinter> found = PrinterByAddress::identify(host, input.port(), macAddress);
    m_printers.addPrinter(found);
    Result result =
        _ended(Outcome::connected,
               m_translations.getMulti(QStringLiteral("add_address_connected"), {host, portText}));
    // Set on this path alone, once the printer has been handed to the registry.
    result.deviceID = found->deviceID();
    co_return result;
}

// The address is held by reference across the await, so the caller must keep it alive until the
// task ends, as add() does with its local variable.
QCoro::Task<QString> PrinterAddressProbe::_macAddressOf(const QHostAddress& address) const {
    const QList<QNetworkAddressEntry> entries =
        m_interfaceEntries ? m_interfaceEntries() : PrinterByAddress::systemInterfaceEntries();
    // Off the local subnets the table cannot know it: the lookup would only fail.
    if (!PrinterByAddress::onLocalSubnet(address, entries))
        co_return QString();
    // A local copy keeps the callable alive in this coroutine while the lookup it started is
    // suspended.
    const MacLookup lookup = m_macLookup ? m_macLookup : MacLookup(&SystemProcessRepository::getMacAddress);
    try {
        co_return co_await lookup(address.toString());
    } catch (...) {
        // Reported by the lookup; the printer is then known by its address.
        co_return QString();
    }
}
