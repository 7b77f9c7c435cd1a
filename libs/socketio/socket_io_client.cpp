/*
 * Connects one session's messages to the sockets of its namespaces, in both directions. Incoming
 * text and binary messages pass through a single decoder, and a finished packet either joins a
 * namespace or goes to the socket stored under its namespace name. Outgoing packets leave as one
 * text message followed by their attachments. When the session closes, the sockets are told, the
 * map is emptied and the object schedules its own deletion.
 */
#include "socket_io_client.h"

#include "engine_io_session.h"
#include "socket_io_namespace.h"
#include "socket_io_server.h"
#include "socket_io_socket.h"
#include "socketio_logging.h"

SocketIoClient::SocketIoClient(EngineIoSession* session, SocketIoServer* server)
    : QObject(server), m_id(session->id()), m_origin(session->origin()), m_session(session), m_server(server),
      m_decoder(session->options().maxAttachments, session->options().maxPayload) {
    // Both message kinds feed the same decoder, so their relative order decides whether a binary
    // packet can be reassembled.
    connect(session, &EngineIoSession::textMessage, this, &SocketIoClient::onText);
    connect(session, &EngineIoSession::binaryMessage, this, &SocketIoClient::onBinary);
    connect(session, &EngineIoSession::closed, this, &SocketIoClient::onSessionClosed);
}

void SocketIoClient::connectNamespace(const QString& name) {
    // A repeated CONNECT for a joined namespace is ignored, so its handlers do not run a second
    // time.
    if (m_sockets.contains(name))
        return;
    SocketIoNamespace* nsp = m_server->findNamespace(name);
    if (!nsp) {
        SocketIoPacket error;
        error.type = SocketIoPacket::Error;
        error.nsp = name;
        error.data = QByteArrayLiteral("\"Invalid namespace\"");
        sendPacket(error);
        return;
    }
    SocketIoSocket* socket = nsp->add(this);
    // Stored before the handlers run, so that removeSocket() can already find the socket if one of
    // them drops it.
    m_sockets.insert(name, socket);
    if (name != QLatin1String("/")) {
        SocketIoPacket connectPacket;
        connectPacket.type = SocketIoPacket::Connect;
        connectPacket.nsp = name;
        sendPacket(connectPacket);
    }
    // A handler may destroy the socket, which nulls the guard, or register another handler, which
    // changes the namespace's list; hence the guard and the copy.
    const QPointer<SocketIoSocket> guard = socket;
    const auto handlers = nsp->m_connectionHandlers;
    for (const auto& handler : handlers) {
        if (!guard || !guard->connected())
            break; // an earlier handler disconnected it
        // An exception ends just the handler that threw it: the next ones still run, and nothing
        // propagates to the caller.
        try {
            handler(socket);
        } catch (const std::exception& error) {
            qCWarning(lcSocketIo).noquote() << QStringLiteral("Connection handler of %1 threw: %2")
                                                   .arg(name, QString::fromUtf8(error.what()));
        } catch (...) {
            qCWarning(lcSocketIo).noquote()
                << QStringLiteral("Connection handler of %1 threw an unknown exception").arg(name);
        }
    }
}

void SocketIoClient::sendPacket(const SocketIoPacket& packet) {
    sendEncoded(packet.encode(), packet.attachments);
}

void SocketIoClient::sendEncoded(const QString& text, const QList<QByteArray>& attachments) {
    sendEncoded(EngineIoMessage(text), attachments);
}

void SocketIoClient::sendEncoded(const EngineIoMessage& message, const QList<QByteArray>& attachments) {
    // Output for a session that is gone or no longer open is dropped silently.
    if (!m_session || !m_session->isOpen())
        return;
    m_session->sendMessage(message);
    for (const QByteArray& attachment : attachments)
        m_session->sendBinary(attachment);
}

void SocketIoClient::disconnectAll() {
    // Iterates over a copy, since removeSocket() erases from m_sockets.
    const auto sockets = m_sockets.values();
    for (SocketIoSocket* socket : sockets)
        socket->disconnect(false);
    if (m_session)
        m_session->close();
}

void SocketIoClient::removeSocket(SocketIoSocket* socket) {
    // The map is keyed by namespace name, so finding a socket by pointer takes a scan.
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
        if (it.value() == socket) {
            m_sockets.erase(it);
            return;
        }
    }
}

void SocketIoClient::onText(const QString& text) {
    onDecoded(m_decoder.addText(text));
}

void SocketIoClient::onBinary(const QByteArray& bytes) {
    onDecoded(m_decoder.addBinary(bytes));
}

void SocketIoClient::onDecoded(const SocketIoDecoder::Result& result) {
    if (!result.error.isEmpty()) {
        qCWarning(lcSocketIo).noquote()
            << QStringLiteral("Socket.IO client %1 sent a malformed packet (%2); closing its connection")
                   .arg(m_id, result.error);
        if (m_session)
            m_session->closeOnError(QStringLiteral("parse error"));
        return;
    }
    // Neither error nor packet means the decoder has stored a binary packet.
    if (!result.packet)
        return; // attachments still to come
    const SocketIoPacket& packet = *result.packet;
    if (packet.type == SocketIoPacket::Connect) {
        // A namespace may carry a query ("/admin?token=x"); only the path names it.
        connectNamespace(packet.nsp.section(QLatin1Char('?'), 0, 0));
        return;
    }
    // A packet for a namespace this client has not joined finds no socket and is dropped.
    if (SocketIoSocket* socket = m_sockets.value(packet.nsp))
        socket->onPacket(packet);
}

void SocketIoClient::onSessionClosed(const QString& reason) {
    const auto sockets = m_sockets.values();
    for (SocketIoSocket* socket : sockets)
        socket->onClose(reason);
    m_sockets.clear();
    // Deletion waits for the event loop because this slot runs inside the session's closed signal.
    deleteLater();
}
