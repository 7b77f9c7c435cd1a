/*
 * Splits a DSN into key and project id and derives the address that events are posted to.
 */
#include "sentry_dsn.h"

std::optional<SentryDsn> SentryDsn::parse(const QString& dsn) {
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.userName().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QString path = url.path();
    // The last path segment is the project id and the rest stays as a prefix: "/a/42" gives
    // "/a/api/42/envelope/". A trailing slash leaves the id empty, so the DSN is refused.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString projectId = path.mid(slash + 1);
    if (slash < 0 || projectId.isEmpty())
        return std::nullopt;
    SentryDsn parsed;
    parsed.publicKey = url.userName();
    parsed.projectId = projectId;
    QUrl envelope;
    envelope.setScheme(scheme);
    envelope.setHost(url.host());
    // port() is -1 when the DSN names none, which leaves the port unset here too.
    envelope.setPort(url.port());
    envelope.setPath(path.left(slash) + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    parsed.envelopeUrl = envelope;
    return parsed;
}
