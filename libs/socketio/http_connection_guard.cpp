#include "http_connection_guard.h"

#include "socketio_logging.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Header blocks longer than this are left to the HTTP parser, which refuses them.
constexpr qsizetype kMaxScannedHeader = 64 * 1024;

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
    }

    void bindToSession(QObject* session) { m_session = session; }
    void release() {
        m_deadline.stop();
        m_released = true;
        m_socket->setReadBufferSize(0);
        disconnect(m_socket, nullptr, this, nullptr);
    }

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
            release();
            m_guard->refuseOversized(m_socket, head);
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
    : QTcpServer(parent), m_limits(limits) {}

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
    connect(socket, &QObject::destroyed, this, [this, socket] {
        --m_connections;
        m_watches.remove(socket);
    });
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
        watch->release();
}

void HttpConnectionGuard::refuseOversized(QTcpSocket* socket, const RequestHead& head) {
    if (m_oversized) {
        m_oversized(socket, head);
    } else {
        socket->write("HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
    }
}
