/*
 * Notes what an answer needs from its request, then writes the answer through the responder.
 * exchange() is called while the request is at hand, and its result is passed to reply(), which
 * may run much later. replyError() goes through reply() too, but tooLargeAnswer() builds raw bytes
 * itself, so a change to the CORS or Connection headers has to be made in both.
 */
#include "engine_io_http.h"

#include <QHttpServerRequest>

EngineIoHttp::Exchange EngineIoHttp::exchange(const QHttpServerRequest& request, QTcpSocket* socket) {
    Exchange result;
    result.origin = request.value(QByteArrayLiteral("origin"));
    // A substring test, since the header may be a list such as "keep-alive, Close".
    result.closeAfterReply = request.value(QByteArrayLiteral("connection")).toLower().contains("close");
    result.privateNetworkAsked =
        request.method() == QHttpServerRequest::Method::Options &&
        request.value(QByteArrayLiteral("access-control-request-private-network")).trimmed().toLower() ==
            "true";
    // Held by a QPointer, so it turns null once the socket is deleted.
    result.socket = socket;
    return result;
}

void EngineIoHttp::reply(QHttpServerResponder& responder, const Exchange& exchange, Status status,
                         const QByteArray& contentType, const QByteArray& body, const Headers& extra) {
    if (!exchange.socket)
        return; // the client is gone; the responder would write to a freed socket
    responder.writeStatusLine(status);
    if (!contentType.isEmpty())
        responder.writeHeader(QByteArrayLiteral("Content-Type"), contentType);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    // Browsers refuse the wildcard for requests with credentials, so a known origin is echoed and
    // only then are credentials allowed.
    if (exchange.origin.isEmpty()) {
        responder.writeHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*"));
    } else {
        responder.writeHeader(QByteArrayLiteral("Access-Control-Allow-Credentials"),
                              QByteArrayLiteral("true"));
        responder.writeHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), exchange.origin);
    }
    // Browsers ask before a page from the internet reaches a local address; any page may use the hub.
    if (exchange.privateNetworkAsked)
        responder.writeHeader(QByteArrayLiteral("Access-Control-Allow-Private-Network"),
                              QByteArrayLiteral("true"));
    for (const auto& [key, value] : extra)
        responder.writeHeader(key, value);
    if (exchange.closeAfterReply)
        responder.writeHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    responder.writeBody(body);
    if (exchange.closeAfterReply)
        closeConnection(exchange);
}

void EngineIoHttp::replyError(QHttpServerResponder& responder, const Exchange& exchange, int code) {
    // The code is the index, so the order matters. A code out of range borrows the nearest
    // message, 9 that of 5, but the body keeps the number given.
    static const char* const messages[] = {
        "Transport unknown", "Session ID unknown", "Bad handshake method",
        "Bad request",       "Forbidden",          "Unsupported protocol version"};
    const QByteArray body = "{\"code\":" + QByteArray::number(code) + ",\"message\":\"" +
                            QByteArray(messages[qBound(0, code, 5)]) + "\"}";
    reply(responder, exchange, Status::BadRequest, QByteArrayLiteral("application/json"), body);
}

QByteArray EngineIoHttp::tooLargeAnswer(const QByteArray& origin, bool closeRequested) {
    QByteArray answer = "HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n";
    if (origin.isEmpty())
        answer += "Access-Control-Allow-Origin: *\r\n";
    else
        answer += "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Origin: " + origin + "\r\n";
    if (closeRequested)
        answer += "Connection: close\r\n";
    // The empty line ends the headers.
    return answer + "\r\n";
}

void EngineIoHttp::closeConnection(const Exchange& exchange) {
    // disconnectFromHost() lets data already written to the socket go out before it closes.
    if (exchange.socket)
        exchange.socket->disconnectFromHost();
}
