#pragma once

#include "engine_io_options.h"
#include "listen_error.h"
#include "socket_io_event.h"
#include "socket_io_namespace.h"
#include "socket_io_socket.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QMap>
#include <QObject>

#include <functional>
#include <optional>

class EngineIoServer;
class EngineIoSession;

// A Socket.IO server speaking protocol 4 over Engine.IO revision 3, the generation of Socket.IO 2.x
// clients: long polling (text, base64, binary and JSONP payloads), WebSocket and the upgrade between
// them, any origin.
//
// Usage, on the thread that runs the event loop:
//
//     SocketIoServer server;                          // SocketIoServer::Options{} has the 2.x defaults
//     server.onConnection([&](SocketIoSocket* socket) {
//         socket->join("room");
//         server.emitToRoom("room", "welcome", R"({"b":1,"a":2})");   // JSON text, sent as written
//         socket->on("hello", [](const QJsonValue& first) { ... });   // Undefined without argument
//         socket->on("disconnect", [socket](const QJsonValue& reason) { ... });
//     });
//     co_await server.listen(2800);                    // throws ListenError when the port is taken
//
// Sockets belong to the server and are deleted later once disconnected. Handlers may disconnect sockets
// or emit; sends are written on the next turn of the event loop. Client acknowledgement requests are
// not answered. Protocol errors of clients are logged under "tesmor.socketio" and end only that client.
class SocketIoServer : public QObject {
    Q_OBJECT
public:
    using Options = EngineIoOptions;

    explicit SocketIoServer(const Options& options = {}, QObject* parent = nullptr);
    ~SocketIoServer() override;

    // Connection handler of namespace "/".
    void onConnection(SocketIoNamespace::ConnectionHandler handler);

    // Completes once listening, or fails with ListenError (a std::runtime_error).
    QCoro::Task<void> listen(quint16 port, QHostAddress address = QHostAddress::AnyIPv4);
    // The bound port once listening (the chosen one when listening on port 0).
    quint16 port() const { return m_port; }

    // Namespace `name` ("/admin"), created on first use. Clients asking for any other get an error.
    SocketIoNamespace* of(const QString& name);
    SocketIoNamespace* findNamespace(const QString& name) const { return m_namespaces.value(name); }

    // Connected sockets of namespace "/".
    const QList<SocketIoSocket*>& connectedSockets() const;
    // Emits to a room of namespace "/"; see SocketIoNamespace::emitToRoom.
    void emitToRoom(const QString& room, const QString& eventName,
                    const std::optional<QByteArray>& jsonArgument = std::nullopt,
                    const QList<QByteArray>& attachments = {});

    EngineIoServer* engine() const { return m_engine; }

private:
    void onSession(EngineIoSession* session);

    EngineIoServer* m_engine;
    QMap<QString, SocketIoNamespace*> m_namespaces;
    SocketIoNamespace* m_root;
    quint16 m_port = 0;
};
