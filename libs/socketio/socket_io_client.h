#pragma once

#include "engine_io_message.h"
#include "socket_io_decoder.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class EngineIoSession;
class SocketIoServer;
class SocketIoSocket;

// The Socket.IO side of one Engine.IO session: decodes its messages and routes them to the sockets of
// the namespaces it joined.
class SocketIoClient : public QObject {
    Q_OBJECT
public:
    SocketIoClient(EngineIoSession* session, SocketIoServer* server);

    const QString& id() const { return m_id; }
    // The Origin header the connection was opened with; empty for clients that are not web pages.
    const QByteArray& origin() const { return m_origin; }
    // Joins a namespace and runs its connection handlers; the CONNECT of "/" went out with the handshake.
    void connectNamespace(const QString& name);
    void sendEncoded(const QString& text, const QList<QByteArray>& attachments);
    // A packet encoded once for every client it goes to.
    void sendEncoded(const EngineIoMessage& message, const QList<QByteArray>& attachments);
    // Every socket leaves (the client is told), then the session closes.
    void disconnectAll();
    void removeSocket(SocketIoSocket* socket);

private:
    void onText(const QString& text);
    void onBinary(const QByteArray& bytes);
    void onDecoded(const SocketIoDecoder::Result& result);
    void onSessionClosed(const QString& reason);
    void sendPacket(const SocketIoPacket& packet);

    QString m_id;
    QByteArray m_origin;
    QPointer<EngineIoSession> m_session;
    SocketIoServer* m_server;
    SocketIoDecoder m_decoder;
    QHash<QString, SocketIoSocket*> m_sockets;
};
