#pragma once

#include "client_output_limits.h"

#include <QtGlobal>

// Bounds on the client connections of one HTTP server, so that idle or abusive clients cannot use up the
// process's descriptors or memory. Times in milliseconds.
struct HttpConnectionLimits {
    // A request must have sent all its headers (a WebSocket upgrade, its handshake) within this time.
    int headerTimeout = 30000;
    // A keep-alive connection that carries no live session is closed after this long without a request.
    int idleTimeout = 30000;
    // Largest request body accepted, by its Content-Length; a larger one is refused before it is read.
    qint64 maxBodySize = 10'000'000;
    // A WebSocket message announced longer than this is refused before it is read: the connection is
    // closed with 1009. Messages under it are bounded by the servers themselves, once read.
    qint64 maxWebSocketMessage = 20'000'000;
    // Open client connections beyond this are refused at once, newest first.
    int maxConnections = defaultMaxConnections();
    // Unsent output of one connection: where reading from it pauses, and where it is closed.
    ClientOutputLimits output;

    // A quarter of the process's descriptor limit (the soft RLIMIT_NOFILE): the hub runs two servers, and
    // half of its descriptors stay for printer links, discovery and files.
    static int defaultMaxConnections();
};
