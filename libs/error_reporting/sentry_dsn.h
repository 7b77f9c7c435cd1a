#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The parts of a Sentry DSN ("<scheme>://<public key>@<host>[:port][/<path>]/<project id>").
struct SentryDsn {
    QString publicKey;
    QUrl envelopeUrl; // <scheme>://<host>[:port][/<path>]/api/<project id>/envelope/
    QString projectId;

    // None unless the text is an http(s) URL with a public key, a host and a project id.
    static std::optional<SentryDsn> parse(const QString& dsn);
};
