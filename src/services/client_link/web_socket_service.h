#pragma once

#include "web_origin_log.h"
#include "web_socket_event.h"

#include <client_output_limits.h>
#include <end_of_turn_call.h>
#include <models/encoded_printer_list.h>
#include <web_socket_text_frame.h>

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class LocalPrinter;
class PlainWebSocketServer;
class PrintersController;
class PrintingExecutor;
class PrintingJob;
class QWebSocket;
class SocketIoServer;
class SocketIoSocket;
class Translations;

// The client link: Socket.IO on 2800 and plain WebSocket on 2801, the same events on both.
// It answers from the printer registry and hands print jobs to the executor; the operations that the
// printing side's signals reach are virtual so tests can listen with a double.
class WebSocketService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isClientConnected READ isClientConnected NOTIFY isClientConnectedChanged)
public:
    static constexpr quint16 socketIoPort = 2800;
    static constexpr quint16 webSocketPort = 2801;
    // Largest message accepted from a plain WebSocket client, in UTF-8 bytes.
    static constexpr qint64 maxMessageSize = 10'000'000;

    // The printer lists come from `printers`, the client's jobs go to `executor`, the log lines are in
    // `translations`; `version` is the hub's.
    WebSocketService(PrintersController& printers, PrintingExecutor& executor,
                     const Translations& translations, const QString& version, QObject* parent = nullptr);
    ~WebSocketService() override;

    // Starts both servers; their failures are reported here and never reach the caller. Only the first
    // call does anything.
    QCoro::Task<void> initService();

    // `jsonData` is compact JSON text; none sends the event without payload.
    virtual void emit(WebSocketEvent event, const std::optional<QByteArray>& jsonData = std::nullopt);
    virtual void sendPrintersToClient();
    virtual void notifyFailedPrintingJob(const LocalPrinter& printer, const PrintingJob& job);

    bool isClientConnected() const { return m_isClientConnected; }
    // Whether a server is still trying to bind its port (a taken port is retried for a while).
    bool isStarting() const { return m_pendingListens > 0; }
    const QString& hubVersion() const { return _hubVersion; }

    // Bounds on the output each client connection may leave untaken, on both servers, the open
    // connections included. A client kept over the hard limit is closed with an event log line.
    void setClientOutputLimits(const ClientOutputLimits& limits);
    // What the client connections of both servers hold in memory, unsent output and unread input.
    qint64 clientBufferedBytes() const;

Q_SIGNALS:
    void isClientConnectedChanged();

protected:
    void _setConnected(bool value);

private:
    QCoro::Task<void> _listenSocketIo();
    QCoro::Task<void> _startPlainServer();
    void _onSocketIoConnection(SocketIoSocket* socket);
    void _onSocketIoDisconnect(SocketIoSocket* socket);
    void _handleNewClient(QWebSocket* connection);
    void _onWebSocketMessage(QWebSocket* connection, const QString& text);
    void _onWebSocketBinaryMessage(QWebSocket* connection, const QByteArray& bytes);
    void _removeWebSocketClient(QWebSocket* connection);
    void _checkConnectionStatus();
    void _emitPrinterList(WebSocketEvent event);
    // Framed once for all of them.
    void _sendToWebSocketClients(const WebSocketTextFrame& frame);
    void _flushWebSocketClients();

    // The client's events and their actions, shared by both servers. An action throws what the services
    // throw.
    using ClientAction = std::function<void(const QJsonValue& payload)>;
    std::vector<std::pair<QString, ClientAction>> _clientEvents();
    void _dispatch(const QString& eventName, const QJsonValue& payload);
    // Runs a client event's action; a failure is reported and the connection carries on.
    void _dispatchReporting(const QString& eventName, const QJsonValue& payload);

    QString _hubVersion;
    PrintersController& m_printers;
    PrintingExecutor& m_executor;
    const Translations& m_translations;
    const std::vector<std::pair<QString, ClientAction>> m_actions;
    SocketIoServer* _server;
    PlainWebSocketServer* _plainServer = nullptr;
    QList<QWebSocket*> _webSocketClients;
    // A printer list and its plain WebSocket message, written and framed again only when the list changes.
    struct PrinterListAnswer {
        EncodedPrinterList list;
        WebSocketTextFrame webSocketFrame;
    };
    PrinterListAnswer m_orderPrinters;
    PrinterListAnswer m_invoicePrinters;
    ClientOutputLimits m_outputLimits;
    WebOriginLog m_webOrigins;
    bool m_isClientConnected = false;
    bool m_started = false;
    int m_pendingListens = 0;
    bool m_closing = false;
    EndOfTurnCall m_flush{[this] { _flushWebSocketClients(); }};
};
