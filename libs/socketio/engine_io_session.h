#pragma once

#include "engine_io_http.h"
#include "engine_io_message.h"
#include "engine_io_options.h"
#include "engine_io_packet.h"
#include "heartbeat_deadline.h"

#include <end_of_turn_call.h>

#include <QHttpServerResponder>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocketProtocol>

#include <optional>

class QTcpSocket;
class QWebSocket;

// One Engine.IO client: its send queue, the held long poll or the WebSocket carrying it, the upgrade
// from polling to WebSocket and the heartbeat. Created and owned by EngineIoServer.
class EngineIoSession : public QObject {
    Q_OBJECT
public:
    enum class Transport { Polling, WebSocket };

    // `origin`: the Origin header of the request that opened the session (empty when it had none).
    EngineIoSession(const QString& id, const QByteArray& origin, const EngineIoOptions& options,
                    QObject* parent = nullptr);
    ~EngineIoSession() override;

    const QString& id() const { return m_id; }
    const QByteArray& origin() const { return m_origin; }
    const EngineIoOptions& options() const { return m_options; }
    // True until the session closes; afterwards sending does nothing.
    bool isOpen() const { return m_state == State::Open; }
    Transport transport() const { return m_transport; }

    // Sent in order, and written to the client once the event loop's current turn is done.
    void sendText(const QString& text);
    // The same for a message that may go to other sessions too: on WebSocket, each writes its shared frame.
    void sendMessage(const EngineIoMessage& message);
    void sendBinary(const QByteArray& bytes);
    // Closes from the server side: the queued packets are still delivered, then the transport closes.
    void close();
    // Closes because the client broke the protocol; nothing more is delivered.
    void closeOnError(const QString& reason) { shutDown(reason, false); }

    // Used by EngineIoServer.
    void openPolling(bool supportsBinary, const std::optional<QString>& jsonpIndex,
                     const QString& initialMessage);
    void openWebSocket(QWebSocket* socket, bool supportsBinary, const QString& initialMessage);
    void handlePoll(QHttpServerResponder&& responder, const EngineIoHttp::Exchange& exchange);
    void handleData(const QByteArray& body, bool binaryBody, QHttpServerResponder&& responder,
                    const EngineIoHttp::Exchange& exchange);
    bool canUpgrade() const;
    // Bytes of the packets waiting to be sent. A polling session whose queue would go over `bytes` (its
    // client does not poll for what it asks for) is closed and reported through cutOff().
    qint64 queuedBytes() const { return m_queuedBytes; }
    void setQueueLimit(qint64 bytes) { m_queueLimit = bytes; }
    // A POST of `size` bytes is over the bound: logged, and the session ends ("transport error").
    void refuseBody(qint64 size);
    // Closes the session ("ping timeout") when its heartbeat deadline has passed; true if it did.
    bool expireIfSilent();
    void startUpgrade(QWebSocket* socket, bool supportsBinary);

Q_SIGNALS:
    void textMessage(const QString& text);
    void binaryMessage(const QByteArray& bytes);
    // The session has ended for the application ("ping timeout", "transport close", "transport error",
    // "parse error", "forced close"). Emitted once.
    void closed(const QString& reason);
    // The transport has been wound down too: the server forgets the session.
    void finished();
    // Closed because its client did not poll for its output; `text` names the client and says why.
    void cutOff(const QString& text);

private:
    enum class State { Open, Closing, Done };

    struct HeldPoll {
        QHttpServerResponder responder;
        EngineIoHttp::Exchange exchange;
        QMetaObject::Connection goneConnection;
    };

    QString openPacketText(bool withUpgrades) const;
    void enqueue(const EngineIoPacket& packet);
    QList<EngineIoPacket> takeQueue();
    bool cutOffIfOverflowing();
    void notePeer(const EngineIoHttp::Exchange& exchange);
    void scheduleFlush();
    void flush();
    void respondToPoll(const QList<EngineIoPacket>& packets);
    void writeToWebSocket(const QList<EngineIoPacket>& packets);
    void useWebSocket(QWebSocket* socket);
    void onPacket(const EngineIoPacket& packet);
    void shutDown(const QString& reason, bool deliverQueued);
    void finish();
    void startHeartbeat();
    void noteHeard();

    void attachWebSocket(QWebSocket* socket);
    void onWebSocketText(QWebSocket* socket, const QString& text);
    void onWebSocketBinary(QWebSocket* socket, const QByteArray& bytes);
    void onWebSocketGone(QWebSocket* socket);
    void onProbePacket(const EngineIoPacket& packet);
    void completeUpgrade();
    void abortUpgrade();
    bool refuseOversized(QWebSocket* socket, qint64 size);
    void dropWebSocket(QWebSocket*& socket,
                       QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);

    QString m_id;
    QByteArray m_origin;
    EngineIoOptions m_options;
    State m_state = State::Open;
    Transport m_transport = Transport::Polling;
    bool m_supportsBinary = false;
    std::optional<QString> m_jsonpIndex;

    QList<EngineIoPacket> m_queue;
    qint64 m_queuedBytes = 0; // of the packets sent by the application
    qint64 m_queueLimit;
    bool m_overflowing = false;
    QString m_peer; // the client's address and the server's port, from its last request
    bool m_flushScheduled = false;
    EndOfTurnCall m_endOfTurnFlush{[this] { flush(); }};
    std::optional<HeldPoll> m_heldPoll;
    QWebSocket* m_webSocket = nullptr;
    // The connection under m_webSocket, which frames are written to directly (null: through QWebSocket).
    QPointer<QTcpSocket> m_webSocketConnection;
    QWebSocketProtocol::CloseCode m_webSocketCloseCode = QWebSocketProtocol::CloseCodeNormal;

    QWebSocket* m_probe = nullptr;
    bool m_probeSupportsBinary = false;
    bool m_probing = false; // the probe has been answered: held polls get a noop to release them

    bool m_closedByClient = false;

    HeartbeatDeadline m_heartbeat;
    QTimer m_upgradeTimer;
    QTimer m_closeTimer;
};
