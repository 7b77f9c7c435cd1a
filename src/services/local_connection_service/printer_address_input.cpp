/*
 * Checks a typed address and port using text rules and a given list of broadcast addresses, with
 * no name lookup. parse() settles the address first and looks at the port only when the address
 * passed, so a result carries at most one problem. canBePrinter() is separate from parsing so that
 * an address resolved from a name can be put to the same test, and systemBroadcasts() supplies the
 * list both can use.
 */
#include "printer_address_input.h"

#include <models/network_device.h>

#include <QNetworkInterface>
#include <QRegularExpression>

#include <array>

namespace {

// The ports the point-of-sale client reaches the hub on.
constexpr std::array<quint16, 2> clientPorts{2800, 2801};

bool looksNumeric(const QString& text) {
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    return digitsAndDots.match(text).hasMatch();
}

// Exactly four decimal parts of 0 to 255: the resolver would also take shorthand forms such as "10.1".
std::optional<QHostAddress> dottedQuad(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // The empty test catches doubled dots, as in "10.0..1", and the length test refuses padded
        // parts such as "0010". A minus sign cannot occur, because parse() lets only digits and
        // dots through to here.
        if (part.isEmpty() || part.size() > 3 || !ok || value > 255)
            return std::nullopt;
    }
    return QHostAddress(text);
}

// Letters, digits and hyphens in labels of up to 63 characters that neither start nor end with a hyphen;
// a final dot is allowed.
bool isHostName(const QString& text) {
    // One character, up to 61 in the middle and one at the end make 63; the optional group lets a
    // single character stand alone.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = text;
    // The final dot goes before the split, or "printer.local." would end in an empty label and be
    // refused. An inner empty label, as in "a..b", still fails the pattern.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

} // namespace

PrinterAddressInput PrinterAddressInput::parse(const QString& address, const QString& port,
                                               const QList<QHostAddress>& broadcasts) {
    PrinterAddressInput input;
    // Stored before any check, so the host can be quoted in a message even when it is refused.
    input.m_host = address.trimmed();
    const QString portText = port.trimmed();

    if (input.m_host.isEmpty()) {
        input.m_problem = Problem::addressEmpty;
    } else if (looksNumeric(input.m_host)) {
        const std::optional<QHostAddress> literal = dottedQuad(input.m_host);
        if (!literal)
            input.m_problem = Problem::addressMalformed;
        else if (!canBePrinter(*literal, broadcasts))
            input.m_problem = Problem::addressNotAPrinter;
    } else if (!isHostName(input.m_host)) {
        input.m_problem = Problem::addressMalformed;
    }
    if (input.m_problem != Problem::none)
        return input;

    if (portText.isEmpty()) {
        input.m_port = printingPort;
        return input;
    }
    bool ok = false;
    const int number = portText.toInt(&ok);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The digit pattern is needed because toInt() also accepts a sign, as in "+9100". A number too
    // large for an int clears ok, while 70000 converts and fails the range test.
    if (!digits.match(portText).hasMatch() || !ok || number < 1 || number > 65535) {
        input.m_problem = Problem::portOutOfRange;
        return input;
    }
    if (std::find(clientPorts.begin(), clientPorts.end(), number) != clientPorts.end()) {
        input.m_problem = Problem::portReserved;
        return input;
    }
    input.m_port = quint16(number);
    return input;
}

bool PrinterAddressInput::canBePrinter(const QHostAddress& address, const QList<QHostAddress>& broadcasts) {
    if (address.isNull() || address.isMulticast() || address.isBroadcast())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() >> 24) == 0)
        return false; // 0.0.0.0/8: "this network", never a host to connect to
    return !broadcasts.contains(address);
}

QList<QHostAddress> PrinterAddressInput::systemBroadcasts() {
    QList<QHostAddress> broadcasts;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            // Worked out from the prefix: an address added without "brd" shows no broadcast address.
            const int prefix = entry.prefixLength();
            // Prefixes 31 and 32 leave no room for a broadcast address. The lower bound drops
            // unknown lengths, reported as -1, and keeps the shift below at 31 bits or less.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || prefix < 1 || prefix > 30)
                continue;
            const quint32 hostBits = (quint32(1) << (32 - prefix)) - 1;
            broadcasts.append(QHostAddress(entry.ip().toIPv4Address() | hostBits));
        }
    }
    return broadcasts;
}

QString PrinterAddressInput::problemKey() const {
    // Lists each value without a default, so a compiler can warn when a new problem has no key
    // here.
    switch (m_problem) {
    case Problem::none:
        break;
    case Problem::addressEmpty:
        return QStringLiteral("add_address_empty");
    case Problem::addressMalformed:
        return QStringLiteral("add_address_malformed");
    case Problem::addressNotAPrinter:
        return QStringLiteral("add_address_not_printer");
    case Problem::portOutOfRange:
        return QStringLiteral("add_address_port_invalid");
    case Problem::portReserved:
        return QStringLiteral("add_address_port_reserved");
    }
    return QString();
}
