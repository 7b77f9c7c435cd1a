#pragma once

#include <QString>

// Probes of a hub's client ports from outside, as a POS client would see them.
namespace HubProbe {

// The Socket.IO server on 2800 answers an Engine.IO handshake.
bool socketIoServes();

// The first message the plain WebSocket server on 2801 sends a new client (the hub's version
// envelope), or an empty text when none arrives.
QString webSocketGreeting();

} // namespace HubProbe
