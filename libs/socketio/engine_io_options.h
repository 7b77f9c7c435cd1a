#pragma once

#include "http_connection_limits.h"

#include <QString>

#include <chrono>
#include <functional>

// Settings of the Engine.IO layer, shared by the Socket.IO server on top of it. The defaults are those of
// Socket.IO 2.x; tests shorten the timings.
struct EngineIoOptions {
    // Requests whose path starts with `path` + "/" belong to the server.
    QString path = QStringLiteral("/socket.io");
    // Advertised to the client, which pings at this interval.
    int pingInterval = 25000;
    // A session without any inbound packet for pingInterval + pingTimeout is closed ("ping timeout").
    int pingTimeout = 60000;
    // A websocket upgrade that has not sent its upgrade packet within this time is dropped.
    int upgradeTimeout = 10000;
    // A WebSocket client's open packet follows the handshake answer after this many milliseconds, so that
    // a client busy with the handshake reads it separately.
    int webSocketOpenDelay = 25;
    // Largest HTTP body or WebSocket message accepted, in bytes.
    qint64 maxPayload = 10'000'000;
    // Most binary attachments one Socket.IO packet may announce.
    int maxAttachments = 1000;
    // Header and idle time-outs and the connection cap of the HTTP side; the body bound is maxPayload.
    HttpConnectionLimits connections;
    // The time that heartbeat deadlines are measured in; tests move it by hand.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
};
