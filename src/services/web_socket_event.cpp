#include "web_socket_event.h"

QString wireName(WebSocketEvent event) {
    switch (event) {
    case WebSocketEvent::orderPrintersResponse:
        return QStringLiteral("orderPrintersResponse");
    case WebSocketEvent::invoicePrintersResponse:
        return QStringLiteral("invoicePrintersResponse");
    case WebSocketEvent::testPrintingJobResponse:
        return QStringLiteral("testPrintingJobResponse");
    case WebSocketEvent::failedPrintingJobNotification:
        return QStringLiteral("failedPrintingJobNotification");
    }
    return QString();
}
