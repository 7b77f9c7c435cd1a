#pragma once

#include "socket_io_packet.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Turns the Engine.IO messages of one connection into Socket.IO packets, gathering the binary attachments
// that follow a BinaryEvent or BinaryAck. Any error leaves the stream unusable: the caller closes it.
class SocketIoDecoder {
public:
    struct Result {
        std::optional<SocketIoPacket> packet; // a complete packet, if this message finished one
        QString error;                        // not empty: the stream is out of step
    };

    Result addText(QStringView message);
    Result addBinary(const QByteArray& message);

    // True while attachments of a binary packet are still expected.
    bool isReassembling() const { return m_pending.has_value(); }

private:
    std::optional<SocketIoPacket> m_pending;
};
