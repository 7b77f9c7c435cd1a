#include "engine_io_session.h"

#include "engine_io_payload.h"
#include "socketio_logging.h"
#include "web_socket_text_frame.h"

#include <QTcpSocket>
#include <QWebSocket>

namespace {

void warn(const QString& text) {
    qCWarning(lcSocketIo).noquote() << text;
}

const QByteArray kTextType = QByteArrayLiteral("text/plain; charset=UTF-8");
const QByteArray kBinaryType = QByteArrayLiteral("application/octet-stream");
const QByteArray kJsonpType = QByteArrayLiteral("text/javascript; charset=UTF-8");

} // namespace

EngineIoSession::EngineIoSession(const QString& id, const QByteArray& origin, const EngineIoOptions& options,
                                 QObject* parent)
    : QObject(parent), m_id(id), m_origin(origin), m_options(options),
      m_queueLimit(options.connections.output.hardLimit),
      m_heartbeat(std::chrono::milliseconds(options.pingInterval + options.pingTimeout), options.clock) {
    connect(&m_heartbeat, &HeartbeatDeadline::expired, this,
            [this] { shutDown(QStringLiteral("ping timeout"), false); });
    m_upgradeTimer.setSingleShot(true);
    m_upgradeTimer.setInterval(m_options.upgradeTimeout);
    connect(&m_upgradeTimer, &QTimer::timeout, this, &EngineIoSession::abortUpgrade);
    // A polling client closed from the server side collects its last packets with its next poll; one
    // that does not come back within a ping interval is gone.
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(m_options.pingInterval);
    connect(&m_closeTimer, &QTimer::timeout, this, &EngineIoSession::finish);
}

EngineIoSession::~EngineIoSession() {
    // Sockets still attached are deleted with the session; they must not call back into it.
    for (QWebSocket* socket : {m_webSocket, m_probe}) {
        if (socket)
            socket->disconnect(this);
    }
    if (m_heldPoll)
        QObject::disconnect(m_heldPoll->goneConnection);
}

QString EngineIoSession::openPacketText(bool withUpgrades) const {
    // Written by hand: the client expects the keys in this order.
    return QStringLiteral("{\"sid\":%1,\"upgrades\":%2,\"pingInterval\":%3,\"pingTimeout\":%4}")
        .arg(QString::fromUtf8(EngineIoPayload::jsonString(m_id)),
             withUpgrades ? QStringLiteral("[\"websocket\"]") : QStringLiteral("[]"))
        .arg(m_options.pingInterval)
        .arg(m_options.pingTimeout);
}

void EngineIoSession::openPolling(bool supportsBinary, const std::optional<QString>& jsonpIndex,
                                  const QString& initialMessage) {
    m_transport = Transport::Polling;
    m_supportsBinary = supportsBinary && !jsonpIndex;
    m_jsonpIndex = jsonpIndex;
    m_queue.append(EngineIoPacket::fromText(EngineIoPacket::Open, openPacketText(true)));
    if (!initialMessage.isEmpty())
        m_queue.append(EngineIoPacket::fromText(EngineIoPacket::Message, initialMessage));
    startHeartbeat();
}

void EngineIoSession::openWebSocket(QWebSocket* socket, bool supportsBinary, const QString& initialMessage) {
    m_transport = Transport::WebSocket;
    m_supportsBinary = supportsBinary;
    useWebSocket(socket);
    attachWebSocket(socket);
    m_queue.append(EngineIoPacket::fromText(EngineIoPacket::Open, openPacketText(false)));
    if (!initialMessage.isEmpty())
        m_queue.append(EngineIoPacket::fromText(EngineIoPacket::Message, initialMessage));
    // The handshake answer goes out on its own and the open packet a moment later: a client that reads
    // both at once may take the open packet before it has seen the socket open, and lose it.
    socket->flush();
    m_flushScheduled = true;
    QTimer::singleShot(m_options.webSocketOpenDelay, Qt::PreciseTimer, this, &EngineIoSession::flush);
    startHeartbeat();
}

void EngineIoSession::sendText(const QString& text) {
    sendMessage(EngineIoMessage(text));
}

void EngineIoSession::sendMessage(const EngineIoMessage& message) {
    if (m_state == State::Open && m_transport == Transport::WebSocket && m_webSocket && m_queue.isEmpty()) {
        // Nothing waits before it: its frame, shared with every other session it goes to, joins the
        // connection's buffer now (no system call), and leaves with the flush at the end of the turn.
        message.webSocketFrame().sendTo(m_webSocket, m_webSocketConnection);
        scheduleFlush();
        return;
    }
    enqueue(EngineIoPacket::fromText(EngineIoPacket::Message, message.text()));
}

void EngineIoSession::sendBinary(const QByteArray& bytes) {
    enqueue(EngineIoPacket::fromBinary(bytes));
}

void EngineIoSession::close() {
    shutDown(QStringLiteral("forced close"), true);
}

void EngineIoSession::enqueue(const EngineIoPacket& packet) {
    if (m_state != State::Open || m_overflowing)
        return;
    const qint64 size = packet.text.size() + packet.bytes.size();
    if (m_transport == Transport::Polling && m_queuedBytes + size > m_queueLimit) {
        // Closed on the flush, not here: this runs inside the application's own send.
        m_overflowing = true;
        scheduleFlush();
        return;
    }
    m_queue.append(packet);
    m_queuedBytes += size;
    scheduleFlush();
}

QList<EngineIoPacket> EngineIoSession::takeQueue() {
    m_queuedBytes = 0;
    return std::exchange(m_queue, {});
}

bool EngineIoSession::cutOffIfOverflowing() {
    if (!m_overflowing || m_state != State::Open)
        return false;
    Q_EMIT cutOff(QStringLiteral("Closed the polling session of the client at %1: more than %2 bytes of "
                                 "output waiting for its next poll")
                      .arg(m_peer)
                      .arg(m_queueLimit));
    shutDown(QStringLiteral("transport error"), false);
    return true;
}

void EngineIoSession::scheduleFlush() {
    // Deferred so that packets sent in one go share a poll response, and so that no socket is written
    // from inside the application's handlers.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    m_endOfTurnFlush.schedule();
}

void EngineIoSession::flush() {
    m_flushScheduled = false;
    if (m_state != State::Open || cutOffIfOverflowing())
        return;
    if (m_transport == Transport::WebSocket) {
        writeToWebSocket(takeQueue());
        return;
    }
    if (!m_heldPoll || (m_queue.isEmpty() && !m_probing))
        return;
    if (m_queue.isEmpty())
        respondToPoll({EngineIoPacket::fromText(EngineIoPacket::Noop)});
    else
        respondToPoll(takeQueue());
}

void EngineIoSession::respondToPoll(const QList<EngineIoPacket>& packets) {
    HeldPoll poll = std::move(*m_heldPoll);
    m_heldPoll.reset();
    QObject::disconnect(poll.goneConnection);
    if (m_jsonpIndex) {
        EngineIoHttp::reply(
            poll.responder, poll.exchange, EngineIoHttp::Status::Ok, kJsonpType,
            EngineIoPayload::encodeJsonp(EngineIoPayload::encodeText(packets), *m_jsonpIndex));
    } else if (m_supportsBinary && EngineIoPayload::hasBinary(packets)) {
        EngineIoHttp::reply(poll.responder, poll.exchange, EngineIoHttp::Status::Ok, kBinaryType,
                            EngineIoPayload::encodeBinary(packets));
    } else {
        EngineIoHttp::reply(poll.responder, poll.exchange, EngineIoHttp::Status::Ok, kTextType,
                            EngineIoPayload::encodeText(packets).toUtf8());
    }
}

void EngineIoSession::writeToWebSocket(const QList<EngineIoPacket>& packets) {
    const QPointer<QWebSocket> socket = m_webSocket;
    for (const EngineIoPacket& packet : packets) {
        if (!socket || socket != m_webSocket)
            return; // a failed write closed it
        if (packet.isBinary && m_supportsBinary)
            socket->sendBinaryMessage(packet.encodeBinary());
        else if (packet.type == EngineIoPacket::Message && !packet.isBinary)
            WebSocketTextFrame(packet.encodeText()).sendTo(socket, m_webSocketConnection);
        else
            socket->sendTextMessage(packet.encodeText());
    }
    // Now, not when the socket is next found writable: one wake-up less per batch.
    if (socket && socket == m_webSocket)
        socket->flush();
}

void EngineIoSession::handlePoll(QHttpServerResponder&& responder, const EngineIoHttp::Exchange& exchange) {
    notePeer(exchange);
    if (m_heldPoll) {
        // Two polls at once: the client is out of step. The new one fails, the held one gets the close.
        warn(QStringLiteral("Engine.IO session %1 sent overlapping polls; closing it").arg(m_id));
        EngineIoHttp::reply(responder, exchange, EngineIoHttp::Status::InternalServerError, {}, {});
        shutDown(QStringLiteral("transport error"), false);
        return;
    }
    m_heldPoll.emplace(HeldPoll{std::move(responder), exchange, {}});
    if (exchange.socket) {
        // A client that dies while its poll is held is gone: close now rather than at the ping timeout.
        m_heldPoll->goneConnection = connect(exchange.socket, &QTcpSocket::disconnected, this, [this] {
            if (!m_heldPoll)
                return;
            QObject::disconnect(m_heldPoll->goneConnection);
            m_heldPoll.reset();
            shutDown(QStringLiteral("transport error"), false);
            if (m_state == State::Closing)
                finish();
        });
    }
    if (m_state == State::Closing) {
        respondToPoll(takeQueue());
        finish();
        return;
    }
    if (!m_queue.isEmpty() || m_probing)
        flush();
}

void EngineIoSession::handleData(const QByteArray& body, bool binaryBody, QHttpServerResponder&& responder,
                                 const EngineIoHttp::Exchange& exchange) {
    notePeer(exchange);
    if (body.size() > m_options.maxPayload) {
        EngineIoHttp::reply(responder, exchange, EngineIoHttp::Status::PayloadTooLarge, {}, {});
        EngineIoHttp::closeConnection(exchange);
        refuseBody(body.size());
        return;
    }
    // Answered before the packets run the application's handlers, which may close this session.
    EngineIoHttp::reply(responder, exchange, EngineIoHttp::Status::Ok, QByteArrayLiteral("text/html"),
                        QByteArrayLiteral("ok"));
    if (m_state != State::Open)
        return;

    EngineIoPayload::Decoded decoded;
    if (m_jsonpIndex) {
        const std::optional<QString> data = EngineIoPayload::decodeJsonpBody(body);
        if (!data) {
            warn(QStringLiteral("Engine.IO session %1 sent a JSONP body without data; ignored").arg(m_id));
            return;
        }
        decoded = EngineIoPayload::decodeText(*data);
    } else if (binaryBody) {
        decoded = EngineIoPayload::decodeBinary(body);
    } else {
        decoded = EngineIoPayload::decodeText(QString::fromUtf8(body));
    }
    for (const EngineIoPacket& packet : std::as_const(decoded.packets)) {
        // The rest of a body whose answers would overflow the queue is not run.
        if (m_state != State::Open || m_transport != Transport::Polling || cutOffIfOverflowing())
            return;
        onPacket(packet);
    }
    if (cutOffIfOverflowing())
        return;
    if (!decoded.error.isEmpty() && m_state == State::Open) {
        warn(QStringLiteral("Engine.IO session %1 sent a malformed payload (%2); closing it")
                 .arg(m_id, decoded.error));
        shutDown(QStringLiteral("parse error"), false);
    }
}

void EngineIoSession::notePeer(const EngineIoHttp::Exchange& exchange) {
    if (exchange.socket)
        m_peer = QStringLiteral("%1:%2 on port %3")
                     .arg(exchange.socket->peerAddress().toString())
                     .arg(exchange.socket->peerPort())
                     .arg(exchange.socket->localPort());
}

void EngineIoSession::refuseBody(qint64 size) {
    warn(QStringLiteral("Engine.IO session %1 sent a body of %2 bytes, over the limit of %3; closing it")
             .arg(m_id)
             .arg(size)
             .arg(m_options.maxPayload));
    shutDown(QStringLiteral("transport error"), false);
}

void EngineIoSession::onPacket(const EngineIoPacket& packet) {
    noteHeard();
    switch (packet.type) {
    case EngineIoPacket::Ping:
        // The client's ping data is not echoed (only the upgrade probe is).
        enqueue(EngineIoPacket::fromText(EngineIoPacket::Pong));
        break;
    case EngineIoPacket::Message:
        if (packet.isBinary)
            Q_EMIT binaryMessage(packet.bytes);
        else
            Q_EMIT textMessage(packet.text);
        break;
    case EngineIoPacket::Close:
        // A held poll is released with a noop rather than answered with a close of our own.
        m_closedByClient = true;
        shutDown(QStringLiteral("transport close"), false);
        break;
    default:
        break;
    }
}

void EngineIoSession::startHeartbeat() {
    if (m_state == State::Open)
        m_heartbeat.start();
}

void EngineIoSession::noteHeard() {
    if (m_state == State::Open)
        m_heartbeat.heard();
}

bool EngineIoSession::expireIfSilent() {
    // The timer may not have run yet when a request arrives just after the deadline.
    if (m_state != State::Open || !m_heartbeat.hasExpired())
        return false;
    shutDown(QStringLiteral("ping timeout"), false);
    return true;
}

void EngineIoSession::shutDown(const QString& reason, bool deliverQueued) {
    if (m_state != State::Open)
        return;
    m_state = State::Closing;
    m_heartbeat.stop();
    abortUpgrade();
    if (!deliverQueued)
        takeQueue();
    Q_EMIT closed(reason);

    if (m_transport == Transport::WebSocket) {
        writeToWebSocket(takeQueue());
        finish();
        return;
    }
    m_queue.append(EngineIoPacket::fromText(m_closedByClient ? EngineIoPacket::Noop : EngineIoPacket::Close));
    if (m_heldPoll) {
        respondToPoll(takeQueue());
        finish();
    } else if (deliverQueued || m_closedByClient) {
        // A client that closes may have sent its poll together with the close, on another connection, and
        // that poll may be read after it: it still gets its answer.
        m_closeTimer.start();
    } else {
        finish();
    }
}

void EngineIoSession::finish() {
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_heartbeat.stop();
    m_closeTimer.stop();
    abortUpgrade();
    takeQueue();
    if (m_heldPoll) {
        QObject::disconnect(m_heldPoll->goneConnection);
        m_heldPoll.reset();
    }
    dropWebSocket(m_webSocket, m_webSocketCloseCode);
    Q_EMIT finished();
}

void EngineIoSession::attachWebSocket(QWebSocket* socket) {
    socket->setParent(this);
    // Messages over the bound are refused by us once read, so the close frame reaches the client
    // cleanly; closing in the middle of a message resets the connection and loses the close code. Qt's
    // own limit only caps the memory a single message may take.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_options.maxPayload) * 2);
    socket->setMaxAllowedIncomingFrameSize(quint64(m_options.maxPayload) * 2);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onWebSocketText(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& bytes) { onWebSocketBinary(socket, bytes); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onWebSocketGone(socket); });
}

void EngineIoSession::useWebSocket(QWebSocket* socket) {
    m_webSocket = socket;
    m_webSocketConnection = WebSocketTextFrame::attachedTcpSocket(socket);
}

void EngineIoSession::dropWebSocket(QWebSocket*& socket, QWebSocketProtocol::CloseCode code) {
    if (!socket)
        return;
    if (socket == m_webSocket)
        m_webSocketConnection = nullptr;
    QWebSocket* gone = std::exchange(socket, nullptr);
    gone->disconnect(this);
    // close() reports the disconnection synchronously; nothing listens any more.
    gone->close(code);
    gone->deleteLater();
}

bool EngineIoSession::refuseOversized(QWebSocket* socket, qint64 size) {
    if (size <= m_options.maxPayload)
        return false;
    warn(QStringLiteral(
             "Engine.IO session %1 sent a WebSocket message of %2 bytes, over the limit of %3; closing it")
             .arg(m_id)
             .arg(size)
             .arg(m_options.maxPayload));
    if (socket == m_probe) {
        abortUpgrade();
    } else if (socket == m_webSocket) {
        m_webSocketCloseCode = QWebSocketProtocol::CloseCodeTooMuchData;
        shutDown(QStringLiteral("transport error"), false);
    }
    return true;
}

void EngineIoSession::onWebSocketText(QWebSocket* socket, const QString& text) {
    // UTF-8 takes at most three bytes per UTF-16 unit.
    if (text.size() > m_options.maxPayload / 3 && refuseOversized(socket, text.toUtf8().size()))
        return;
    const auto packet = EngineIoPacket::decodeText(text);
    if (socket == m_probe) {
        if (packet)
            onProbePacket(*packet);
        else
            abortUpgrade();
        return;
    }
    if (socket != m_webSocket || m_state != State::Open)
        return;
    if (!packet) {
        warn(QStringLiteral("Engine.IO session %1 sent a malformed packet; closing it").arg(m_id));
        shutDown(QStringLiteral("parse error"), false);
        return;
    }
    onPacket(*packet);
}

void EngineIoSession::onWebSocketBinary(QWebSocket* socket, const QByteArray& bytes) {
    if (refuseOversized(socket, bytes.size()))
        return;
    const auto packet = EngineIoPacket::decodeBinary(bytes);
    if (socket == m_probe) {
        abortUpgrade(); // a probe carries only text packets
        return;
    }
    if (socket != m_webSocket || m_state != State::Open)
        return;
    if (!packet) {
        warn(QStringLiteral("Engine.IO session %1 sent a malformed binary packet; closing it").arg(m_id));
        shutDown(QStringLiteral("parse error"), false);
        return;
    }
    onPacket(*packet);
}

void EngineIoSession::onWebSocketGone(QWebSocket* socket) {
    if (socket == m_probe) {
        abortUpgrade();
        return;
    }
    if (socket != m_webSocket)
        return;
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
        warn(QStringLiteral(
                 "Engine.IO session %1 sent a WebSocket message far over the limit of %2 bytes; closed")
                 .arg(m_id)
                 .arg(m_options.maxPayload));
        shutDown(QStringLiteral("transport error"), false);
    }
    shutDown(QStringLiteral("transport close"), false);
    finish();
}

bool EngineIoSession::canUpgrade() const {
    return m_state == State::Open && m_transport == Transport::Polling && !m_probe;
}

void EngineIoSession::startUpgrade(QWebSocket* socket, bool supportsBinary) {
    m_probe = socket;
    m_probeSupportsBinary = supportsBinary;
    attachWebSocket(socket);
    m_upgradeTimer.start();
}

void EngineIoSession::onProbePacket(const EngineIoPacket& packet) {
    if (packet.type == EngineIoPacket::Ping && packet.text == QLatin1String("probe") && !packet.isBinary) {
        m_probe->sendTextMessage(QStringLiteral("3probe"));
        // Release the held poll so the client can pause polling and finish the upgrade.
        m_probing = true;
        scheduleFlush();
    } else if (packet.type == EngineIoPacket::Upgrade && m_state == State::Open) {
        completeUpgrade();
    } else {
        abortUpgrade();
    }
}

void EngineIoSession::completeUpgrade() {
    m_upgradeTimer.stop();
    m_probing = false;
    if (m_heldPoll)
        respondToPoll({EngineIoPacket::fromText(EngineIoPacket::Noop)});
    m_transport = Transport::WebSocket;
    useWebSocket(std::exchange(m_probe, nullptr));
    m_supportsBinary = m_probeSupportsBinary;
    noteHeard();
    flush();
}

void EngineIoSession::abortUpgrade() {
    m_upgradeTimer.stop();
    m_probing = false;
    dropWebSocket(m_probe);
}
