#pragma once

#include <QtGlobal>

#include <optional>

// Looks among this process's own sockets for the TCP connection whose far end is at `peerPort` on the
// loopback, as a server or a connector inside the test process holds it, and tells whether it sends small
// writes at once (TCP_NODELAY); none when no such socket is open.
std::optional<bool> sendsWithoutDelay(quint16 peerPort);
