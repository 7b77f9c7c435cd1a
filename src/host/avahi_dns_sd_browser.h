#pragma once

#include "avahi_qt_poll.h"

#include <platform/dns_sd_browser.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

// DNS-SD browsing through the system's Avahi daemon (libavahi-client over the system D-Bus), on the Qt
// event loop of the thread that makes it. The daemon is first asked for when browsing starts. Without a
// system bus the connection is tried again every retryInterval while browsing; with a bus but no daemon,
// Avahi's client waits for the daemon to appear (and to come back after a restart) by itself.
class AvahiDnsSdBrowser : public DnsSdBrowser {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds retryInterval{15'000};

    explicit AvahiDnsSdBrowser(QObject* parent = nullptr);
    ~AvahiDnsSdBrowser() override;
    AvahiDnsSdBrowser(const AvahiDnsSdBrowser&) = delete;
    AvahiDnsSdBrowser& operator=(const AvahiDnsSdBrowser&) = delete;

    void browse(const QStringList& types) override;
    void stop() override;

private:
    // Avahi's callbacks; `self` is the browser.
    static void _onClientState(AvahiClient* client, AvahiClientState state, void* self);
    static void _onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                          AvahiLookupResultFlags flags, void* self);
    static void _onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                           AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                           const char* host, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                           AvahiLookupResultFlags flags, void* self);

    void _connect();
    void _clientStateChanged(AvahiClient* client, AvahiClientState state);
    void _startBrowsers();
    void _freeBrowsers();
    void _freeClient();
    void _setAvailable(bool available, const QString& reason = {});

    // Before the client, which frees its watches and time-outs through it.
    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    bool m_running = false;
    QStringList m_types;
    QList<AvahiServiceBrowser*> m_browsers;
    QSet<AvahiServiceResolver*> m_resolvers;
    QTimer m_retry;
    // Unknown until the daemon has first been asked.
    std::optional<bool> m_available;
};
