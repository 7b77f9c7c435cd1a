#pragma once

#include <QString>

// The events the hub sends; the name of a value is its name on the wire.
enum class WebSocketEvent {
    orderPrintersResponse,
    invoicePrintersResponse,
    testPrintingJobResponse,
    failedPrintingJobNotification,
};

QString wireName(WebSocketEvent event);
