#pragma once

#include "stack_trace.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Client of the error-reporting service (Sentry envelope API). Never blocks its caller: events are
// posted with QNetworkAccessManager and their replies are not waited for. Without a DSN nothing is sent.
class ErrorReporter : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dsn;
        double tracesSampleRate = 0.0;
        QString release;
        QString environment = QStringLiteral("production");
    };

    static ErrorReporter& instance();

    void init(const Options& options);
    bool isEnabled() const;
    const Options& options() const { return m_options; }

    // Sends one exception event; returns its event id, or an empty text when nothing is sent.
    QString captureException(const QString& type, const QString& value, const StackTrace& trace);

Q_SIGNALS:
    // For tests and diagnostics: an event was handed to the network (or failed to be).
    void eventSent(const QString& eventId, bool ok);

private:
    explicit ErrorReporter(QObject* parent = nullptr);

    Options m_options;
    QNetworkAccessManager* m_network = nullptr;
};
