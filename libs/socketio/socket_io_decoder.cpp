#include "socket_io_decoder.h"

SocketIoDecoder::Result SocketIoDecoder::addText(QStringView message) {
    if (m_pending) {
        m_pending.reset();
        return {std::nullopt, QStringLiteral("text message while binary attachments were expected")};
    }
    SocketIoPacket::Decoded decoded = SocketIoPacket::decode(message);
    if (!decoded.packet)
        return {std::nullopt, decoded.error};
    if (decoded.packet->attachmentCount > 0) {
        m_pending = std::move(decoded.packet);
        return {};
    }
    return {std::move(decoded.packet), {}};
}

SocketIoDecoder::Result SocketIoDecoder::addBinary(const QByteArray& message) {
    if (!m_pending)
        return {std::nullopt, QStringLiteral("binary message without a packet awaiting it")};
    m_pending->attachments.append(message);
    if (m_pending->attachments.size() < m_pending->attachmentCount)
        return {};
    Result result{std::move(m_pending), {}};
    m_pending.reset();
    return result;
}
