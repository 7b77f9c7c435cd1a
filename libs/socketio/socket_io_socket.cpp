/*
 * Represents one client in one namespace, with its rooms and its event handlers. Incoming packets
 * enter through onPacket(); an event goes first to the handlers for all events, then to those
 * registered for its name. Outgoing events are built by the namespace and handed to the client in
 * encoded form. Closing from either end meets in onClose(), which takes effect once; after it,
 * sends and joins do nothing.
 */
#include "socket_io_socket.h"

#include "socket_io_client.h"
#include "socket_io_namespace.h"
#include "socket_io_packet.h"
#include "socketio_logging.h"

#include <QJsonDocument>

namespace {

// Handlers are the application's code: a throwing handler must not take the server down.
template <class Call> void runHandler(const QString& socketId, const QString& eventName, Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        qCWarning(lcSocketIo).noquote() << QStringLiteral("Handler of %1 on socket %2 threw: %3")
                                               .arg(eventName, socketId, QString::fromUtf8(error.what()));
    } catch (...) {
        qCWarning(lcSocketIo).noquote()
            << QStringLiteral("Handler of %1 on socket %2 threw an unknown exception")
                   .arg(eventName, socketId);
    }
}

} // namespace

// The origin is copied so that it can still be read when the client object has gone; m_client, a
// QPointer, turns null by then.
SocketIoSocket::SocketIoSocket(const QString& id, SocketIoNamespace* nsp, SocketIoClient* client)
    : QObject(nsp), m_id(id), m_origin(client->origin()), m_namespace(nsp), m_client(client) {}

void SocketIoSocket::on(const QString& eventName, Handler handler) {
    // Kept apart from the client's events, so a client that sends an event named "disconnect" does
    // not set off these handlers.
    if (eventName == QLatin1String("disconnect"))
        m_disconnectHandlers.append(std::move(handler));
    else
        m_handlers[eventName].append(std::move(handler));
}

void SocketIoSocket::onAnyEvent(EventHandler handler) {
    m_anyHandlers.append(std::move(handler));
}

void SocketIoSocket::join(const QString& room) {
    // A join after closing is ignored, so it cannot refill the rooms that onClose() has cleared.
    if (m_connected)
        m_rooms.insert(room);
}

void SocketIoSocket::leave(const QString& room) {
    m_rooms.remove(room);
}

void SocketIoSocket::emitEvent(const QString& eventName, const std::optional<QByteArray>& jsonArgument,
                               const QList<QByteArray>& attachments) {
    sendPacket(m_namespace->eventPacket(eventName, jsonArgument, attachments));
}

void SocketIoSocket::sendPacket(const SocketIoPacket& packet) {
    // Both checks count: the client object may have gone while the flag is still set.
    if (m_connected && m_client)
        m_client->sendEncoded(packet.encode(), packet.attachments);
}

void SocketIoSocket::disconnect(bool closeTransport) {
    if (!m_connected)
        return;
    if (closeTransport && m_client) {
        m_client->disconnectAll(); // this socket included
        return;
    }
    SocketIoPacket packet;
    packet.type = SocketIoPacket::Disconnect;
    packet.nsp = m_namespace->name();
    // Has to come before onClose(), which clears m_connected and would make sendPacket() drop the
    // packet.
    sendPacket(packet);
    onClose(QStringLiteral("server namespace disconnect"));
}

void SocketIoSocket::onPacket(const SocketIoPacket& packet) {
    if (!m_connected)
        return;
    switch (packet.type) {
    case SocketIoPacket::Event:
    case SocketIoPacket::BinaryEvent:
        onEvent(packet);
        break;
    case SocketIoPacket::Disconnect:
        onClose(QStringLiteral("client namespace disconnect"));
        break;
    default:
        // Acknowledgements: the server never asks for any. Errors: clients do not send them.
        break;
    }
}

void SocketIoSocket::onEvent(const SocketIoPacket& packet) {
    // Read once by the decoder; a packet without it is read here.
    const QJsonArray data =
        packet.dataArray.isEmpty() ? QJsonDocument::fromJson(packet.data).array() : packet.dataArray;
    // The first element is the event's name, so an empty array or one such as `[5]` has nothing to
    // be dispatched by.
    if (data.isEmpty() || !data.first().isString()) {
        qCWarning(lcSocketIo).noquote()
            << QStringLiteral("Socket %1 sent an event without a name; ignored").arg(m_id);
        return;
    }
    const QString name = data.first().toString();
    if (!m_anyHandlers.isEmpty()) {
        SocketIoEvent event;
        event.name = name;
        event.arguments = data;
        // Leaves the arguments alone: `["move",1,2]` gives the name "move" and the arguments
        // `[1,2]`.
        event.arguments.removeFirst();
        event.attachments = packet.attachments;
        event.ackId = packet.id;
        // A copy: a handler may register handlers or disconnect this socket.
        const QList<EventHandler> anyHandlers = m_anyHandlers;
        for (const EventHandler& handler : anyHandlers)
            runHandler(m_id, name, [&] { handler(event); });
    }
    // Looked up after the handlers above have run: one they added for this name takes part, and if
    // they closed the socket the list is empty. Being a copy, it also stays steady while its own
    // handlers run.
    const QList<Handler> handlers = m_handlers.value(name);
    if (handlers.isEmpty())
        return;
    // `["hello",1,2]` passes on 1 alone; `["hello"]` passes Undefined, which a handler can tell
    // from a JSON null.
    const QJsonValue first = data.size() > 1 ? data.at(1) : QJsonValue(QJsonValue::Undefined);
    for (const Handler& handler : handlers)
        runHandler(m_id, name, [&] { handler(first); });
}

void SocketIoSocket::onClose(const QString& reason) {
    if (!m_connected)
        return;
    // Cleared before anything else, so a disconnect() called from a handler below returns at once.
    m_connected = false;
    m_rooms.clear();
    m_namespace->remove(this);
    if (m_client)
        m_client->removeSocket(this);
    // Taking the list out leaves the member empty, so a handler that registers another one does
    // not change the list being walked.
    const QList<Handler> handlers = std::exchange(m_disconnectHandlers, {});
    for (const Handler& handler : handlers)
        runHandler(m_id, QStringLiteral("disconnect"), [&] { handler(QJsonValue(reason)); });
    // Releases whatever the handlers captured. onEvent() works on copies, so this is possible even
    // when one of its handlers caused the close.
    m_handlers.clear();
    m_anyHandlers.clear();
    // Deferred because this may be running inside a handler or onPacket() of this very object.
    deleteLater();
}
