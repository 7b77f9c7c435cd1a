#include "sentry_dsn.h"

std::optional<SentryDsn> SentryDsn::parse(const QString& dsn) {
    const QUrl url(dsn, QUrl::StrictMode);
    if (!url.isValid() || url.userName().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString projectId = path.mid(slash + 1);
    if (projectId.isEmpty())
        return std::nullopt;
    SentryDsn parsed;
    parsed.publicKey = url.userName();
    parsed.projectId = projectId;
    QUrl envelope;
    envelope.setScheme(url.scheme());
    envelope.setHost(url.host());
    envelope.setPort(url.port());
    envelope.setPath(path.left(slash) + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    parsed.envelopeUrl = envelope;
    return parsed;
}
