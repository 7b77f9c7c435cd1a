#include "plain_web_socket_server.h"

#include <core/app_error.h>

#include <http_connection_guard.h>
#include <web_socket_text_frame.h>

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

const QByteArray forbidden = QByteArrayLiteral("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");

} // namespace

PlainWebSocketServer::PlainWebSocketServer(QObject* parent)
    : PlainWebSocketServer(HttpConnectionLimits{}, parent) {}

PlainWebSocketServer::PlainWebSocketServer(const HttpConnectionLimits& limits, QObject* parent)
    : QAbstractHttpServer(parent), m_limits(limits) {
    // Only upgrades are served: a body over 64 KiB is refused by its headers, before it is read.
    m_limits.maxBodySize = 64 * 1024;
    // Connected at once: QtHttpServer hands upgrades over only when someone listens for them.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &PlainWebSocketServer::onNewWebSocket);
}

void PlainWebSocketServer::listen(const QHostAddress& address, quint16 port) {
    auto* tcpServer = new HttpConnectionGuard(m_limits, this);
    tcpServer->setOversizedHandler([](const HttpConnectionGuard::RequestHead&) { return forbidden; });
    if (!tcpServer->listen(address, port)) {
        const QString text = QStringLiteral("Cannot listen on %1:%2: %3")
                                 .arg(address.toString())
                                 .arg(port)
                                 .arg(tcpServer->errorString());
        delete tcpServer;
        throw AppError(text);
    }
    connect(tcpServer, &HttpConnectionGuard::clientCutOff, this, &PlainWebSocketServer::clientCutOff);
    bind(tcpServer);
    m_guard = tcpServer;
}

int PlainWebSocketServer::connectionCount() const {
    return m_guard ? m_guard->connectionCount() : 0;
}

void PlainWebSocketServer::setOutputLimits(const ClientOutputLimits& limits) {
    m_limits.output = limits;
    if (m_guard)
        m_guard->setOutputLimits(limits);
}

qint64 PlainWebSocketServer::bufferedBytes() const {
    return m_guard ? m_guard->bufferedBytes() : 0;
}

bool PlainWebSocketServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // An upgrade is left unanswered here; Qt completes the handshake and reports it as a new connection.
    if (request.value(QByteArrayLiteral("upgrade")).toLower() == "websocket") {
        if (m_guard)
            m_guard->release(socket); // the WebSocket handshake has its own time-out
        return true;
    }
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
    while (std::unique_ptr<QWebSocket> connection = nextPendingWebSocketConnection()) {
        if (m_guard)
            WebSocketTextFrame::attachTcpSocket(connection.get(), m_guard->connectionOf(*connection));
        Q_EMIT clientConnected(connection.release());
    }
}
