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

    // A binary packet may announce at most `maxAttachments`, and hold at most `maxPendingBytes` (its
    // text and the attachments received so far) before it is complete.
    explicit SocketIoDecoder(int maxAttachments = 1000, qint64 maxPendingBytes = 10'000'000)
        : m_maxAttachments(maxAttachments), m_maxPendingBytes(maxPendingBytes) {}

    Result addText(QStringView message);
    Result addBinary(const QByteArray& message);

    // True while attachments of a binary packet are still expected.
    bool isReassembling() const { return m_pending.has_value(); }

private:
    int m_maxAttachments;
    qint64 m_maxPendingBytes;
    std::optional<SocketIoPacket> m_pending;
    qint64 m_pendingBytes = 0;
};
