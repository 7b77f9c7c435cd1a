#pragma once

#include "engine_io_options.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>

class EngineIoSession;
class HttpConnectionGuard;

// Engine.IO protocol revision 3 over HTTP long polling and WebSocket, on QtHttpServer. Every request
// under `options.path` + "/" is served; other paths get 404. New clients arrive through connection().
class EngineIoServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit EngineIoServer(const EngineIoOptions& options = {}, QObject* parent = nullptr);
    ~EngineIoServer() override;

    // Starts listening and returns the bound port (useful with port 0). Throws ListenError.
    quint16 startListening(const QHostAddress& address, quint16 port);

    // A message sent to every client right after its open packet, in the same poll response.
    void setInitialMessage(const QString& message) { m_initialMessage = message; }
    const EngineIoOptions& options() const { return m_options; }
    // Open client connections, WebSockets included.
    int connectionCount() const;
    // Bounds on each connection's unsent output, and (the hard limit) on what a polling session holds for
    // its next poll; applies to the open connections and sessions too.
    void setOutputLimits(const ClientOutputLimits& limits);
    // What the open connections hold in memory, unsent output and unread input, and what the polling
    // sessions hold for their next poll.
    qint64 bufferedBytes() const;

Q_SIGNALS:
    // A client has completed its handshake. The session belongs to the server and is deleted later,
    // after it has emitted finished().
    void connection(EngineIoSession* session);
    // A connection or polling session was closed because its client did not take its output; `text` names
    // the client and says why.
    void clientCutOff(const QString& text);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    bool isOurPath(const QString& path) const;
    EngineIoSession* createSession(const QByteArray& origin);
    QByteArray refuseOversized(const QByteArray& target, const QByteArray& origin, bool closeRequested,
                               qint64 size);
    void onNewWebSocket();

    EngineIoOptions m_options;
    QString m_initialMessage;
    QHash<QString, EngineIoSession*> m_sessions;
    HttpConnectionGuard* m_guard = nullptr;
};
