#pragma once

#include "http_connection_limits.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class HttpConnectionWatch;
class QTcpSocket;
class QWebSocket;

// The listening socket of an HTTP server on QtHttpServer, watching each client connection before the
// server reads it: refuses connections over the cap, closes those that do not finish their request headers
// in time or stay idle without a session, and refuses a request by its Content-Length before its body
// is read. Connections handed over to WebSocket, or bound to a live session, are never timed out.
// Every connection's unsent output is bounded (see ClientOutputLimits): above the high-water mark it
// is not read from until it has taken its answers, and one that stays above the hard limit is closed.
class HttpConnectionGuard : public QTcpServer {
    Q_OBJECT
public:
    // What is known of a request once its headers are in.
    struct RequestHead {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QByteArray origin;
        bool closeAfterReply = false;
        qint64 contentLength = 0;
    };
    // The answer to a request whose body is over the bound; the default is a bare 413. The guard writes
    // it, then reads and drops what the client still sends until it closes, so the answer reaches it.
    using OversizedHandler = std::function<QByteArray(const RequestHead& head)>;

    explicit HttpConnectionGuard(const HttpConnectionLimits& limits, QObject* parent = nullptr);
    ~HttpConnectionGuard() override;

    void setOversizedHandler(OversizedHandler handler) { m_oversized = std::move(handler); }
    // The connection carries the requests of `session`: it is kept while the session lives.
    void bindToSession(QTcpSocket* socket, QObject* session);
    // The connection speaks WebSocket from now on: no HTTP time-out or bound applies any more.
    void release(QTcpSocket* socket);
    // The connection `webSocket` was upgraded from, found by its peer; null when it is not one of these.
    QTcpSocket* connectionOf(const QWebSocket& webSocket) const;

    int connectionCount() const { return m_connections; }
    const HttpConnectionLimits& limits() const { return m_limits; }
    // Applies to the open connections too.
    void setOutputLimits(const ClientOutputLimits& limits);
    // What the open connections hold in memory: output not yet taken by the kernel, input not yet read.
    qint64 bufferedBytes() const;

Q_SIGNALS:
    // A connection was closed because its client did not take its output; `text` names it and says why.
    void clientCutOff(const QString& text);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class HttpConnectionWatch;
    QByteArray oversizedAnswer(const RequestHead& head) const;
    void forget(QTcpSocket* socket);
    void checkOutputs();

    HttpConnectionLimits m_limits;
    OversizedHandler m_oversized;
    int m_connections = 0;
    QHash<QTcpSocket*, HttpConnectionWatch*> m_watches;
    QTimer m_outputCheck;
};
