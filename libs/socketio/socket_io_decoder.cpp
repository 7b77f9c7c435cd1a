/*
 * Reassembles packets from a strictly ordered message stream. A text message yields its packet at
 * once or, if it announces attachments, parks it in m_pending; each binary message then adds one
 * attachment until the announced count is reached.
 */
#include "socket_io_decoder.h"

SocketIoDecoder::Result SocketIoDecoder::addText(QStringView message) {
    if (m_pending) {
        m_pending.reset();
        return {std::nullopt, QStringLiteral("text message while binary attachments were expected")};
    }
    SocketIoPacket::Decoded decoded = SocketIoPacket::decode(message);
    if (!decoded.packet)
        return {std::nullopt, decoded.error};
    if (decoded.packet->attachmentCount > m_maxAttachments) {
        return {std::nullopt, QStringLiteral("%1 attachments announced, over the limit of %2")
                                  .arg(decoded.packet->attachmentCount)
                                  .arg(m_maxAttachments)};
    }
    if (decoded.packet->attachmentCount > 0) {
        // The packet's own data counts towards the limit: with a limit of 100 and 40 bytes of
        // data, attachments of 50 and 20 reach 110, and the second is refused.
        m_pendingBytes = decoded.packet->data.size();
        m_pending = std::move(decoded.packet);
        return {};
    }
    return {std::move(decoded.packet), {}};
}

SocketIoDecoder::Result SocketIoDecoder::addBinary(const QByteArray& message) {
    if (!m_pending)
        return {std::nullopt, QStringLiteral("binary message without a packet awaiting it")};
    m_pendingBytes += message.size();
    if (m_pendingBytes > m_maxPendingBytes) {
        m_pending.reset();
        return {std::nullopt,
                QStringLiteral("attachments over the limit of %1 bytes").arg(m_maxPendingBytes)};
    }
    m_pending->attachments.append(message);
    if (m_pending->attachments.size() < m_pending->attachmentCount)
        return {};
    Result result{std::move(m_pending), {}};
    // A moved-from optional still holds a value, so without this reset the next text message would
    // be rejected.
    m_pending.reset();
    return result;
}
