#pragma once

#include <QByteArray>
#include <QSet>

// Which web pages use the hub: the event log records the Origin of the first browser connection from each
// site ("Web client connected from https://pos.example"), on either server, once per run. Clients that
// send no Origin (programs rather than pages) are not recorded. The origins remembered are bounded, since
// any local program can make one up per connection.
class WebOriginLog {
public:
    static constexpr qsizetype maxOrigins = 256;
    // Longer origins are cut in the log line.
    static constexpr qsizetype maxLoggedLength = 200;

    void noteConnection(const QByteArray& origin);

private:
    QSet<QByteArray> m_seen;
    bool m_full = false;
};
