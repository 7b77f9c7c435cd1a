#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The parts of a Sentry DSN ("https://<public key>@<host>[:port]/<project id>").
struct SentryDsn {
    QString publicKey;
    QUrl envelopeUrl; // <scheme>://<host>[:port]/api/<project id>/envelope/
    QString projectId;

    static std::optional<SentryDsn> parse(const QString& dsn);
};
