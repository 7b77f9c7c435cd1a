// Socket.IO server driven by the Node conformance scripts. Every connection joins "room", "welcome" is
// emitted to the room, and every event comes back to the room with its first argument and attachments.
// "disconnectMe" makes the server close that client's connection from inside the handler.
// Usage: socketio_test_server <ping interval ms> <ping timeout ms> [<max payload bytes>]
// Listens on 127.0.0.1, on a free port that it prints as "listening on <port>"; then one line per
// connection ("connect <id>") and disconnection ("disconnect <id> <reason>").
#include "socket_io_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

namespace {

void say(const QString& line) {
    QTextStream(stdout) << line << Qt::endl;
}

std::optional<QByteArray> jsonText(const QJsonValue& value) {
    if (value.isUndefined())
        return std::nullopt;
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: socketio_test_server <ping interval ms> <ping timeout ms> [<max payload>]\n");
        return 2;
    }
    SocketIoServer::Options options;
    options.pingInterval = args[1].toInt();
    options.pingTimeout = args[2].toInt();
    if (args.size() > 3)
        options.maxPayload = args[3].toLongLong();

    SocketIoServer server(options);
    server.of(QStringLiteral("/admin"))->onConnection([](SocketIoSocket* socket) {
        socket->emitEvent(QStringLiteral("adminWelcome"));
    });
    server.onConnection([&server](SocketIoSocket* socket) {
        socket->join(QStringLiteral("room"));
        say(QStringLiteral("connect ") + socket->id());
        server.emitToRoom(QStringLiteral("room"), QStringLiteral("welcome"),
                          QByteArrayLiteral("{\"z\":1,\"a\":\"first key stays first\"}"));
        socket->onAnyEvent([&server, socket](const SocketIoEvent& event) {
            if (event.name == QLatin1String("disconnectMe")) {
                socket->disconnect(true);
                return;
            }
            server.emitToRoom(QStringLiteral("room"), event.name, jsonText(event.firstArgument()),
                              event.attachments);
        });
        socket->on(QStringLiteral("disconnect"), [socket](const QJsonValue& reason) {
            say(QStringLiteral("disconnect %1 %2").arg(socket->id(), reason.toString()));
        });
    });

    auto started = [&]() -> QCoro::Task<void> {
        try {
            co_await server.listen(0, QHostAddress::LocalHost);
            say(QStringLiteral("listening on %1").arg(server.port()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            QCoreApplication::exit(1);
        }
    };
    started();
    return app.exec();
}
