/*
 * Builds the wire bytes of a WebSocket text message once, so they can be written to many
 * connections. For each connection sendTo() chooses between the raw TCP socket and QWebSocket
 * itself. The TCP socket is found through a small child object of the WebSocket, so the direct
 * path needs attachTcpSocket() to have been called before.
 */
#include "web_socket_text_frame.h"

#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>

namespace {

// Child of a WebSocket: the TCP socket it was upgraded from, which QWebSocket writes to and owns.
class AttachedTcpSocket final : public QObject {
    Q_OBJECT
public:
    AttachedTcpSocket(QTcpSocket* socket, QWebSocket* parent) : QObject(parent), m_socket(socket) {}
    QTcpSocket* socket() const { return m_socket; }

private:
    // Turns null when the TCP socket is destroyed, which sends later messages through QWebSocket.
    QPointer<QTcpSocket> m_socket;
};

} // namespace

QTcpSocket* WebSocketTextFrame::attachedTcpSocket(const QWebSocket* webSocket) {
    const auto* attached = webSocket->findChild<AttachedTcpSocket*>(QString(), Qt::FindDirectChildrenOnly);
    return attached ? attached->socket() : nullptr;
}

WebSocketTextFrame::WebSocketTextFrame(const QString& text) : m_text(text) {
    const QByteArray payload = text.toUtf8();
    m_payloadSize = payload.size();
    // Ten bytes is the longest header: two fixed ones and a 64-bit length.
    m_frame.reserve(payload.size() + 10);
    m_frame.append(char(0x81)); // FIN, text
    // Lengths below 126 fit in the second byte; 126 and 127 announce a 16-bit or 64-bit big-endian
    // length. A payload of 300 bytes starts 81 7E 01 2C.
    if (payload.size() < 126) {
        m_frame.append(char(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        m_frame.append(char(126));
        const quint16 length = qToBigEndian(quint16(payload.size()));
        m_frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    } else {
        m_frame.append(char(127));
        const quint64 length = qToBigEndian(quint64(payload.size()));
        m_frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    }
    m_frame.append(payload);
}

void WebSocketTextFrame::sendTo(QWebSocket* webSocket) const {
    sendTo(webSocket, attachedTcpSocket(webSocket));
}

void WebSocketTextFrame::sendTo(QWebSocket* webSocket, QTcpSocket* socket) const {
    // The size compared is that of the UTF-8 bytes, not the number of characters.
    if (!socket || webSocket->state() != QAbstractSocket::ConnectedState ||
        quint64(m_payloadSize) > webSocket->outgoingFrameSize()) {
        webSocket->sendTextMessage(m_text);
        return;
    }
    socket->write(m_frame);
}

void WebSocketTextFrame::attachTcpSocket(QWebSocket* webSocket, QTcpSocket* tcpSocket) {
    // The WebSocket owns the new object, so it is deleted along with it.
    if (tcpSocket && !attachedTcpSocket(webSocket))
        new AttachedTcpSocket(tcpSocket, webSocket);
}

#include "web_socket_text_frame.moc"
