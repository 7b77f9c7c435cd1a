#include "web_socket_service.h"

#include "client_messages.h"
#include "plain_web_socket_server.h"

#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/translations.h>
#include <engine_io_server.h>
#include <models/local_printer.h>
#include <models/ordered_json_object.h>
#include <models/printing_job_data.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>
#include <services/print_service/printing_executor.h>
#include <socket_io_server.h>
#include <stack_trace.h>

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>

namespace {

const QString printingRoom = QStringLiteral("printingRoom");
const QString processingFailure = QStringLiteral("Error processing message from client: ");

// A port that reclamation has just freed can still be taken for a moment: by a stale hub that is only
// now going, or by a second hub started at the same time that is being ended. Binding is retried over
// this time before the listen error is reported.
constexpr std::chrono::milliseconds bindRetryTime{2000};
constexpr std::chrono::milliseconds bindRetryPause{100};

bool isAddressInUse(const std::exception& e) {
    return QString::fromUtf8(e.what()).contains(QStringLiteral("address is already in use"));
}

// Runs `listen` until it succeeds, fails for another cause, or the port stays taken for bindRetryTime.
// False when `owner` went away in the meantime.
template <class Listen> QCoro::Task<bool> listenRetrying(QPointer<QObject> owner, Listen listen) {
    const QDeadlineTimer deadline(bindRetryTime);
    while (true) {
        try {
            co_await listen();
            co_return true;
        } catch (const std::exception& e) {
            if (!isAddressInUse(e) || deadline.hasExpired())
                throw;
        }
        co_await QCoro::sleepFor(bindRetryPause);
        if (!owner)
            co_return false;
    }
}

} // namespace

WebSocketService::WebSocketService(PrintersController& printers, PrintingExecutor& executor,
                                   const Translations& translations, const QString& version, QObject* parent)
    : QObject(parent), _hubVersion(version), m_printers(printers), m_executor(executor),
      m_translations(translations), m_actions(_clientEvents()), _server(new SocketIoServer({}, this)) {
    connect(_server->engine(), &EngineIoServer::clientCutOff, this,
            [](const QString& text) { LogService::log(text); });
}

WebSocketService::~WebSocketService() {
    // The hub never stops the service; tests do. No handler may run on a half-destroyed object.
    m_closing = true;
    for (QWebSocket* connection : std::as_const(_webSocketClients)) {
        connection->disconnect(this);
        delete connection;
    }
    _webSocketClients.clear();
    delete _plainServer;
    delete _server;
}

QCoro::Task<void> WebSocketService::initService() {
    // A second start would register every handler twice and answer each event twice.
    if (m_started)
        co_return;
    m_started = true;
    m_pendingListens = 2;
    _server->onConnection([this](SocketIoSocket* socket) { _onSocketIoConnection(socket); });
    startDetached(_listenSocketIo());
    startDetached(_startPlainServer());
}

QCoro::Task<void> WebSocketService::_listenSocketIo() {
    try {
        // Created outside the co_await expression: GCC 12 would destroy its temporaries twice.
        auto listen = [this]() -> QCoro::Task<void> {
            const QHostAddress everyIPv4(QHostAddress::AnyIPv4);
            QCoro::Task<void> listening = _server->listen(socketIoPort, everyIPv4);
            co_await std::move(listening);
        };
        const QPointer<QObject> self(this);
        QCoro::Task<bool> listening = listenRetrying(self, std::move(listen));
        if (!co_await std::move(listening))
            co_return;
    } catch (const std::exception& e) {
        LogService::log(m_translations.get(QStringLiteral("log_ws_io_error")));
        LogService::error(QStringLiteral("Error at WebSocketService.initService.listen SocketIoServer"), e,
                          StackTrace::current());
    }
    --m_pendingListens;
}

QCoro::Task<void> WebSocketService::_startPlainServer() {
    try {
        auto* server = new PlainWebSocketServer(this);
        try {
            auto listen = [server]() -> QCoro::Task<void> {
                server->listen(QHostAddress::AnyIPv4, webSocketPort);
                co_return;
            };
            const QPointer<QObject> self(this);
            QCoro::Task<bool> listening = listenRetrying(self, std::move(listen));
            // Gone: the server went with the service, its child.
            if (!co_await std::move(listening))
                co_return;
        } catch (...) {
            delete server;
            throw;
        }
        connect(server, &PlainWebSocketServer::clientConnected, this, &WebSocketService::_handleNewClient);
        connect(server, &PlainWebSocketServer::clientCutOff, this,
                [](const QString& text) { LogService::log(text); });
        server->setOutputLimits(m_outputLimits);
        _plainServer = server;
        LogService::log(QStringLiteral("WebSocket server listening on port 2801"));
    } catch (const std::exception& e) {
        LogService::error(m_translations.get(QStringLiteral("log_ws_ws_error")), e, StackTrace::current());
    }
    --m_pendingListens;
}

void WebSocketService::_onSocketIoConnection(SocketIoSocket* socket) {
    socket->join(printingRoom);
    _checkConnectionStatus();
    LogService::log(QStringLiteral("New socket.io client with id: ") + socket->id() +
                    QStringLiteral(" joined the room"));
    m_webOrigins.noteConnection(socket->origin());
    _server->emitToRoom(printingRoom, QStringLiteral("hubVersion"), toCompactJson(QJsonValue(_hubVersion)));

    // Clang 14 (the checked build) cannot capture a structured binding: copy the name.
    for (const auto& [name, action] : m_actions)
        socket->on(name,
                   [this, event = name](const QJsonValue& payload) { _dispatchReporting(event, payload); });
    socket->on(QStringLiteral("disconnect"),
               [this, socket](const QJsonValue&) { _onSocketIoDisconnect(socket); });
}

void WebSocketService::_onSocketIoDisconnect(SocketIoSocket* socket) {
    if (m_closing)
        return;
    LogService::log(QStringLiteral("Disconnection event received from socket.io client ") + socket->id());
    if (socket->connected()) {
        LogService::log(socket->id() + QStringLiteral(" is still connected, closing the connection"));
        socket->disconnect(true);
    }
    _checkConnectionStatus();
}

void WebSocketService::_handleNewClient(QWebSocket* connection) {
    connection->setParent(this);
    // Qt's own bound only caps memory; ours is checked once a message is read, so that the 1009 close
    // frame reaches the client instead of a reset in the middle of its message.
    connection->setMaxAllowedIncomingMessageSize(quint64(maxMessageSize) * 2);
    connection->setMaxAllowedIncomingFrameSize(quint64(maxMessageSize) * 2);

    _webSocketClients.append(connection);
    _checkConnectionStatus();
    LogService::log(QStringLiteral("New standard WebSocket client joined the room"));
    m_webOrigins.noteConnection(connection->origin().toUtf8());
    connection->sendTextMessage(QString::fromUtf8(
        ClientMessages::envelope(QStringLiteral("hubVersion"), toCompactJson(QJsonValue(_hubVersion)))));

    connect(connection, &QWebSocket::textMessageReceived, this,
            [this, connection](const QString& text) { _onWebSocketMessage(connection, text); });
    connect(connection, &QWebSocket::binaryMessageReceived, this,
            [this, connection](const QByteArray& bytes) { _onWebSocketBinaryMessage(connection, bytes); });
    connect(connection, &QWebSocket::disconnected, this, [this, connection] {
        LogService::log(QStringLiteral("Disconnection event received from standard WebSocket client"));
        _removeWebSocketClient(connection);
        connection->deleteLater();
    });
    connect(connection, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, connection](QAbstractSocket::SocketError error) {
                // A peer that goes without a closing handshake has simply ended its stream.
                if (error == QAbstractSocket::RemoteHostClosedError)
                    return;
                LogService::error(QStringLiteral("Error from client: ") + connection->errorString(),
                                  connection->errorString(), StackTrace::current());
                _removeWebSocketClient(connection);
            });
}

void WebSocketService::_onWebSocketMessage(QWebSocket* connection, const QString& text) {
    // UTF-8 takes at most three bytes per UTF-16 unit.
    if (text.size() > maxMessageSize / 3) {
        const qint64 size = text.toUtf8().size();
        if (size > maxMessageSize) {
            LogService::error(processingFailure +
                                  QStringLiteral("a message of %1 bytes is over the limit of %2 bytes")
                                      .arg(size)
                                      .arg(maxMessageSize),
                              QStringLiteral("Message too large"), StackTrace::current());
            connection->close(QWebSocketProtocol::CloseCodeTooMuchData);
            return;
        }
    }
    try {
        const ClientMessages::ClientMessage message = ClientMessages::readEnvelope(text);
        _dispatch(message.event, message.data);
    } catch (const std::exception& e) {
        LogService::error(processingFailure + errorText(e), e, StackTrace::current());
    }
}

void WebSocketService::_onWebSocketBinaryMessage(QWebSocket* connection, const QByteArray& bytes) {
    if (bytes.size() > maxMessageSize) {
        LogService::error(processingFailure +
                              QStringLiteral("a message of %1 bytes is over the limit of %2 bytes")
                                  .arg(bytes.size())
                                  .arg(maxMessageSize),
                          QStringLiteral("Message too large"), StackTrace::current());
        connection->close(QWebSocketProtocol::CloseCodeTooMuchData);
        return;
    }
    const ClientMessages::BadMessageError error(QStringLiteral("binary messages are not accepted"));
    LogService::error(processingFailure + error.text(), error, StackTrace::current());
}

void WebSocketService::_removeWebSocketClient(QWebSocket* connection) {
    if (m_closing)
        return;
    _webSocketClients.removeOne(connection);
    _checkConnectionStatus();
}

void WebSocketService::_dispatchReporting(const QString& eventName, const QJsonValue& payload) {
    try {
        _dispatch(eventName, payload);
    } catch (const std::exception& e) {
        LogService::error(processingFailure + errorText(e), e, StackTrace::current());
    }
}

std::vector<std::pair<QString, WebSocketService::ClientAction>> WebSocketService::_clientEvents() {
    auto answer = [this](WebSocketEvent event) { return [this, event](const QJsonValue&) { emit(event); }; };
    auto execute = [this](PrintingJobType type) {
        return [this, type](const QJsonValue& payload) {
            // Not waited for: the executor serialises the jobs and reports their outcome itself.
            startDetached(m_executor.execute(type, payload));
        };
    };
    return {
        {QStringLiteral("invoicePrintersRequest"), answer(WebSocketEvent::invoicePrintersResponse)},
        {QStringLiteral("orderPrintersRequest"), answer(WebSocketEvent::orderPrintersResponse)},
        {QStringLiteral("invoicePrintingJob"), execute(PrintingJobType::invoice)},
        {QStringLiteral("orderPrintingJob"), execute(PrintingJobType::order)},
        {QStringLiteral("testPrintingJob"), execute(PrintingJobType::test)},
        {QStringLiteral("printerUpdate"),
         [this](const QJsonValue& payload) {
             m_printers.updateFromWebSocket(LocalPrinter::decode(payload));
             emit(WebSocketEvent::testPrintingJobResponse);
         }},
    };
}

void WebSocketService::_dispatch(const QString& eventName, const QJsonValue& payload) {
    // Other event names are not the hub's: they are ignored.
    for (const auto& [name, action] : m_actions) {
        if (name == eventName) {
            action(payload);
            return;
        }
    }
}

void WebSocketService::_checkConnectionStatus() {
    if (m_closing)
        return;
    const bool connected = !_webSocketClients.isEmpty() || !_server->connectedSockets().isEmpty();
    if (connected != m_isClientConnected)
        _setConnected(connected);
}

void WebSocketService::_setConnected(bool value) {
    if (!value)
        LogService::log(QStringLiteral("No client connected, changing status"));
    m_isClientConnected = value;
    Q_EMIT isClientConnectedChanged();
}

void WebSocketService::emit(WebSocketEvent event, const std::optional<QByteArray>& jsonData) {
    if (event == WebSocketEvent::orderPrintersResponse || event == WebSocketEvent::invoicePrintersResponse) {
        _emitPrinterList(event);
        return;
    }
    const QString name = wireName(event);
    if (event == WebSocketEvent::testPrintingJobResponse && !jsonData)
        _server->emitToRoom(printingRoom, QStringLiteral("sendPrintingJob"));
    else
        _server->emitToRoom(printingRoom, name, jsonData);
    // Written and framed only when someone will read it.
    if (!_webSocketClients.isEmpty())
        _sendToWebSocketClients(
            WebSocketTextFrame(QString::fromUtf8(ClientMessages::envelope(name, jsonData))));
}

void WebSocketService::_emitPrinterList(WebSocketEvent event) {
    const bool orders = event == WebSocketEvent::orderPrintersResponse;
    const PrintersController& printers = m_printers;
    PrinterListAnswer& answer = orders ? m_orderPrinters : m_invoicePrinters;
    const QString name = wireName(event);
    if (answer.list.update(orders ? printers.orderPrinters() : printers.invoicePrinters())) {
        answer.webSocketFrame =
            WebSocketTextFrame(QString::fromUtf8(ClientMessages::envelope(name, answer.list.text())));
    }
    _server->emitToRoom(printingRoom, name, answer.list.text());
    _sendToWebSocketClients(answer.webSocketFrame);
}

void WebSocketService::_sendToWebSocketClients(const WebSocketTextFrame& frame) {
    // A copy: a failing send may end a connection, which takes it out of the list.
    const QList<QWebSocket*> clients = _webSocketClients;
    if (clients.isEmpty())
        return;
    for (QWebSocket* connection : clients)
        frame.sendTo(connection);
    // Written once the requests that arrived together have all been answered: their answers leave in one
    // system call, and a broadcast reaches every client in the same turn of the event loop.
    m_flush.schedule();
}

void WebSocketService::_flushWebSocketClients() {
    // A copy: a failing write may end a connection, which takes it out of the list.
    const QList<QWebSocket*> clients = _webSocketClients;
    for (QWebSocket* connection : clients)
        connection->flush();
}

void WebSocketService::setClientOutputLimits(const ClientOutputLimits& limits) {
    m_outputLimits = limits;
    _server->engine()->setOutputLimits(limits);
    if (_plainServer)
        _plainServer->setOutputLimits(limits);
}

qint64 WebSocketService::clientBufferedBytes() const {
    return _server->engine()->bufferedBytes() + (_plainServer ? _plainServer->bufferedBytes() : 0);
}

void WebSocketService::sendPrintersToClient() {
    emit(WebSocketEvent::orderPrintersResponse);
    emit(WebSocketEvent::invoicePrintersResponse);
}

void WebSocketService::notifyFailedPrintingJob(const LocalPrinter& printer, const PrintingJob& job) {
    if (const std::optional<QByteArray> notice = ClientMessages::failureNotice(printer, job))
        emit(WebSocketEvent::failedPrintingJobNotification, notice);
}
