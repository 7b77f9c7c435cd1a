#pragma once

#include "sentry_dsn.h"
#include "stack_trace.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QNetworkAccessManager;

// Client of the error-reporting service (Sentry envelope API). Never blocks its caller: events are
// posted with QNetworkAccessManager and their replies are not waited for. Without a DSN nothing is sent.
class ErrorReporter : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dsn;
        double tracesSampleRate = 0.0; // kept for the caller's set-up; no tracing is sent
        QString release;               // empty: the application's version
        QString environment = QStringLiteral("production");
    };

    // Sent as sentry_client and as the event's SDK.
    static constexpr const char* clientName = "tesmor.error_reporting";
    static constexpr const char* clientVersion = "1.0.0";

    static ErrorReporter& instance();

    // An empty DSN turns sending off; an invalid one too, with one console warning.
    void init(const Options& options);
    bool isEnabled() const;
    const Options& options() const { return m_options; }

    // Sends one exception event; returns its event id (32 hex digits), or an empty text when nothing is sent.
    QString captureException(const QString& type, const QString& value, const StackTrace& trace);

Q_SIGNALS:
    // For tests and diagnostics: the endpoint accepted the event (ok) or the sending failed.
    void eventSent(const QString& eventId, bool ok);

private:
    explicit ErrorReporter(QObject* parent = nullptr);

    QByteArray envelope(const QString& eventId, const QString& type, const QString& value,
                        const StackTrace& trace) const;
    QByteArray authHeader() const;

    Options m_options;
    std::optional<SentryDsn> m_dsn;
    QNetworkAccessManager* m_network = nullptr;
};
