#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>

class QWebSocket;

// The HTTP side of the plain WebSocket server: upgrades on any path, without subprotocol; every other
// request gets 403 with an empty body and its connection closed.
class PlainWebSocketServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit PlainWebSocketServer(QObject* parent = nullptr);

    // Binds synchronously; throws AppError naming the address, port and cause.
    void listen(const QHostAddress& address, quint16 port);

Q_SIGNALS:
    // A completed upgrade. The receiver takes the connection over (it has no parent).
    void clientConnected(QWebSocket* connection);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void refuse(const QHttpServerRequest& request, QTcpSocket* socket);
    void onNewWebSocket();
};
