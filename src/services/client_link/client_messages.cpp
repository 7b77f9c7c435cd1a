/*
 * Turns a client's text into an event and its data, and builds the compact JSON for the other
 * direction by joining ready-made pieces of bytes. Reading first tries a cheap match for a bare
 * event name and falls back to QJsonDocument; both ways give null data when the message has none.
 */
#include "client_messages.h"

#include <models/local_printer.h>
#include <models/ordered_json_object.h>
#include <models/printing_job_data.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <charconv>
#include <iterator>

// The data is inserted as it stands, so it must already be valid JSON. Without data, the event "x"
// becomes {"event":"x","data":null}.
QByteArray ClientMessages::envelope(const QString& eventName, const std::optional<QByteArray>& jsonData) {
    return QByteArrayLiteral("{\"event\":") + toCompactJson(QJsonValue(eventName)) +
           QByteArrayLiteral(",\"data\":") + jsonData.value_or(QByteArrayLiteral("null")) + '}';
}

std::optional<QByteArray> ClientMessages::failureNotice(const LocalPrinter& printer, const PrintingJob& job) {
    if (!job.metadata)
        return std::nullopt;
    // "27, 64, 10", written in place: a job can carry millions of bytes, one small string each is too slow.
    QByteArray bytes;
    // Five bytes per value cover three digits and the separator; longer values only make the array
    // grow.
    bytes.reserve(job.bytes.size() * 5);
    char digits[16];
    for (qsizetype i = 0; i < job.bytes.size(); ++i) {
        if (i > 0)
            bytes.append(", ");
        const auto written = std::to_chars(std::begin(digits), std::end(digits), job.clientValue(i));
        bytes.append(digits, written.ptr - digits);
    }
    return '[' + toCompactJson(QJsonValue(QString::fromLatin1(bytes))) + ',' +
           printer.toJson().toCompactJson() + ',' + (job.isManualJob ? "true" : "false") + ',' +
           toCompactJson(QJsonValue(job.metadata->clientRef)) + ',' +
           toCompactJson(job.metadata->clientData) + ']';
}

namespace {

// The name in {"event":"<name>"} written without spaces or data, as clients send their requests; null for any
// other text, which the JSON parser reads.
std::optional<QString> plainEventName(const QString& text) {
    constexpr QStringView head = u"{\"event\":\"";
    constexpr QStringView tail = u"\"}";
    // The size test keeps head and tail from overlapping, as they would in {"event":"} with 11
    // characters against 10 + 2, and leaves an empty name to the parser. {"event":"ping"} has 16,
    // so the 4 characters from position 10 are the name.
    if (text.size() <= head.size() + tail.size() || !text.startsWith(head) || !text.endsWith(tail))
        return std::nullopt;
    const QStringView name = QStringView(text).sliced(head.size(), text.size() - head.size() - tail.size());
    // {"event":"a","data":"b"} matches head and tail as well; the quote after the a sends it to
    // the parser.
    for (const QChar c : name) {
        // Escapes, a closing quote and control characters are the JSON parser's to read or refuse.
        if (c == u'"' || c == u'\\' || c.unicode() < 0x20 || c.isSurrogate())
            return std::nullopt;
    }
    return name.toString();
}

} // namespace

ClientMessages::ClientMessage ClientMessages::readEnvelope(const QString& text) {
    if (std::optional<QString> name = plainEventName(text))
        return {*std::move(name), QJsonValue(QJsonValue::Null)};
    QJsonParseError parseError;
    // The parser sees UTF-8, so the offset in the error below counts bytes, not characters of the
    // text.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw BadMessageError(
            QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        throw BadMessageError(QStringLiteral("not a JSON object"));
    const QJsonObject message = document.object();
    const QJsonValue event = message.value(QStringLiteral("event"));
    if (!event.isString())
        throw BadMessageError(QStringLiteral("\"event\" is missing or not a text"));
    const QJsonValue data = message.value(QStringLiteral("data"));
    return {event.toString(), data.isUndefined() ? QJsonValue(QJsonValue::Null) : data};
}
