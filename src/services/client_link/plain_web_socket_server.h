#pragma once

#include <http_connection_limits.h>

#include <QAbstractHttpServer>
#include <QHostAddress>

class HttpConnectionGuard;
class QWebSocket;

// The HTTP side of the plain WebSocket server: upgrades on any path, without subprotocol; every other
// request gets 403 with an empty body and its connection closed, a body before it is read. Connections
// that do not complete their handshake in time are closed, and those over the cap refused.
class PlainWebSocketServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit PlainWebSocketServer(QObject* parent = nullptr);
    explicit PlainWebSocketServer(const HttpConnectionLimits& limits, QObject* parent = nullptr);

    // Open client connections, WebSockets included.
    int connectionCount() const;
    // Bounds on each connection's unsent output; applies to the open connections too.
    void setOutputLimits(const ClientOutputLimits& limits);
    // What the open connections hold in memory, unsent output and unread input.
    qint64 bufferedBytes() const;

    // Binds synchronously; throws AppError naming the address, port and cause.
    void listen(const QHostAddress& address, quint16 port);

Q_SIGNALS:
    // A completed upgrade. The receiver takes the connection over (it has no parent).
    void clientConnected(QWebSocket* connection);
    // A connection was closed because its client did not take its output; `text` names it and says why.
    void clientCutOff(const QString& text);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void refuse(const QHttpServerRequest& request, QTcpSocket* socket);
    void onNewWebSocket();

    HttpConnectionLimits m_limits;
    HttpConnectionGuard* m_guard = nullptr;
};
