#pragma once

#include "engine_io_message.h"
#include "socket_io_packet.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SocketIoClient;
class SocketIoSocket;

// A Socket.IO namespace: its connected sockets, their rooms and the connection handlers.
class SocketIoNamespace : public QObject {
    Q_OBJECT
public:
    using ConnectionHandler = std::function<void(SocketIoSocket* socket)>;

    SocketIoNamespace(const QString& name, QObject* parent = nullptr);

    const QString& name() const { return m_name; }
    void onConnection(ConnectionHandler handler);
    // Connected sockets, oldest first.
    const QList<SocketIoSocket*>& connectedSockets() const { return m_sockets; }

    // Sends one event to every connected socket in `room`. The argument is compact JSON text, sent as
    // written (never parsed again, so its key order stays); none sends the event without argument.
    void emitToRoom(const QString& room, const QString& eventName,
                    const std::optional<QByteArray>& jsonArgument = std::nullopt,
                    const QList<QByteArray>& attachments = {});

    SocketIoPacket eventPacket(const QString& eventName, const std::optional<QByteArray>& jsonArgument,
                               const QList<QByteArray>& attachments) const;

private:
    friend class SocketIoClient;
    friend class SocketIoSocket;

    SocketIoSocket* add(SocketIoClient* client);
    void remove(SocketIoSocket* socket);
    // Sends a packet encoded once to every connected socket in `room` (every socket when empty).
    void broadcast(const QString& room, const EngineIoMessage& encoded, const QList<QByteArray>& attachments);
    // Whether a broadcast to `room` would reach anyone.
    bool hasReceivers(const QString& room) const;
    // An event packet, written again only when the event's argument differs from the one it last went
    // out with: an unchanged answer (a printer list asked for again) is sent as the same message, whose
    // WebSocket frame is made once.
    EngineIoMessage encodedEvent(const QString& eventName, const std::optional<QByteArray>& jsonArgument);

    struct EncodedEvent {
        std::optional<QByteArray> argument;
        EngineIoMessage message;
    };
    static constexpr qsizetype maxEncodedEvents = 64;

    QString m_name;
    QList<SocketIoSocket*> m_sockets;
    QList<ConnectionHandler> m_connectionHandlers;
    QHash<QString, EncodedEvent> m_encodedEvents;
};
