/*
 * Joins an Engine.IO server to a set of Socket.IO namespaces. Each new engine session gets a
 * client object that enters "/" at once, and the room and socket calls made at this level are
 * passed on to the root namespace. Namespaces are created by name on first use and kept in one
 * map, while listening is left to the engine.
 */
#include "socket_io_server.h"

#include "engine_io_server.h"
#include "engine_io_session.h"
#include "socket_io_client.h"
#include "socket_io_packet.h"

#include <QCoroTimer>
#include <QTimer>

// of() already writes to m_namespaces in the initializer list, which works because the map is
// declared before m_root in the class. Keep that order.
SocketIoServer::SocketIoServer(const Options& options, QObject* parent)
    : QObject(parent), m_engine(new EngineIoServer(options, this)), m_root(of(QStringLiteral("/"))) {
    // The CONNECT of "/" travels with the handshake, saving a round trip.
    SocketIoPacket connectPacket;
    connectPacket.type = SocketIoPacket::Connect;
    m_engine->setInitialMessage(connectPacket.encode());
    connect(m_engine, &EngineIoServer::connection, this, &SocketIoServer::onSession);
}

SocketIoServer::~SocketIoServer() {
    // Sessions go with the engine; their clients must not hear of it half-way through destruction.
    m_engine->disconnect(this);
    // Clients go before the engine, since they were built on its sessions.
    for (SocketIoClient* client : findChildren<SocketIoClient*>(Qt::FindDirectChildrenOnly))
        delete client;
    delete m_engine;
    m_engine = nullptr;
}

void SocketIoServer::onConnection(SocketIoNamespace::ConnectionHandler handler) {
    m_root->onConnection(std::move(handler));
}

QCoro::Task<void> SocketIoServer::listen(quint16 port, QHostAddress address) {
    // Held across the wait, so that a failed start reaches the awaiting caller on a later turn
    // just as success does.
    std::exception_ptr failure;
    try {
        m_port = m_engine->startListening(address, port);
    } catch (...) {
        failure = std::current_exception();
    }
    // The outcome is reported on a later turn of the event loop, never inside the call.
    QTimer turn;
    turn.setSingleShot(true);
    // A zero timeout fires once control is back in the event loop.
    turn.start(0);
    co_await turn;
    if (failure)
        std::rethrow_exception(failure);
}

SocketIoNamespace* SocketIoServer::of(const QString& name) {
    // "admin" and "/admin" lead to the same namespace here; findNamespace() looks the name up as
    // given.
    QString key = name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
    if (SocketIoNamespace* existing = m_namespaces.value(key))
        return existing;
    auto* nsp = new SocketIoNamespace(key, this);
    m_namespaces.insert(key, nsp);
    return nsp;
}

const QList<SocketIoSocket*>& SocketIoServer::connectedSockets() const {
    return m_root->connectedSockets();
}

void SocketIoServer::emitToRoom(const QString& room, const QString& eventName,
                                const std::optional<QByteArray>& jsonArgument,
                                const QList<QByteArray>& attachments) {
    m_root->emitToRoom(room, eventName, jsonArgument, attachments);
}

void SocketIoServer::onSession(EngineIoSession* session) {
    auto* client = new SocketIoClient(session, this);
    client->connectNamespace(QStringLiteral("/"));
}
