#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>

class QHttpServerRequest;

// Writing the Engine.IO server's HTTP answers: CORS for any origin, an explicit Content-Length (the
// HTTP server keeps connections alive and relies on it), and closing when the client asked for it.
class EngineIoHttp {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    using Status = QHttpServerResponder::StatusCode;

    // What an answer needs to know about the request it answers, kept while a poll is held.
    struct Exchange {
        QByteArray origin;
        bool closeAfterReply = false;
        // A preflight asking whether a page may reach this server on a private network.
        bool privateNetworkAsked = false;
        QPointer<QTcpSocket> socket;
    };

    static Exchange exchange(const QHttpServerRequest& request, QTcpSocket* socket);

    static void reply(QHttpServerResponder& responder, const Exchange& exchange, Status status,
                      const QByteArray& contentType, const QByteArray& body, const Headers& extra = {});
    // 400 with the JSON error body of the protocol: 0 transport unknown, 1 session ID unknown,
    // 2 bad handshake method, 3 bad request, 5 unsupported protocol version.
    static void replyError(QHttpServerResponder& responder, const Exchange& exchange, int code);
    // 413 with no body, for a request refused by its headers: the bytes reply() would write.
    static QByteArray tooLargeAnswer(const QByteArray& origin, bool closeRequested);
    // Closes the connection once the answer has been written.
    static void closeConnection(const Exchange& exchange);
};
