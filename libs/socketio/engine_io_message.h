#pragma once

#include "web_socket_text_frame.h"

#include <QString>

#include <memory>

// A message packet's text, sent to one session or to many. Copies share one WebSocket frame, made when
// a session on WebSocket first needs it, so a broadcast is framed once and each session on WebSocket
// writes the same bytes.
class EngineIoMessage {
public:
    explicit EngineIoMessage(const QString& text);

    const QString& text() const { return m_shared->text; }
    // The message packet ("4" and the text) as one WebSocket text frame.
    const WebSocketTextFrame& webSocketFrame() const;

private:
    struct Shared {
        QString text;
        std::unique_ptr<WebSocketTextFrame> frame;
    };
    std::shared_ptr<Shared> m_shared;
};
