/*
 * Routes HTTP requests and WebSocket handshakes under the configured path to the sessions that
 * carry the clients. A polling GET or a WebSocket without a sid creates a session, which is kept
 * in m_sessions under a random id, found again through the sid of later requests and removed when
 * it emits finished(). A WebSocket passes two stages: handleRequest checks the upgrade request and
 * leaves it unanswered, then onNewWebSocket checks the opened socket again and hands it to a
 * session. The connection guard exists only after startListening has succeeded, so m_guard is
 * tested before each use.
 */
#include "engine_io_server.h"

#include "engine_io_http.h"
#include "engine_io_session.h"
#include "http_connection_guard.h"
#include "listen_error.h"
#include "socketio_logging.h"
#include "web_socket_text_frame.h"

#include <QHttpServerRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// These numbers are passed to EngineIoHttp::replyError for the client, so they must keep their
// values, the gap at 4 included. As TransportUnknown is 0, handleRequest uses -1 for "no error".
enum ErrorCode {
    TransportUnknown = 0,
    SessionIdUnknown = 1,
    BadHandshakeMethod = 2,
    BadRequest = 3,
    UnsupportedProtocolVersion = 5
};

// A missing key and an empty value both give an empty string; callers that need the difference ask
// hasQueryItem as well.
QString queryValue(const QUrlQuery& query, const QString& key) {
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// The b64 parameter counts when present with a value, as the reference server reads it.
bool wantsBase64(const QUrlQuery& query) {
    // Any value counts, even "b64=0"; "b64=" does not.
    return query.hasQueryItem(QStringLiteral("b64")) && !queryValue(query, QStringLiteral("b64")).isEmpty();
}

bool isKnownTransport(const QString& transport) {
    return transport == QLatin1String("polling") || transport == QLatin1String("websocket");
}

// Control characters in a header that is echoed back are refused.
bool isValidHeaderValue(const QByteArray& value) {
    // A carriage return or line feed would end the header line it is echoed in. The cast matters
    // where char is signed: bytes from 0x80 up would be negative there and be refused as control
    // characters.
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// Revision 3 is served, also to clients that do not say which they speak; others are told it is not.
bool isSupportedVersion(const QUrlQuery& query) {
    // A query without EIO passes; "EIO=4" and an empty "EIO=" do not.
    return !query.hasQueryItem(QStringLiteral("EIO")) ||
           queryValue(query, QStringLiteral("EIO")) == QLatin1String("3");
}

bool isWebSocketUpgrade(const QHttpServerRequest& request) {
    return request.value(QByteArrayLiteral("upgrade")).toLower() == "websocket";
}

} // namespace

EngineIoServer::EngineIoServer(const EngineIoOptions& options, QObject* parent)
    : QAbstractHttpServer(parent), m_options(options) {
    // Connected at once: QtHttpServer hands upgrades over only when someone listens for them.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &EngineIoServer::onNewWebSocket);
}

// The sessions are children, deleted by the QObject base destructor when m_sessions no longer
// exists. The handler of finished() uses that table, so the connections are cut while it is still
// there.
EngineIoServer::~EngineIoServer() {
    for (EngineIoSession* session : std::as_const(m_sessions))
        session->disconnect(this);
}

// The body limit of the connections is always taken from maxPayload, so the guard and the sessions
// refuse at the same size. m_guard is set only once listening has worked.
quint16 EngineIoServer::startListening(const QHostAddress& address, quint16 port) {
    HttpConnectionLimits limits = m_options.connections;
    limits.maxBodySize = m_options.maxPayload;
    auto* tcpServer = new HttpConnectionGuard(limits, this);
    // Set before listen(), so that the first connection already finds the handler.
    tcpServer->setOversizedHandler([this](const HttpConnectionGuard::RequestHead& head) {
        return refuseOversized(head.target, head.origin, head.closeAfterReply, head.contentLength);
    });
    if (!tcpServer->listen(address, port)) {
        const QString text = QStringLiteral("Cannot listen on %1:%2: %3")
                                 .arg(address.toString())
                                 .arg(port)
                                 .arg(tcpServer->errorString());
        // The guard has this server as parent and would otherwise live as long as it does. The
        // error text is built first because it is read from the guard.
        delete tcpServer;
        throw ListenError(text);
    }
    connect(tcpServer, &HttpConnectionGuard::clientCutOff, this, &EngineIoServer::clientCutOff);
    bind(tcpServer);
    m_guard = tcpServer;
    return tcpServer->serverPort();
}

int EngineIoServer::connectionCount() const {
    return m_guard ? m_guard->connectionCount() : 0;
}

// The limits are also stored in m_options, from which sessions created later and a later
// startListening take them.
void EngineIoServer::setOutputLimits(const ClientOutputLimits& limits) {
    m_options.connections.output = limits;
    if (m_guard)
        m_guard->setOutputLimits(limits);
    for (EngineIoSession* session : std::as_const(m_sessions))
        session->setQueueLimit(limits.hardLimit);
}

qint64 EngineIoServer::bufferedBytes() const {
    qint64 bytes = m_guard ? m_guard->bufferedBytes() : 0;
    for (const EngineIoSession* session : std::as_const(m_sessions))
        bytes += session->queuedBytes();
    return bytes;
}

// Works from the request head alone. With a known sid the session logs the refusal and shuts down
// in refuseBody, which may take it out of m_sessions, so it is not used afterwards; otherwise only
// a warning is logged.
QByteArray EngineIoServer::refuseOversized(const QByteArray& target, const QByteArray& origin,
                                           bool closeRequested, qint64 size) {
    // The query stays encoded until queryValue decodes a single value; decoded earlier, an escaped
    // "&" inside a value would split it.
    const QUrlQuery query(QUrl::fromEncoded(target).query(QUrl::FullyEncoded));
    if (EngineIoSession* session = m_sessions.value(queryValue(query, QStringLiteral("sid"))))
        session->refuseBody(size);
    else
        qCWarning(lcSocketIo).noquote()
            << QStringLiteral("Refused a request body of %1 bytes, over the limit of %2")
                   .arg(size)
                   .arg(m_options.maxPayload);
    return EngineIoHttp::tooLargeAnswer(isValidHeaderValue(origin) ? origin : QByteArray(), closeRequested);
}

// The slash keeps longer names out: with a path of "/a", "/a/" matches but "/ab" does not.
bool EngineIoServer::isOurPath(const QString& path) const {
    return path.startsWith(m_options.path + QLatin1Char('/'));
}

EngineIoSession* EngineIoServer::createSession(const QByteArray& origin) {
    QString id;
    do {
        // 15 bytes give 120 random bits and, being a multiple of three, exactly 20 base64
        // characters without padding. The URL alphabet lets the id stand in a query unescaped.
        QByteArray random(15, Qt::Uninitialized);
        for (char& byte : random)
            byte = char(QRandomGenerator::system()->bounded(256));
        id = QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding));
    } while (m_sessions.contains(id));

    auto* session = new EngineIoSession(id, origin, m_options, this);
    m_sessions.insert(id, session);
    connect(session, &EngineIoSession::cutOff, this, &EngineIoServer::clientCutOff);
    // Removed from the table at once, so a later request with this sid is told it is unknown. The
    // deletion is deferred because the signal comes from inside a method of the session itself.
    connect(session, &EngineIoSession::finished, this, [this, session] {
        m_sessions.remove(session->id());
        session->deleteLater();
    });
    return session;
}

// Returning false passes the request on to missingHandler; true means it was dealt with, errors
// included. The order of the checks decides which error a client sees when several apply.
bool EngineIoServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (!isOurPath(request.url().path()))
        return false;
    const EngineIoHttp::Exchange exchange = EngineIoHttp::exchange(request, socket);
    const QUrlQuery query = request.query();
    const QString transport = queryValue(query, QStringLiteral("transport"));
    const QString sid = queryValue(query, QStringLiteral("sid"));

    auto fail = [&](int code) {
        QHttpServerResponder responder = makeResponder(request, socket);
        EngineIoHttp::replyError(responder, exchange, code);
    };

    if (isWebSocketUpgrade(request)) {
        // Valid upgrades are left unanswered here and arrive through newWebSocketConnection.
        int error = -1;
        if (!isKnownTransport(transport))
            error = TransportUnknown;
        else if (transport != QLatin1String("websocket"))
            error = BadRequest;
        else if (!sid.isEmpty() && !m_sessions.contains(sid))
            error = SessionIdUnknown;
        // A session that has upgraded or is upgrading gets its WebSocket opened and closed again.
        else if (sid.isEmpty() && !isSupportedVersion(query))
            error = UnsupportedProtocolVersion;
        if (error >= 0) {
            fail(error);
            EngineIoHttp::closeConnection(exchange);
        } else if (m_guard) {
            m_guard->release(socket); // the WebSocket handshake has its own time-out
        }
        return true;
    }

    if (!isKnownTransport(transport)) {
        fail(TransportUnknown);
        return true;
    }
    // `fail` would echo the refused origin, so this error is answered through a copy of the
    // exchange without it.
    if (!isValidHeaderValue(exchange.origin)) {
        EngineIoHttp::Exchange withoutOrigin = exchange;
        withoutOrigin.origin.clear();
        QHttpServerResponder responder = makeResponder(request, socket);
        EngineIoHttp::replyError(responder, withoutOrigin, BadRequest);
        return true;
    }

    // No sid means a new client, and only a polling GET may open a session here.
    if (sid.isEmpty()) {
        if (request.method() != QHttpServerRequest::Method::Get) {
            fail(BadHandshakeMethod);
            return true;
        }
        if (transport != QLatin1String("polling")) {
            fail(BadRequest); // a WebSocket handshake without the upgrade
            return true;
        }
        if (!isSupportedVersion(query)) {
            fail(UnsupportedProtocolVersion);
            return true;
        }
        EngineIoSession* session = createSession(exchange.origin);
        if (m_guard)
            m_guard->bindToSession(socket, session);
        std::optional<QString> jsonpIndex;
        // The mere presence of "j" selects JSONP, even with an empty value; openPolling then turns
        // binary packets off.
        if (query.hasQueryItem(QStringLiteral("j")))
            jsonpIndex = queryValue(query, QStringLiteral("j"));
        // The order matters: openPolling only queues the open packet and the initial message, and
        // handlePoll finds them waiting and answers this same request with them. connection()
        // comes last, so what its handlers send waits for the next poll.
        session->openPolling(!wantsBase64(query), jsonpIndex, m_initialMessage);
        session->handlePoll(makeResponder(request, socket), exchange);
        Q_EMIT connection(session);
        return true;
    }

    EngineIoSession* session = m_sessions.value(sid);
    // Expiry ends in finished(), whose handler takes the session out of the table. Looking it up
    // again gives null, and the client gets SessionIdUnknown instead of a dead session.
    if (session && session->expireIfSilent())
        session = m_sessions.value(sid); // gone once it has wound down
    if (!session) {
        fail(SessionIdUnknown);
        return true;
    }
    // A session that has moved to WebSocket takes no more polling requests. While an upgrade is
    // only being probed its transport is still Polling, so polls go on.
    if (transport != QLatin1String("polling") ||
        session->transport() != EngineIoSession::Transport::Polling) {
        fail(BadRequest);
        return true;
    }
    if (m_guard)
        m_guard->bindToSession(socket, session);
    switch (request.method()) {
    // Answers a browser's preflight, which it sends before a cross-origin POST with a content type
    // such as application/octet-stream.
    case QHttpServerRequest::Method::Options: {
        QHttpServerResponder responder = makeResponder(request, socket);
        EngineIoHttp::reply(
            responder, exchange, EngineIoHttp::Status::Ok, {}, {},
            {{QByteArrayLiteral("Access-Control-Allow-Headers"), QByteArrayLiteral("Content-Type")}});
        break;
    }
    case QHttpServerRequest::Method::Get:
        session->handlePoll(makeResponder(request, socket), exchange);
        break;
    case QHttpServerRequest::Method::Post: {
        // Any other content type is read as text, and a JSONP session reads the body as a form
        // whatever this says.
        const bool binaryBody = request.value(QByteArrayLiteral("content-type")).trimmed().toLower() ==
                                "application/octet-stream";
        session->handleData(request.body(), binaryBody, makeResponder(request, socket), exchange);
        break;
    }
    default:
        fail(BadRequest); // a session is polled with GET and fed with POST
        break;
    }
    return true;
}

void EngineIoServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    EngineIoHttp::reply(responder, EngineIoHttp::exchange(request, socket), EngineIoHttp::Status::NotFound,
                        {}, {});
}

void EngineIoServer::onNewWebSocket() {
    while (std::unique_ptr<QWebSocket> pending = nextPendingWebSocketConnection()) {
        // Ownership passes from the unique_ptr to this server as parent, and on to the session
        // once one attaches the socket.
        QWebSocket* socket = pending.release();
        socket->setParent(this);
        // Must come before the socket reaches a session, which looks the attached TCP socket up
        // when it starts using the WebSocket.
        if (m_guard)
            WebSocketTextFrame::attachTcpSocket(socket, m_guard->connectionOf(*socket));
        const QUrl url = socket->requestUrl();
        const QUrlQuery query(url);
        const QString sid = queryValue(query, QStringLiteral("sid"));
        EngineIoSession* session = sid.isEmpty() ? nullptr : m_sessions.value(sid);
        // Checked again although handleRequest did so, because the session may have ended since
        // the upgrade request was let through.
        const bool valid = isOurPath(url.path()) &&
                           queryValue(query, QStringLiteral("transport")) == QLatin1String("websocket") &&
                           (sid.isEmpty() || session);
        // canUpgrade is also false while another socket is probing, so a session has at most one
        // upgrade under way.
        if (valid && session && !session->canUpgrade()) {
            qCWarning(lcSocketIo).noquote()
                << QStringLiteral("Closed a WebSocket for Engine.IO session %1: it has upgraded already")
                       .arg(sid);
            socket->close();
            socket->deleteLater();
            continue;
        }
        if (!valid) {
            qCWarning(lcSocketIo).noquote()
                << QStringLiteral("Refused a WebSocket for %1: unknown path, transport or session")
                       .arg(url.toString());
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        if (session) {
            // The socket is only a probe for now; the session keeps polling until the client sends
            // its upgrade packet on it.
            session->startUpgrade(socket, !wantsBase64(query));
        } else {
            // Kept only when it could be echoed in a header, as a polling request's must be.
            const QByteArray origin = socket->origin().toUtf8();
            EngineIoSession* created = createSession(isValidHeaderValue(origin) ? origin : QByteArray());
            // openWebSocket queues the open packet and sends it after a short delay. Messages sent
            // by the handlers of connection() find the queue non-empty and line up behind it, so
            // the open packet stays first.
            created->openWebSocket(socket, !wantsBase64(query), m_initialMessage);
            Q_EMIT connection(created);
        }
    }
}
