#include "http_connection_guard.h"

#include "socketio_logging.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>

#include <cerrno>

#include <sys/socket.h>

namespace {

// Header blocks longer than this are left to the HTTP parser, which refuses them.
constexpr qsizetype kMaxScannedHeader = 64 * 1024;
// A WebSocket connection is read this much at a time beyond the frame in progress: the answers to one
// read of small requests (each answer may be sixty times the size of its request) stay near the
// high-water mark of the output.
constexpr qint64 kReadChunk = 16 * 1024;

void warn(const QString& text) {
    qCWarning(lcSocketIo).noquote() << text;
}

QString peerOf(const QTcpSocket* socket) {
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

} // namespace

// Follows one connection's HTTP framing from the bytes not yet read by the server: it runs before the
// server's own reader on every readyRead, and the server reads everything each time.
class HttpConnectionWatch : public QObject {
public:
    HttpConnectionWatch(QTcpSocket* socket, HttpConnectionGuard* guard)
        : QObject(socket), m_socket(socket), m_guard(guard) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &HttpConnectionWatch::onDeadline);
        m_deadline.start(guard->limits().headerTimeout);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnectionWatch::scan);
        connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnectionWatch::checkOutput);
        watchNotifier();
    }

    // The socket's children go with it, however its owner ends it: QWebSocket cuts every connection of the
    // socket it wraps before deleting it, so its destroyed signal cannot be relied on.
    ~HttpConnectionWatch() override {
        if (m_guard)
            m_guard->forget(m_socket);
    }

    void bindToSession(QObject* session) { m_session = session; }
    void release() {
        m_deadline.stop();
        m_released = true;
        // Bounded from now on by the frame in progress (see eventFilter); the handshake is still unread.
        m_socket->setReadBufferSize(m_socket->bytesAvailable() + kReadChunk);
        disconnect(m_socket, nullptr, this, nullptr);
    }

    // Answers a request and ends the connection without reading its body: the rest is read and dropped.
    void refuseRequest(const QByteArray& answer) {
        release();
        watchNotifier();
        m_socket->write(answer);
        endReading();
    }

    // From the WebSocket handshake on, the frame headers of each read are checked before the WebSocket
    // reads them: a client's frames must be masked, and no message may announce more than the hard bound.
    void watchFrames() {
        release();
        watchNotifier();
        // The HTTP server cuts every reader of the socket once it hands it over, and the WebSocket server
        // completes the handshake from a queued call: posted now, the check is connected before the
        // WebSocket made by that handshake connects its own reader, so it sees each read first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_checkedUnread = m_socket->bytesAvailable(); // the handshake, which is not frames
                connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnectionWatch::checkFreshFrames);
                connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnectionWatch::checkOutput);
            },
            Qt::QueuedConnection);
    }

    void watchNotifier() {
        for (QSocketNotifier* notifier : m_socket->findChildren<QSocketNotifier*>()) {
            if (notifier->type() == QSocketNotifier::Read && !m_readNotifiers.contains(notifier)) {
                notifier->installEventFilter(this);
                m_readNotifiers.append(notifier);
            }
        }
    }

    // Reading stops above the high-water mark and resumes at the low-water mark.
    void checkOutput() {
        if (m_draining || !m_guard)
            return;
        const qint64 unsent = m_socket->bytesToWrite();
        const ClientOutputLimits& limits = m_guard->limits().output;
        if (!m_paused && unsent > limits.highWater)
            setReading(false);
        else if (m_paused && unsent <= limits.lowWater)
            setReading(true);
    }

    // Called every `interval` ms: a connection above the hard limit for longer than the stall time-out is
    // closed. True if it was.
    bool checkStall(int interval) {
        checkOutput();
        const qint64 unsent = m_socket->bytesToWrite();
        const ClientOutputLimits& limits = m_guard->limits().output;
        if (m_draining || unsent <= limits.hardLimit) {
            m_overLimitFor = -1;
            return false;
        }
        // First seen over it: it went over within the last interval.
        m_overLimitFor = m_overLimitFor < 0 ? 0 : m_overLimitFor + interval;
        if (m_overLimitFor < limits.stallTimeout)
            return false;
        const QString text = QStringLiteral("Closed the client connection from %1 on port %2: %3 bytes of "
                                            "output not taken for %4 ms, over the limit of %5")
                                 .arg(peerOf(m_socket))
                                 .arg(m_guard->serverPort())
                                 .arg(unsent)
                                 .arg(m_overLimitFor)
                                 .arg(limits.hardLimit);
        Q_EMIT m_guard->clientCutOff(text);
        m_socket->abort(); // drops the output with the connection
        return true;
    }

protected:
    // Runs before the socket reads: what it still holds then has been checked, the rest of the next
    // read is fresh. Once the connection is refused, what the client sends is dropped here unread; while
    // its output is over the high-water mark, it is left in the kernel.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::SockAct)
            return QObject::eventFilter(watched, event);
        if (m_draining) {
            drain();
            return true;
        }
        checkOutput();
        if (m_paused) {
            // The socket enables its notifier again whenever it is read from.
            static_cast<QSocketNotifier*>(watched)->setEnabled(false);
            return true;
        }
        if (m_released) {
            // The WebSocket takes a frame only once all of it is buffered: room for the one in
            // progress, and a little more.
            m_socket->setReadBufferSize(m_socket->bytesAvailable() + m_payloadLeft + kReadChunk);
        }
        m_checkedUnread = m_socket->bytesAvailable();
        return false;
    }

private:
    void checkFreshFrames() {
        if (m_draining)
            return;
        const qint64 available = m_socket->bytesAvailable();
        const qint64 fresh = available - m_checkedUnread;
        m_checkedUnread = available;
        if (fresh <= 0)
            return; // announced again without a read
        if (fresh <= m_payloadLeft) {
            m_payloadLeft -= fresh; // payload only: nothing to look at
            return;
        }
        // A read of a few small requests is looked at from the stack: no allocation per request.
        char small[512];
        if (available <= qint64(sizeof small)) {
            const qint64 peeked = qMax<qint64>(m_socket->peek(small, available), 0);
            checkFrames(QByteArrayView(small, peeked).last(qMin(fresh, peeked)));
        } else {
            const QByteArray bytes = m_socket->peek(available);
            checkFrames(QByteArrayView(bytes).sliced(available - fresh));
        }
        if (m_draining)
            m_socket->skip(m_socket->bytesAvailable()); // the WebSocket reads none of it
    }

    // Walks the frame headers in `fresh`, following on from what earlier reads left; payloads are skipped.
    void checkFrames(QByteArrayView fresh) {
        // Joined only when a header was cut between two reads.
        QByteArray joined;
        QByteArrayView bytes = fresh;
        if (!m_partialHeader.isEmpty()) {
            joined = std::exchange(m_partialHeader, {});
            joined.append(fresh);
            bytes = joined;
        }
        qint64 pos = 0;
        const qint64 size = bytes.size();
        while (pos < size) {
            if (m_payloadLeft > 0) {
                const qint64 skipped = qMin(m_payloadLeft, size - pos);
                m_payloadLeft -= skipped;
                pos += skipped;
                continue;
            }
            // A header is two bytes, then the extended length and the mask key.
            const auto second = size - pos >= 2 ? quint8(bytes[pos + 1]) : quint8(0);
            const bool masked = second & 0x80;
            const int lengthField = second & 0x7F;
            const int extra = lengthField == 126 ? 2 : lengthField == 127 ? 8 : 0;
            const qint64 headerSize = 2 + extra + (masked ? 4 : 0);
            if (size - pos < headerSize) {
                m_partialHeader = bytes.sliced(pos).toByteArray();
                return;
            }
            quint64 length = quint64(lengthField);
            if (extra == 2)
                length = qFromBigEndian<quint16>(bytes.data() + pos + 2);
            else if (extra == 8)
                length = qFromBigEndian<quint64>(bytes.data() + pos + 2);
            const qint64 payload = qint64(qMin<quint64>(length, quint64(1) << 62));
            if (!masked) {
                refuse(ProtocolError, QStringLiteral("Closed the WebSocket of %1: it sent an unmasked frame")
                                          .arg(peerOf(m_socket)));
                return;
            }
            const int opcode = quint8(bytes[pos]) & 0x0F;
            if (opcode < 0x8) { // data frames add up to a message; control frames stand alone
                m_messageSize = opcode == 0x0 ? m_messageSize + payload : payload;
                if (m_messageSize > m_guard->limits().maxWebSocketMessage) {
                    refuse(TooMuchData,
                           QStringLiteral("Closed the WebSocket of %1 with 1009: a message of at least "
                                          "%2 bytes, over the limit of %3")
                               .arg(peerOf(m_socket))
                               .arg(m_messageSize)
                               .arg(m_guard->limits().maxWebSocketMessage));
                    return;
                }
            }
            pos += headerSize;
            m_payloadLeft = payload;
        }
    }

    enum CloseCode : quint16 { ProtocolError = 1002, TooMuchData = 1009 };

    // Closes from under the WebSocket: the close frame is written here, and what the client still sends
    // is read and dropped, so that the close frame reaches it rather than a reset.
    void refuse(CloseCode code, const QString& why) {
        warn(why);
        const quint16 value = qToBigEndian(quint16(code));
        QByteArray frame("\x88\x02", 2);
        frame.append(reinterpret_cast<const char*>(&value), 2);
        m_socket->write(frame);
        endReading();
    }

    void endReading() {
        m_socket->flush();
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        m_draining = true;
        m_deadline.disconnect(this);
        connect(&m_deadline, &QTimer::timeout, m_socket, &QTcpSocket::abort);
        m_deadline.start(m_guard->limits().headerTimeout);
    }

    void drain() {
        char bytes[64 * 1024];
        const ssize_t read = ::recv(int(m_socket->socketDescriptor()), bytes, sizeof bytes, MSG_DONTWAIT);
        if (read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            m_socket->abort(); // the client has closed too
    }

    void setReading(bool on) {
        m_paused = !on;
        if (on && m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        watchNotifier();
        for (const QPointer<QSocketNotifier>& notifier : std::as_const(m_readNotifiers)) {
            if (notifier)
                notifier->setEnabled(on);
        }
    }

    QList<QPointer<QSocketNotifier>> m_readNotifiers;
    bool m_paused = false;
    int m_overLimitFor = -1; // ms, or -1 while under the hard limit

    QByteArray m_partialHeader;
    qint64 m_checkedUnread = 0;
    qint64 m_payloadLeft = 0;
    qint64 m_messageSize = 0;
    bool m_draining = false;

private:
    void onDeadline() {
        if (m_released)
            return;
        if (m_session) {
            m_deadline.start(m_guard->limits().idleTimeout);
            return;
        }
        warn(m_waitingForHeaders || !m_header.isEmpty()
                 ? QStringLiteral("Closed the connection of %1: no complete request within %2 ms")
                       .arg(peerOf(m_socket))
                       .arg(m_guard->limits().headerTimeout)
                 : QStringLiteral("Closed the connection of %1: idle for %2 ms without a session")
                       .arg(peerOf(m_socket))
                       .arg(m_guard->limits().idleTimeout));
        m_socket->abort();
    }

    void scan() {
        if (m_released || !m_guard)
            return;
        qint64 fresh = m_socket->bytesAvailable();
        while (fresh > 0 && !m_released) {
            if (m_bodyLeft > 0) {
                const qint64 skipped = qMin(fresh, m_bodyLeft);
                m_bodyLeft -= skipped;
                fresh -= skipped;
                continue;
            }
            if (m_opaqueBody)
                return; // chunked: the read buffer bound and the deadline hold it
            const qint64 offset = m_socket->bytesAvailable() - fresh;
            const QByteArray bytes = m_socket->peek(m_socket->bytesAvailable()).mid(offset);
            const qsizetype before = m_header.size();
            m_header += bytes.left(kMaxScannedHeader - before);
            const qsizetype end = m_header.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_header.size() >= kMaxScannedHeader)
                    m_opaqueBody = true;
                return;
            }
            const qsizetype used = end + 4 - before;
            fresh -= used;
            onHeader(m_header.left(end));
            m_header.clear();
        }
    }

    void onHeader(const QByteArray& block) {
        HttpConnectionGuard::RequestHead head;
        const QList<QByteArray> lines = block.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        head.method = requestLine.value(0);
        head.target = requestLine.value(1);
        bool upgrade = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                head.contentLength = value.toLongLong(&ok);
                if (!ok || head.contentLength < 0)
                    head.contentLength = 0; // the HTTP parser refuses it
            } else if (name == "transfer-encoding") {
                m_opaqueBody = true;
            } else if (name == "origin") {
                head.origin = value;
            } else if (name == "connection") {
                head.closeAfterReply = value.toLower().contains("close");
            } else if (name == "upgrade") {
                upgrade = true;
            }
        }
        m_waitingForHeaders = false;
        // A request is in: from now on the connection is idle until the next one, unless its session lives.
        m_deadline.start(upgrade ? m_guard->limits().headerTimeout : m_guard->limits().idleTimeout);
        if (head.contentLength > m_guard->limits().maxBodySize) {
            refuseRequest(m_guard->oversizedAnswer(head));
            return;
        }
        m_bodyLeft = head.contentLength;
    }

    QTcpSocket* m_socket;
    QPointer<HttpConnectionGuard> m_guard;
    QPointer<QObject> m_session;
    QTimer m_deadline;
    QByteArray m_header;
    qint64 m_bodyLeft = 0;
    bool m_opaqueBody = false;
    bool m_waitingForHeaders = true;
    bool m_released = false;
};

HttpConnectionGuard::HttpConnectionGuard(const HttpConnectionLimits& limits, QObject* parent)
    : QTcpServer(parent), m_limits(limits) {
    m_outputCheck.setInterval(m_limits.output.checkInterval);
    connect(&m_outputCheck, &QTimer::timeout, this, &HttpConnectionGuard::checkOutputs);
}

HttpConnectionGuard::~HttpConnectionGuard() {
    // Closed here, while the list of watches still exists: closing deletes the connections not yet taken,
    // and their watches give their places back as they go.
    close();
}

void HttpConnectionGuard::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_connections >= m_limits.maxConnections) {
        warn(QStringLiteral(
                 "Refused a client connection from %1 on port %2: %3 connections are open (the limit)")
                 .arg(peerOf(socket))
                 .arg(serverPort())
                 .arg(m_connections));
        socket->abort();
        delete socket;
        return;
    }
    ++m_connections;
    if (!m_outputCheck.isActive())
        m_outputCheck.start();
    // Answers go out as soon as they are written: with Nagle's algorithm, an answer written while the
    // previous one is unacknowledged waits for the client's delayed ACK, up to 40 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A request over the body bound is refused by its headers; what an unfinished one may hold is capped.
    socket->setReadBufferSize(m_limits.maxBodySize + kMaxScannedHeader);
    m_watches.insert(socket, new HttpConnectionWatch(socket, this));
    addPendingConnection(socket);
}

void HttpConnectionGuard::bindToSession(QTcpSocket* socket, QObject* session) {
    if (HttpConnectionWatch* watch = m_watches.value(socket))
        watch->bindToSession(session);
}

void HttpConnectionGuard::release(QTcpSocket* socket) {
    if (HttpConnectionWatch* watch = m_watches.value(socket))
        watch->watchFrames();
}

void HttpConnectionGuard::forget(QTcpSocket* socket) {
    if (m_watches.remove(socket))
        --m_connections;
    if (m_watches.isEmpty())
        m_outputCheck.stop();
}

void HttpConnectionGuard::setOutputLimits(const ClientOutputLimits& limits) {
    m_limits.output = limits;
    m_outputCheck.setInterval(limits.checkInterval);
}

qint64 HttpConnectionGuard::bufferedBytes() const {
    qint64 total = 0;
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it)
        total += it.key()->bytesToWrite() + it.key()->bytesAvailable();
    return total;
}

void HttpConnectionGuard::checkOutputs() {
    // Closing a connection runs the handlers of its disconnection, which may end others.
    QList<QPointer<HttpConnectionWatch>> watches;
    for (HttpConnectionWatch* watch : std::as_const(m_watches))
        watches.append(watch);
    for (const QPointer<HttpConnectionWatch>& watch : std::as_const(watches)) {
        if (watch)
            watch->checkStall(m_outputCheck.interval());
    }
}

QTcpSocket* HttpConnectionGuard::connectionOf(const QWebSocket& webSocket) const {
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
        QTcpSocket* socket = it.key();
        if (socket->peerPort() == webSocket.peerPort() && socket->peerAddress() == webSocket.peerAddress())
            return socket;
    }
    return nullptr;
}

QByteArray HttpConnectionGuard::oversizedAnswer(const RequestHead& head) const {
    if (m_oversized)
        return m_oversized(head);
    return QByteArrayLiteral("HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n\r\n");
}
