#pragma once

#include <core/app_error.h>

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

class LocalPrinter;
class PrintingJob;

// What the hub writes to the client, apart from the transports that carry it.
namespace ClientMessages {

// The envelope of the plain WebSocket server: {"event":<name>,"data":<json or null>}, compact.
QByteArray envelope(const QString& eventName, const std::optional<QByteArray>& jsonData);
// The failure notice's JSON array: bytes as "27, 64, 10", the printer, manual flag, client metadata.
// None when the job carries no metadata.
std::optional<QByteArray> failureNotice(const LocalPrinter& printer, const PrintingJob& job);

// What the client sent could not be read; reported with the connection kept.
class BadMessageError : public AppError {
public:
    using AppError::AppError;
};

// A plain WebSocket client's message: its "event" text and its "data" (null when missing).
struct ClientMessage {
    QString event;
    QJsonValue data;
};
// Reads a plain WebSocket client's envelope; throws an AppError when the text is not a JSON object
// with an "event" text.
ClientMessage readEnvelope(const QString& text);

} // namespace ClientMessages
