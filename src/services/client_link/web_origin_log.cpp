/*
 * Logs each distinct non-empty Origin once, up to 256 of them, then a single notice that recording
 * has stopped.
 */
#include "web_origin_log.h"

#include <services/log_service.h>

#include <QString>

namespace {

// The origin as a log line may show it: control characters and overlong texts are made harmless.
QString printable(const QByteArray& origin) {
    // The cut counts bytes, so a multi-byte character split at byte 200 decodes to a replacement
    // character.
    QString text = QString::fromUtf8(origin.left(WebOriginLog::maxLoggedLength));
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    if (origin.size() > WebOriginLog::maxLoggedLength)
        text += QStringLiteral("…");
    return text;
}

} // namespace

void WebOriginLog::noteConnection(const QByteArray& origin) {
    if (origin.isEmpty() || m_seen.contains(origin))
        return;
    // Tested after the lookup, so origins already seen stay silent when the set is full.
    if (m_seen.size() >= maxOrigins) {
        if (!m_full)
            LogService::log(QStringLiteral("Web clients came from over %1 origins: no more are recorded")
                                .arg(maxOrigins));
        m_full = true;
        return;
    }
    m_seen.insert(origin);
    LogService::log(QStringLiteral("Web client connected from ") + printable(origin));
}
