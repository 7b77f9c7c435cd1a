#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>

// Resolves a printer's host name through the system's resolver (the hosts file, DNS, whatever the system
// is set up with), afresh at every call: a printer whose address changed (DHCP) is found at its new one.
// QHostInfo's asynchronous lookup would answer from its cache for a minute.
class HostNameResolver {
public:
    HostNameResolver() = delete;

    // The host as written when it is an address; else the name's first IPv4 address (else its first
    // address). Null when the name does not resolve before the deadline.
    static QCoro::Task<QHostAddress> resolve(QString host, QDeadlineTimer deadline);
};
