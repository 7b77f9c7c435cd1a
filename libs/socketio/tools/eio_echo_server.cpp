// Engine.IO echo server for conformance runs: every message a client sends, text or binary, goes back
// to it. Usage: eio_echo_server <port> <path> <ping interval ms> <ping timeout ms>
// Listens on every local address, IPv4 and IPv6 (peers may reach "localhost" as ::1); port 0 picks a free
// port. Prints "listening on <port>" once ready.
#include "engine_io_server.h"
#include "engine_io_session.h"
#include "listen_error.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: eio_echo_server <port> <path> <ping interval ms> <ping timeout ms>\n");
        return 2;
    }
    EngineIoOptions options;
    options.path = args[2];
    options.pingInterval = args[3].toInt();
    options.pingTimeout = args[4].toInt();

    EngineIoServer server(options);
    QObject::connect(&server, &EngineIoServer::connection, &server, [](EngineIoSession* session) {
        QObject::connect(session, &EngineIoSession::textMessage, session,
                         [session](const QString& text) { session->sendText(text); });
        QObject::connect(session, &EngineIoSession::binaryMessage, session,
                         [session](const QByteArray& bytes) { session->sendBinary(bytes); });
    });
    try {
        const quint16 port = server.startListening(QHostAddress::Any, quint16(args[1].toUInt()));
        QTextStream(stdout) << "listening on " << port << Qt::endl;
    } catch (const ListenError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return app.exec();
}
