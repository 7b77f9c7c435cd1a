/*
 * Builds a message's WebSocket frame on first request and keeps it in the shared state, where all
 * copies find it.
 */
#include "engine_io_message.h"

#include "engine_io_packet.h"

EngineIoMessage::EngineIoMessage(const QString& text)
    : m_shared(std::make_shared<Shared>(Shared{text, {}})) {}

const WebSocketTextFrame& EngineIoMessage::webSocketFrame() const {
    if (!m_shared->frame) {
        m_shared->frame =
            std::make_unique<WebSocketTextFrame>(QLatin1Char('0' + EngineIoPacket::Message) + m_shared->text);
    }
    return *m_shared->frame;
}
