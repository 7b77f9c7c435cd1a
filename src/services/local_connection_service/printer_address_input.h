#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// What the user typed to add a printer by its address: an IPv4 address or a host name, and a port (the
// printing port when left empty). Checked before anything is tried; a problem names the field it is about.
class PrinterAddressInput {
public:
    enum class Problem {
        none,
        addressEmpty,
        // Neither a dotted IPv4 address nor a host name.
        addressMalformed,
        // Multicast, broadcast or unspecified: no printer can be there.
        addressNotAPrinter,
        // Not a number from 1 to 65535.
        portOutOfRange,
        // One of the hub's own client ports.
        portReserved,
    };

    // `broadcasts` are the local networks' broadcast addresses, refused like 255.255.255.255.
    static PrinterAddressInput parse(const QString& address, const QString& port,
                                     const QList<QHostAddress>& broadcasts = {});
    // Whether a resolved address can be a printer's: not multicast, broadcast or unspecified.
    static bool canBePrinter(const QHostAddress& address, const QList<QHostAddress>& broadcasts = {});
    // The broadcast addresses of the subnets of the system's IPv4 addresses.
    static QList<QHostAddress> systemBroadcasts();

    Problem problem() const { return m_problem; }
    bool isValid() const { return m_problem == Problem::none; }
    bool isPortProblem() const {
        return m_problem == Problem::portOutOfRange || m_problem == Problem::portReserved;
    }
    // The address as typed, trimmed; a host name keeps its case.
    const QString& host() const { return m_host; }
    quint16 port() const { return m_port; }
    // The translation key of the problem's message; empty when there is none.
    QString problemKey() const;

private:
    Problem m_problem = Problem::none;
    QString m_host;
    quint16 m_port = 0;
};
