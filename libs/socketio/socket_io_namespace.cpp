/*
 * Keeps the sockets of one namespace and sends events to all of them or to one room. An emit first
 * checks that somebody would receive it, then encodes the packet once and hands the same message
 * to each matching client. Events without attachments go through a cache holding the last message
 * per event name. Sockets enter and leave the list through add() and remove(), which the client
 * and socket classes call as friends.
 */
#include "socket_io_namespace.h"

#include "socket_io_client.h"
#include "socket_io_packet.h"
#include "socket_io_socket.h"
#include "socketio_logging.h"

#include <QPointer>

#include <algorithm>

SocketIoNamespace::SocketIoNamespace(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

void SocketIoNamespace::onConnection(ConnectionHandler handler) {
    m_connectionHandlers.append(std::move(handler));
}

SocketIoPacket SocketIoNamespace::eventPacket(const QString& eventName,
                                              const std::optional<QByteArray>& jsonArgument,
                                              const QList<QByteArray>& attachments) const {
    SocketIoPacket packet;
    packet.type = attachments.isEmpty() ? SocketIoPacket::Event : SocketIoPacket::BinaryEvent;
    packet.nsp = m_name;
    packet.data = SocketIoPacket::eventData(eventName, jsonArgument);
    packet.attachments = attachments;
    return packet;
}

void SocketIoNamespace::emitToRoom(const QString& room, const QString& eventName,
                                   const std::optional<QByteArray>& jsonArgument,
                                   const QList<QByteArray>& attachments) {
    // Writing the packet costs more than the rest of an event nobody receives.
    if (!hasReceivers(room))
        return;
    // encodedEvent() builds packets without attachments and compares only the JSON argument, so a
    // binary event is encoded anew each time.
    if (attachments.isEmpty())
        broadcast(room, encodedEvent(eventName, jsonArgument), attachments);
    else
        broadcast(room, EngineIoMessage(eventPacket(eventName, jsonArgument, attachments).encode()),
                  attachments);
}

bool SocketIoNamespace::hasReceivers(const QString& room) const {
    return std::any_of(m_sockets.cbegin(), m_sockets.cend(), [&room](const SocketIoSocket* socket) {
        // The same test as in broadcast(); the two must stay in step, or events would be skipped
        // or encoded for nobody. A socket whose m_client is null does not count as a receiver.
        return (room.isEmpty() || socket->isInRoom(room)) && socket->m_client;
    });
}

EngineIoMessage SocketIoNamespace::encodedEvent(const QString& eventName,
                                                const std::optional<QByteArray>& jsonArgument) {
    const auto found = m_encodedEvents.constFind(eventName);
    // One entry is kept per name, so an event alternating between two arguments misses every time.
    // An absent argument matches only an absent one, not an empty text.
    if (found != m_encodedEvents.cend() && found->argument == jsonArgument)
        return found->message;
    const EngineIoMessage message(eventPacket(eventName, jsonArgument, {}).encode());
    // Bounded: event names made up at run time must not make it grow without end.
    if (found != m_encodedEvents.cend() || m_encodedEvents.size() < maxEncodedEvents)
        m_encodedEvents.insert(eventName, {jsonArgument, message});
    return message;
}

void SocketIoNamespace::broadcast(const QString& room, const EngineIoMessage& encoded,
                                  const QList<QByteArray>& attachments) {
    for (SocketIoSocket* socket : std::as_const(m_sockets)) {
        if ((room.isEmpty() || socket->isInRoom(room)) && socket->m_client)
            socket->m_client->sendEncoded(encoded, attachments);
    }
}

SocketIoSocket* SocketIoNamespace::add(SocketIoClient* client) {
    // Socket ids as the reference server makes them: the session id on "/", "<nsp>#<sid>" elsewhere.
    const QString id = m_name == QLatin1String("/") ? client->id() : m_name + QLatin1Char('#') + client->id();
    auto* socket = new SocketIoSocket(id, this, client);
    // Each socket joins a room named after its own id, so passing that id to emitToRoom()
    // addresses this one socket.
    socket->join(id);
    m_sockets.append(socket);
    return socket;
}

void SocketIoNamespace::remove(SocketIoSocket* socket) {
    // Only takes the socket off the list, which ends its broadcasts; it is not deleted here.
    m_sockets.removeOne(socket);
}
