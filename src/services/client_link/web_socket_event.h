#pragma once

#include <QObject>
#include <QString>

namespace WebSocketEvents {
Q_NAMESPACE

// The events the hub sends; the name of a value is its name on the wire.
enum class WebSocketEvent {
    orderPrintersResponse,
    invoicePrintersResponse,
    testPrintingJobResponse,
    failedPrintingJobNotification,
};
Q_ENUM_NS(WebSocketEvent)

} // namespace WebSocketEvents

using WebSocketEvent = WebSocketEvents::WebSocketEvent;

QString wireName(WebSocketEvent event);
