#pragma once

#include <QByteArray>
#include <QString>

class QTcpSocket;
class QWebSocket;

// A text message framed once as a server sends it (one unmasked frame, the bytes QWebSocket would write)
// and written as is to every connection it goes to: a broadcast converts and frames its text once, and
// each connection costs one buffered write. Goes straight to the TCP socket under a WebSocket whose server
// attached it; otherwise, while the WebSocket is closing, and for a message QWebSocket would split into
// several frames, through QWebSocket as before.
class WebSocketTextFrame {
public:
    WebSocketTextFrame() = default;
    explicit WebSocketTextFrame(const QString& text);

    const QString& text() const { return m_text; }
    const QByteArray& bytes() const { return m_frame; }
    void sendTo(QWebSocket* webSocket) const;
    // The same, with the connection found by attachedTcpSocket() beforehand (null when none).
    void sendTo(QWebSocket* webSocket, QTcpSocket* attached) const;

    // Lets frames go straight to `tcpSocket`, the connection `webSocket` was upgraded from.
    static void attachTcpSocket(QWebSocket* webSocket, QTcpSocket* tcpSocket);
    // The connection attached to `webSocket`, null when none is (or it has gone).
    static QTcpSocket* attachedTcpSocket(const QWebSocket* webSocket);

private:
    QString m_text;
    QByteArray m_frame;
    qsizetype m_payloadSize = 0;
};
