#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// One service that a host on the network advertises through DNS-SD, resolved to an IPv4 address.
struct DnsSdService {
    // The advertised instance name, e.g. "Kitchen TM-T20".
    QString name;
    // The service type, e.g. "_pdl-datastream._tcp".
    QString type;
    QString domain;
    // The advertising host's name, e.g. "printer-1.local".
    QString host;
    // The IPv4 address text; empty in removed(), where nothing is resolved.
    QString address;
    quint16 port = 0;

    // The same advertisement: equal name, type and domain.
    bool sameInstance(const DnsSdService& other) const {
        return name == other.name && type == other.type && domain == other.domain;
    }
};

// The services that hosts on the local network advertise through DNS-SD, as the platform's own
// responder sees them. The platform's adapter fills it; everything above works with this interface only.
// While browsing, found() tells of each service as soon as it is resolved and removed() when its host
// withdraws it; unavailable() tells that the platform's responder cannot be reached (told again only
// after available() has been told), and the adapter keeps trying on its own.
class DnsSdBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts browsing for `types` (e.g. "_pdl-datastream._tcp"), replacing any earlier browse.
    virtual void browse(const QStringList& types) = 0;
    // Stops browsing; nothing more is told until the next browse().
    virtual void stop() = 0;

Q_SIGNALS:
    void found(const DnsSdService& service);
    void removed(const DnsSdService& service);
    void unavailable(const QString& reason);
    void available();
};
