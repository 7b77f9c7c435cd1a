/*
 * Turns Avahi's callbacks into the found, removed, available and unavailable signals for a list of
 * service types. browse() stores the types and opens a client if there is none; the client's state
 * callback then tells when browsers may run, each new service gets a short-lived resolver, and a
 * usable answer becomes found. Creating the client already calls back, so both _connect and
 * _clientStateChanged can start the browsers, and an empty m_browsers shows that this is still to
 * be done. stop() empties the type list, which also makes a later _connect do nothing.
 */
#include "avahi_dns_sd_browser.h"

#include <services/log_service.h>

#include <avahi-common/address.h>
#include <avahi-common/error.h>

namespace {

QString avahiError(int error) {
    return QString::fromUtf8(avahi_strerror(error));
}

} // namespace

AvahiDnsSdBrowser::AvahiDnsSdBrowser(QObject* parent) : DnsSdBrowser(parent) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryInterval);
    connect(&m_retry, &QTimer::timeout, this, &AvahiDnsSdBrowser::_connect);
}

// Runs before the members are destroyed, so m_poll is still there when the client gives back its
// watches and time-outs.
AvahiDnsSdBrowser::~AvahiDnsSdBrowser() {
    _freeClient();
}

// Replaces the earlier types rather than adding to them. While a client exists but is not running,
// the types are only stored; the next running state starts them.
void AvahiDnsSdBrowser::browse(const QStringList& types) {
    _freeBrowsers();
    m_types = types;
    if (!m_client)
        _connect();
    else if (m_running)
        _startBrowsers();
}

void AvahiDnsSdBrowser::stop() {
    m_types.clear();
    m_retry.stop();
    // The client stays: the next browse starts without asking the bus again.
    _freeBrowsers();
}

void AvahiDnsSdBrowser::_connect() {
    // The retry timer may fire after a browse() has already connected; a second client would then
    // replace the first without freeing it.
    if (m_client || m_types.isEmpty())
        return;
    int error = 0;
    // The state callback runs inside avahi_client_new already, before m_client is set.
    AvahiClient* client = avahi_client_new(m_poll.api(), AVAHI_CLIENT_NO_FAIL,
                                           &AvahiDnsSdBrowser::_onClientState, this, &error);
    if (!client) {
        // No system bus at all: Avahi's client cannot wait for it, so this side does.
        _setAvailable(false, avahiError(error));
        // The timer is single-shot, so each failed attempt arms the next one.
        m_retry.start();
        return;
    }
    m_client = client;
    // Needed when the running state was reported during avahi_client_new, where
    // _clientStateChanged saw m_client still unset and started nothing.
    if (m_running && m_browsers.isEmpty())
        _startBrowsers();
}

void AvahiDnsSdBrowser::_onClientState(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<AvahiDnsSdBrowser*>(self)->_clientStateChanged(client, state);
}

void AvahiDnsSdBrowser::_clientStateChanged(AvahiClient* client, AvahiClientState state) {
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // Browsing works in every server state; only publishing would wait for RUNNING.
        m_running = true;
        // A directly connected slot may call browse() here and start the browsers itself; the
        // emptiness check below then keeps them from being started twice, as it does when the
        // server moves from REGISTERING to RUNNING.
        _setAvailable(true);
        // During avahi_client_new the browsers are started by _connect, once m_client is set.
        if (m_client == client && m_browsers.isEmpty())
            _startBrowsers();
        return;
    case AVAHI_CLIENT_CONNECTING:
        // The client is kept, since it reconnects by itself; its browsers are made anew from
        // m_types at the next running state.
        m_running = false;
        _freeBrowsers();
        _setAvailable(false, QStringLiteral("the Avahi daemon is not running"));
        return;
    case AVAHI_CLIENT_FAILURE: {
        m_running = false;
        // Read before anything is freed, because later calls on the client can change its last
        // error.
        const QString reason = avahiError(avahi_client_errno(client));
        _freeBrowsers();
        _setAvailable(false, reason);
        // The daemon went away (or the bus did): a new client waits for it again. Not from inside the
        // client's own callback.
        QTimer::singleShot(0, this, [this, client] {
            // The captured pointer is only compared, as that client may have been freed before
            // this runs.
            if (m_client != client)
                return;
            _freeClient();
            _connect();
        });
        return;
    }
    }
}

// Expects a client in a running state and an empty m_browsers, since it only appends. A type that
// Avahi refuses is logged and skipped, and the others still start.
void AvahiDnsSdBrowser::_startBrowsers() {
    for (const QString& type : std::as_const(m_types)) {
        AvahiServiceBrowser* browser =
            avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.toUtf8().constData(),
                                      nullptr, AvahiLookupFlags(0), &AvahiDnsSdBrowser::_onBrowse, this);
        if (!browser) {
            LogService::log(QStringLiteral("DNS-SD: cannot browse for %1: %2")
                                .arg(type, avahiError(avahi_client_errno(m_client))));
            continue;
        }
        m_browsers.append(browser);
    }
}

void AvahiDnsSdBrowser::_onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                                  AvahiBrowserEvent event, const char* name, const char* type,
                                  const char* domain, AvahiLookupResultFlags, void* self) {
    auto* browser = static_cast<AvahiDnsSdBrowser*>(self);
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        // Asks on the interface and protocol of the announcement, and for an IPv4 address only.
        // The resolver is remembered so that _freeBrowsers can cancel it while it is unanswered.
        AvahiServiceResolver* resolver = avahi_service_resolver_new(
            browser->m_client, interface, protocol, name, type, domain, AVAHI_PROTO_INET, AvahiLookupFlags(0),
            &AvahiDnsSdBrowser::_onResolve, self);
        if (resolver)
            browser->m_resolvers.insert(resolver);
        else
            LogService::log(QStringLiteral("DNS-SD: cannot resolve \"%1\" (%2): %3")
                                .arg(QString::fromUtf8(name), QString::fromUtf8(type),
                                     avahiError(avahi_client_errno(browser->m_client))));
        return;
    }
    case AVAHI_BROWSER_REMOVE:
        // A removal carries no host, address or port, so receivers have to match it by name, type
        // and domain.
        Q_EMIT browser->removed(DnsSdService{.name = QString::fromUtf8(name),
                                             .type = QString::fromUtf8(type),
                                             .domain = QString::fromUtf8(domain),
                                             .host = QString(),
                                             .address = QString(),
                                             .port = 0});
        return;
    case AVAHI_BROWSER_FAILURE:
        // The client's state tells whether the daemon went; a browser alone failing is only noted.
        LogService::log(QStringLiteral("DNS-SD: browsing failed: %1")
                            .arg(avahiError(avahi_client_errno(browser->m_client))));
        return;
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        return;
    }
}

void AvahiDnsSdBrowser::_onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                   AvahiResolverEvent event, const char* name, const char* type,
                                   const char* domain, const char* host, const AvahiAddress* address,
                                   uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* self) {
    auto* browser = static_cast<AvahiDnsSdBrowser*>(self);
    // Taken out of the set first, so that a slot calling browse() or stop() cannot make
    // _freeBrowsers free it a second time.
    browser->m_resolvers.remove(resolver);
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        const DnsSdService service{.name = QString::fromUtf8(name),
                                   .type = QString::fromUtf8(type),
                                   .domain = QString::fromUtf8(domain),
                                   .host = QString::fromUtf8(host ? host : ""),
                                   .address = QString::fromLatin1(text),
                                   .port = port};
        // One answer is enough, so the resolver ends here; the texts have already been copied into
        // service.
        avahi_service_resolver_free(resolver);
        Q_EMIT browser->found(service);
        return;
    }
    // Reached on a failed lookup and also on an answer without an IPv4 address. The error is read
    // through the resolver, which must therefore be freed last.
    LogService::log(QStringLiteral("DNS-SD: \"%1\" (%2) could not be resolved: %3")
                        .arg(QString::fromUtf8(name), QString::fromUtf8(type),
                             avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver)))));
    avahi_service_resolver_free(resolver);
}

// Leaves m_types alone, so that the same types can be started again after a reconnect.
void AvahiDnsSdBrowser::_freeBrowsers() {
    for (AvahiServiceResolver* resolver : std::as_const(m_resolvers))
        avahi_service_resolver_free(resolver);
    m_resolvers.clear();
    for (AvahiServiceBrowser* browser : std::as_const(m_browsers))
        avahi_service_browser_free(browser);
    m_browsers.clear();
}

// Browsers and resolvers go first: avahi_client_free would free those still attached, leaving
// dangling pointers in the two containers.
void AvahiDnsSdBrowser::_freeClient() {
    _freeBrowsers();
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    m_running = false;
}

// Signals changes only. The unset initial value equals neither true nor false, so the first report
// is emitted; with no bus, the first failure emits unavailable, and the retry 15 seconds later
// finds false already stored and stays silent.
void AvahiDnsSdBrowser::_setAvailable(bool available, const QString& reason) {
    if (m_available == available)
        return;
    // Stored before the signal, so that a slot leading back here compares with the new state.
    m_available = available;
    if (available)
        Q_EMIT this->available();
    else
        Q_EMIT unavailable(reason);
}
