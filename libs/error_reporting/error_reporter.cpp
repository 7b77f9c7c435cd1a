/*
 * Turns an exception into a Sentry event and posts it over HTTP without waiting for the answer.
 * init() comes first: whether the DSN parses decides if captureException() sends anything or
 * returns an empty text. For each event, captureException() fixes the id, builds the request and
 * has envelope() write the body; the outcome arrives later through eventSent(). The network
 * manager is kept between events, so captureException() must be called on the thread the reporter
 * lives in.
 */
#include "error_reporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace {

// A reply that never ends would otherwise stay in memory for the rest of the run.
constexpr int transferTimeoutMs = 30000;

QString utcTimestamp() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Compact output holds no raw line breaks, because JSON escapes those inside strings. envelope()
// depends on this: it uses a line break as the separator between its parts.
QByteArray jsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sentry wants the frames oldest first; a StackTrace holds the innermost frame first.
QJsonArray framesOf(const StackTrace& trace) {
    QJsonArray frames;
    const QList<StackFrame>& captured = trace.frames();
    for (auto it = captured.crbegin(); it != captured.crend(); ++it) {
        QJsonObject frame;
        if (!it->function.isEmpty())
            frame.insert(QStringLiteral("function"), it->function);
        if (!it->file.isEmpty()) {
            frame.insert(QStringLiteral("filename"), it->file);
            if (it->line > 0)
                frame.insert(QStringLiteral("lineno"), it->line);
        }
        // Written in base 16, so 4096 becomes "0x1000"; address 0 means that none was captured.
        if (it->address != 0)
            frame.insert(QStringLiteral("instruction_addr"),
                         QStringLiteral("0x") + QString::number(it->address, 16));
        // A frame with neither function nor file is still added, so the depth of the stack stays
        // right.
        frames.append(frame);
    }
    return frames;
}

} // namespace

ErrorReporter::ErrorReporter(QObject* parent) : QObject(parent) {}

ErrorReporter& ErrorReporter::instance() {
    // Created at the first call and never deleted, so no destructor runs during static
    // destruction, when the application object may be gone.
    static ErrorReporter* reporter = new ErrorReporter();
    return *reporter;
}

void ErrorReporter::init(const Options& options) {
    m_options = options;
    m_dsn = SentryDsn::parse(options.dsn);
    // The DSN itself is not printed: it belongs in the envelopes only.
    if (!m_dsn && !options.dsn.trimmed().isEmpty())
        qWarning("Error reporting is off: the configured DSN is not valid");
}

bool ErrorReporter::isEnabled() const {
    return m_dsn.has_value();
}

// Reads m_dsn without a check, so a parsed DSN is a precondition; captureException() tests it
// first.
QByteArray ErrorReporter::authHeader() const {
    return QStringLiteral("Sentry sentry_version=7, sentry_client=%1/%2, sentry_key=%3")
        .arg(QLatin1String(clientName), QLatin1String(clientVersion), m_dsn->publicKey)
        .toUtf8();
}

QByteArray ErrorReporter::envelope(const QString& eventId, const QString& type, const QString& value,
                                   const StackTrace& trace) const {
    // Taken once, so that the event's timestamp and the envelope's sent_at agree.
    const QString now = utcTimestamp();
    const QString release =
        m_options.release.isEmpty() ? QCoreApplication::applicationVersion() : m_options.release;

    QJsonObject exception{
        {QStringLiteral("type"), type},
        {QStringLiteral("value"), value},
    };
    const QJsonArray frames = framesOf(trace);
    if (!frames.isEmpty())
        exception.insert(QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), frames}});

    QJsonObject event{
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("timestamp"), now},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("level"), QStringLiteral("error")},
        {QStringLiteral("environment"), m_options.environment},
        {QStringLiteral("sdk"), QJsonObject{{QStringLiteral("name"), QLatin1String(clientName)},
                                            {QStringLiteral("version"), QLatin1String(clientVersion)}}},
        {QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}}},
    };
    // Still empty when neither the options nor the application give a version; the key is then
    // left out.
    if (!release.isEmpty())
        event.insert(QStringLiteral("release"), release);
    // The payload is serialized before the item header, whose length must be its size in bytes:
    // {"a":1} gives 7. The line break added after it is not counted.
    const QByteArray payload = jsonLine(event);

    const QJsonObject header{
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("dsn"), m_options.dsn.trimmed()},
        {QStringLiteral("sent_at"), now},
    };
    const QJsonObject itemHeader{
        {QStringLiteral("type"), QStringLiteral("event")},
        {QStringLiteral("content_type"), QStringLiteral("application/json")},
        {QStringLiteral("length"), qint64(payload.size())},
    };
    return jsonLine(header) + '\n' + jsonLine(itemHeader) + '\n' + payload + '\n';
}

QString ErrorReporter::captureException(const QString& type, const QString& value, const StackTrace& trace) {
    // Sending needs the event loop of a running application.
    if (!m_dsn || !QCoreApplication::instance())
        return QString();

    // Id128 gives the bare hex digits, without braces or dashes.
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    QNetworkRequest request(m_dsn->envelopeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(clientName) + '/' + clientVersion);
    request.setRawHeader(QByteArrayLiteral("X-Sentry-Auth"), authHeader());
    // Running into the timeout aborts the reply, which still emits finished, so the handler below
    // frees it and reports a failure.
    request.setTransferTimeout(transferTimeoutMs);

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply = m_network->post(request, envelope(eventId, type, value, trace));
    // The id and the reply pointer are captured by value because this method has returned long
    // before the handler runs.
    connect(reply, &QNetworkReply::finished, this, [this, reply, eventId] {
        // Without an HTTP response the attribute is invalid and toInt() gives 0, which the range
        // check below counts as a failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        // Deletion is deferred because the reply is still emitting the signal that is being
        // handled.
        reply->deleteLater();
        Q_EMIT eventSent(eventId, ok);
    });
    return eventId;
}
