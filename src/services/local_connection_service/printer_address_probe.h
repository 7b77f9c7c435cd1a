#pragma once

#include "printer_address_input.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAddressEntry>
#include <QString>

#include <chrono>
#include <functional>

class PrintersController;
class Translations;

// Adds a printer by the address the user typed: checks the input, resolves a host name through the
// system's resolver, connects once (sending nothing), looks the MAC address up when the printer shares a
// subnet with the hub, and hands the printer to the registry as a found printer, online, to be named and
// given a role (nothing is stored until then). Each attempt ends in one line, written to the event log and
// shown in the dialog.
class PrinterAddressProbe {
public:
    // Longer than a sweep's probe: a printer on another network may take its time.
    static constexpr std::chrono::milliseconds connectTimeout{3'000};

    enum class Outcome { connected, invalidInput, unresolved, refused, noAnswer, unreachable };
    struct Result {
        Outcome outcome = Outcome::invalidInput;
        // The line that says what happened.
        QString message;
        // For invalid input: whether the port field, not the address field, is at fault.
        bool portProblem = false;
        // For a connected printer: the identity the registry keeps it under.
        QString deviceID;
    };

    // The MAC address text of a host as the address-resolution table gives it; throws when it has none.
    using MacLookup = std::function<QCoro::Task<QString>(const QString& ip)>;
    using InterfaceEntries = std::function<QList<QNetworkAddressEntry>()>;

    // Found printers go to `printers`; lines are in `translations`.
    PrinterAddressProbe(PrintersController& printers, const Translations& translations);

    // Never fails: every problem is a result.
    QCoro::Task<Result> add(QString address, QString port);

    // Tests: a shorter wait for an answer; where MAC addresses and local subnets come from (an empty
    // function restores the system's).
    void setConnectTimeoutForTesting(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    void setMacLookup(MacLookup lookup) { m_macLookup = std::move(lookup); }
    void setInterfaceEntries(InterfaceEntries entries) { m_interfaceEntries = std::move(entries); }

private:
    Result _ended(Outcome outcome, const QString& message) const;
    QCoro::Task<QString> _macAddressOf(const QHostAddress& address) const;

    PrintersController& m_printers;
    const Translations& m_translations;
    std::chrono::milliseconds m_timeout = connectTimeout;
    MacLookup m_macLookup;
    InterfaceEntries m_interfaceEntries;
};
