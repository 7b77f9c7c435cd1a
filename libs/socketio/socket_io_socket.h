#pragma once

#include "socket_io_event.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class SocketIoClient;
class SocketIoNamespace;
struct SocketIoPacket;

// One client's connection to one namespace. Owned by the server; deleted later once disconnected, so a
// pointer stays usable until the handlers that received it have returned.
class SocketIoSocket : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonValue& firstArgument)>;
    using EventHandler = std::function<void(const SocketIoEvent& event)>;

    const QString& id() const { return m_id; }
    bool connected() const { return m_connected; }
    // The Origin header the client's connection was opened with; empty for clients that are not web pages.
    const QByteArray& origin() const { return m_origin; }

    // Handlers for a client event; the handler receives the first argument (Undefined when there is
    // none). "disconnect" handlers run once when the connection ends and receive the reason text.
    void on(const QString& eventName, Handler handler);
    // A handler for every client event, with all its arguments.
    void onAnyEvent(EventHandler handler);

    void join(const QString& room);
    void leave(const QString& room);
    bool isInRoom(const QString& room) const { return m_rooms.contains(room); }

    // Sends to this connection only. The argument is compact JSON text, sent as written; with
    // attachments it refers to them by placeholders.
    void emitEvent(const QString& eventName, const std::optional<QByteArray>& jsonArgument = std::nullopt,
                   const QList<QByteArray>& attachments = {});

    // Leaves the namespace (the client is told); with closeTransport the client's whole connection closes.
    void disconnect(bool closeTransport = false);

private:
    friend class SocketIoClient;
    friend class SocketIoNamespace;

    SocketIoSocket(const QString& id, SocketIoNamespace* nsp, SocketIoClient* client);

    void onPacket(const SocketIoPacket& packet);
    void onEvent(const SocketIoPacket& packet);
    void onClose(const QString& reason);
    void sendPacket(const SocketIoPacket& packet);

    QString m_id;
    QByteArray m_origin;
    SocketIoNamespace* m_namespace;
    QPointer<SocketIoClient> m_client;
    bool m_connected = true;
    QSet<QString> m_rooms;
    QHash<QString, QList<Handler>> m_handlers;
    QList<Handler> m_disconnectHandlers;
    QList<EventHandler> m_anyHandlers;
};
