#include "plain_web_socket_server.h"

#include "app_error.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

PlainWebSocketServer::PlainWebSocketServer(QObject* parent) : QAbstractHttpServer(parent) {
    // Connected at once: QtHttpServer hands upgrades over only when someone listens for them.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &PlainWebSocketServer::onNewWebSocket);
}

void PlainWebSocketServer::listen(const QHostAddress& address, quint16 port) {
    auto* tcpServer = new QTcpServer(this);
    if (!tcpServer->listen(address, port)) {
        const QString text = QStringLiteral("Cannot listen on %1:%2: %3")
                                 .arg(address.toString())
                                 .arg(port)
                                 .arg(tcpServer->errorString());
        delete tcpServer;
        throw AppError(text);
    }
    bind(tcpServer);
}

bool PlainWebSocketServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // An upgrade is left unanswered here; Qt completes the handshake and reports it as a new connection.
    if (request.value(QByteArrayLiteral("upgrade")).toLower() == "websocket")
        return true;
    refuse(request, socket);
    return true;
}

void PlainWebSocketServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    refuse(request, socket);
}

void PlainWebSocketServer::refuse(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Forbidden);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArrayLiteral("0"));
    responder.writeBody(QByteArray());
    // The HTTP server keeps connections alive by itself.
    socket->disconnectFromHost();
}

void PlainWebSocketServer::onNewWebSocket() {
    while (std::unique_ptr<QWebSocket> connection = nextPendingWebSocketConnection())
        Q_EMIT clientConnected(connection.release());
}
