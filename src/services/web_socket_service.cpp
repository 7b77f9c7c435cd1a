#include "web_socket_service.h"

#include "log_service.h"

// The servers are added with the client link; until then the service only keeps its state.

WebSocketService::WebSocketService(const QString& version, QObject* parent)
    : ChangeNotifier(parent), _hubVersion(version) {}

WebSocketService::~WebSocketService() = default;

QCoro::Task<WebSocketService*> WebSocketService::getInstance() {
    co_return nullptr;
}

void WebSocketService::emit(WebSocketEvent, const std::optional<QByteArray>&) {}

// Both go through the virtual emit() without payload, so an override sees the order event first,
// then the invoice one.
void WebSocketService::sendPrintersToClient() {
    emit(WebSocketEvent::orderPrintersResponse);
    emit(WebSocketEvent::invoicePrintersResponse);
}

void WebSocketService::notifyFailedPrintingJob(const LocalPrinter&, const PrintingJob&) {}

// Stores the flag before notifying, so a listener that reads it sees the new value. Setting the
// same value again still notifies.
void WebSocketService::_setConnected(bool value) {
    if (!value)
        LogService::log(QStringLiteral("No client connected, changing status"));
    m_isClientConnected = value;
    notifyListeners();
}
