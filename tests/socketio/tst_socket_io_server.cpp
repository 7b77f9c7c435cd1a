// The server in-process, driven by raw HTTP and WebSocket requests: the payload forms a Node client never
// asks for (binary XHR2, JSONP), upgrade time-outs, re-entrant handlers and listen failures.
#include "engine_io_server.h"
#include "network_isolation.h"
#include "socket_io_server.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>

namespace {

// What finish() keeps of an HTTP answer. A status of 0 means that no answer came, in time or at
// all, so comparing the status with a real code also catches time-outs.
struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

} // namespace

// init() starts a default server before each test row and cleanup() destroys it; a test that needs
// other options calls startServer() again, which replaces the first one. Client and server live in
// one process, so waiting has to keep the event loop running, as QSignalSpy::wait() and the QTRY
// macros do. Requests go through m_http where a whole HTTP exchange will do, and through bare
// sockets where bytes are held back or connections are counted.
class TestSocketIoServer : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SocketIoServer> m_server;
    QNetworkAccessManager m_http;

    // The port is read on every call, because it changes when a test replaces the server.
    // Parameters such as the session id are passed in the query, after the fixed protocol revision
    // 3.
    QUrl url(const QString& query) const {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1/socket.io/?EIO=3&%2").arg(m_server->port()).arg(query));
    }

    // Sends without waiting for the answer, which lets a test leave a poll open while it does
    // something else; finish() collects the answer later. sendCustomRequest() takes any method
    // name, so GET may go the same way as POST.
    QNetworkReply* send(const QByteArray& method, const QString& query, const QByteArray& body = {},
                        const QByteArray& contentType = "text/plain;charset=UTF-8") {
        QNetworkRequest request(url(query));
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return m_http.sendCustomRequest(request, method, body);
    }

    static Reply finish(QNetworkReply* reply) {
        // A reply that has already finished will not emit the signal again, and waiting for it
        // would run into the time-out.
        if (!reply->isFinished()) {
            QSignalSpy done(reply, &QNetworkReply::finished);
            if (!done.wait(5000))
                return {};
        }
        Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
        reply->deleteLater();
        return result;
    }

    Reply request(const QByteArray& method, const QString& query, const QByteArray& body = {},
                  const QByteArray& contentType = "text/plain;charset=UTF-8") {
        return finish(send(method, query, body, contentType));
    }

    // Handshake over polling; returns the session id. The first poll is answered at once.
    QString handshake(const QString& extra = {}) {
        // The extra parameters are appended as they are, so they must start with "&", as in
        // "&b64=1". A client has to repeat them on its later polls to go on getting the same
        // payload form.
        const Reply reply = request("GET", QStringLiteral("transport=polling") + extra);
        // The searched text "sid":" is 7 characters long, so start is the first character of the
        // id, and the id is the 20 characters from there.
        const qsizetype start = reply.body.indexOf("\"sid\":\"") + 7;
        return QString::fromLatin1(reply.body.mid(start, 20));
    }

    // A bare client connection, for what HTTP clients never send.
    std::unique_ptr<QTcpSocket> connectRaw() const {
        auto socket = std::make_unique<QTcpSocket>();
        // Returns null when the connection fails, so callers check the pointer first. A connection
        // made here says only that TCP accepted it: the server may still close it, as it does when
        // it is over its cap.
        socket->connectToHost(QHostAddress::LocalHost, m_server->port());
        if (!socket->waitForConnected(5000))
            return nullptr;
        return socket;
    }

    static QByteArray rawGet(const QString& query) {
        // The empty line at the end completes the request. No "Connection: close" is sent, so
        // under HTTP/1.1 the connection stays open and can carry another request.
        return "GET /socket.io/?EIO=3&" + query.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }

    // Reads from a bare connection until `part` has come (or the wait fails).
    static QByteArray readUntil(QTcpSocket* socket, const QByteArray& part) {
        // An answer may come in several pieces, so they are collected until the part shows up. On
        // a time-out the caller gets whatever has come, and has to check the content itself. Bytes
        // read after the part are returned too and are gone from the socket.
        QByteArray received;
        (void)QTest::qWaitFor(
            [&] {
                received += socket->readAll();
                return received.contains(part);
            },
            5000);
        return received;
    }

    // Short connection time-outs; the heartbeat keeps its default, far longer.
    static SocketIoServer::Options shortTimeouts() {
        SocketIoServer::Options options;
        options.connections.headerTimeout = 200;
        options.connections.idleTimeout = 200;
        return options;
    }

    void startServer(const SocketIoServer::Options& options = {}) {
        // The new server is built before the assignment destroys the old one. That is no conflict,
        // since port 0 asks the system for a free port.
        m_server = std::make_unique<SocketIoServer>(options);
        QCoro::waitFor(m_server->listen(0, QHostAddress::LocalHost));
        // QCoro::waitFor() does not pass on an exception from listen(), so the port is what shows
        // whether listening worked.
        QVERIFY(m_server->port() != 0);
    }

private Q_SLOTS:
    void init() {
        // Skipping in init() skips the test itself, so nothing listens or connects outside a
        // private network namespace.
        if (!isNetworkIsolated())
            QSKIP("needs a private network namespace: run through scripts/test.sh or under unshare -n");
        startServer();
    }
    void cleanup() { m_server.reset(); }

    void binaryEventsUseThePayloadFormTheClientAskedFor_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("expected");
        // "\x00" + length digits + "\xff" + text (UTF-8), then "\x01" + digits + "\xff" + type byte + data.
        const QByteArray header = R"(51-["bin",{"_placeholder":true,"num":0}])";
        // The first length is 41: the Engine.IO type "4" plus 40 characters of header, with the
        // digits as the bytes 4 and 1, not as ASCII. The second is 4: one type byte and the three
        // data bytes. The explicit sizes are needed because the literals contain zero bytes.
        QTest::newRow("binary (XHR2)") << QString() << QByteArray("application/octet-stream")
                                       << QByteArray("\x00\x04\x01\xff", 4) + "4" + header +
                                              QByteArray("\x01\x04\xff\x04\x00\xff\xc3", 7);
        // Here lengths are decimal text. The attachment becomes "b", the type "4" and the base64
        // of 00 ff c3, which is "AP/D": 6 characters in all.
        QTest::newRow("base64") << QStringLiteral("&b64=1") << QByteArray("text/plain; charset=UTF-8")
                                << "41:4" + header + "6:b4AP/D";
    }
    void binaryEventsUseThePayloadFormTheClientAskedFor() {
        QFETCH(QString, extra);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, expected);
        const QString sid = handshake(extra);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectedSockets().size(), 1, 5000);
        // No poll is waiting at this moment, so the text packet and its attachment are queued, and
        // the next poll must bring both in one payload. The caller writes the placeholder into the
        // argument itself and passes the bytes separately.
        m_server->connectedSockets().first()->emitEvent(QStringLiteral("bin"),
                                                        QByteArrayLiteral(R"({"_placeholder":true,"num":0})"),
                                                        {QByteArray("\x00\xff\xc3", 3)});
        const Reply reply = request("GET", QStringLiteral("transport=polling&sid=") + sid + extra);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, contentType);
        QCOMPARE(reply.body, expected);
    }

    void binaryPostsAreReassembled() {
        const QString sid = handshake();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectedSockets().size(), 1, 5000);
        SocketIoEvent received;
        m_server->connectedSockets().first()->onAnyEvent(
            [&](const SocketIoEvent& event) { received = event; });
        const QByteArray text = R"(451-["up",{"_placeholder":true,"num":0}])";
        // A binary payload by hand: 0 marks a text packet, then come the length digits as byte
        // values and ff as their end. The text is 40 characters long, so the digits are the bytes
        // 4 and 0.
        QByteArray body = QByteArray("\x00", 1);
        for (const char digit : QByteArray::number(text.size()))
            body += char(digit - '0');
        // The attachment's length of 3 covers the type byte 4 and the data 07 08. The type byte
        // must be gone from what the handler receives.
        body += QByteArray("\xff", 1) + text + QByteArray("\x01\x03\xff\x04\x07\x08", 6);
        QCOMPARE(
            request("POST", QStringLiteral("transport=polling&sid=") + sid, body, "application/octet-stream")
                .body,
            QByteArray("ok"));
        // There is no wait between the answer and this check: the handler must have run by the
        // time the client sees "ok".
        QCOMPARE(received.name, QStringLiteral("up"));
        QCOMPARE(received.attachments, QList<QByteArray>{QByteArray("\x07\x08")});
    }

    void jsonpSessions() {
        const Reply open = request("GET", QStringLiteral("transport=polling&j=4"));
        QCOMPARE(open.contentType, QByteArray("text/javascript; charset=UTF-8"));
        // j=4 comes back as the index of the callback. The payload is a JavaScript string literal,
        // so each quote inside it is escaped.
        QVERIFY(open.body.startsWith("___eio[4](\"97:0{\\\"sid\\\":\\\""));
        QVERIFY(open.body.endsWith("2:40\");"));
        // In the escaped body sid\":\" takes 8 characters, one more backslash for each quote than
        // in plain JSON, hence the 8 before the 20 characters of the id.
        const QString sid = QString::fromLatin1(open.body.mid(open.body.indexOf("sid") + 8, 20));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectedSockets().size(), 1, 5000);

        QJsonValue first;
        m_server->connectedSockets().first()->on(QStringLiteral("note"),
                                                 [&](const QJsonValue& v) { first = v; });
        // "d=" form field; the client doubles the backslash of an escaped newline (a real one becomes \n).
        const QByteArray body = "d=" + QByteArray("17:42[\"note\",\"a\\\\nb\"]").toPercentEncoding();
        QCOMPARE(request("POST", QStringLiteral("transport=polling&j=4&sid=") + sid, body,
                         "application/x-www-form-urlencoded")
                     .body,
                 QByteArray("ok"));
        QCOMPARE(first, QJsonValue(QStringLiteral("a\nb")));

        m_server->emitToRoom(m_server->connectedSockets().first()->id(), QStringLiteral("x"),
                             QByteArray("\"\u2028\""));
        const Reply poll = request("GET", QStringLiteral("transport=polling&j=4&sid=") + sid);
        QCOMPARE(poll.body, QByteArray("___eio[4](\"11:42[\\\"x\\\",\\\"\\u2028\\\"]\");"));
    }

    void eventsWithoutArgumentAndAckRequests() {
        const QString sid = handshake();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectedSockets().size(), 1, 5000);
        QList<QJsonValue> seen;
        m_server->connectedSockets().first()->on(QStringLiteral("ask"),
                                                 [&](const QJsonValue& v) { seen << v; });
        // 4212["ask"] reads as message 4, event 2, ack id 12, then the data: 11 characters.
        QCOMPARE(request("POST", QStringLiteral("transport=polling&sid=") + sid, "11:4212[\"ask\"]").body,
                 QByteArray("ok"));
        // A missing argument reaches the handler as Undefined, which differs from a JSON null.
        QCOMPARE(seen, QList<QJsonValue>{QJsonValue(QJsonValue::Undefined)});
        // No acknowledgement is sent: the next poll carries only what the server emitted.
        m_server->emitToRoom(sid, QStringLiteral("sendPrintingJob"));
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + sid).body,
                 QByteArray(R"(21:42["sendPrintingJob"])"));
    }

    // An event sent again with the same argument goes out as the text and frame made the first time; a
    // changed argument, or one whose frame has since made way for others, must never get them.
    void repeatedEventsCarryTheirCurrentArgument() {
        QWebSocket client;
        QStringList received;
        connect(&client, &QWebSocket::textMessageReceived, this,
                [&received](const QString& text) { received << text; });
        client.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=3&transport=websocket").arg(m_server->port())));
        // Both must be in before the list is cleared, or a late one would be taken for an event
        // and shift the comparison below.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000); // the open packet and the namespace's connect
        received.clear();
        const QString sid = m_server->connectedSockets().first()->id();
        const QString order = QStringLiteral("order");
        const QString invoice = QStringLiteral("invoice");
        QByteArray orders = R"([{"n":1}])";
        const QByteArray invoices = R"([{"n":9}])";

        QStringList expected;
        // Sends an event and notes the text it must produce. The expected text is built afresh
        // from the argument as it is now, so a stale text from the server shows up as a
        // difference. Both values go to arg() in one call, so a percent sign in the first would
        // not be taken for a place marker.
        auto send = [&](const QString& name, const std::optional<QByteArray>& argument) {
            m_server->emitToRoom(sid, name, argument);
            expected << QStringLiteral("42[\"%1\"%2]")
                            .arg(name,
                                 argument ? QLatin1Char(',') + QString::fromUtf8(*argument) : QString());
        };
        send(order, orders);
        send(invoice, invoices); // asked for in turn, as clients do
        send(order, orders);
        send(invoice, invoices);
        // Index 6 is the digit in [{"n":1}], which becomes [{"n":2}]. Neither the event's name nor
        // the argument's size gives the change away.
        orders[6] = '2'; // changed in place: the same size
        send(order, orders);
        send(order, QByteArray(orders)); // an equal copy
        send(order, std::nullopt);
        // Five other events in a row, each with its own name, come between the earlier uses of the
        // two arguments and the last ones.
        for (int i = 0; i < 5; ++i)
            send(QStringLiteral("other%1").arg(i), QByteArray::number(i));
        send(order, orders);
        send(invoice, invoices);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size(), 5000);
        // Comparing the whole lists checks the order as well as the texts.
        QCOMPARE(received, expected);
    }

    void handlersMayDisconnectAndEmitReentrantly() {
        QStringList log;
        m_server->onConnection([&](SocketIoSocket* socket) {
            // Joining comes before the older sockets are thrown out: their disconnect handlers
            // emit to this room, and the new socket has to be in it to get "left".
            socket->join(QStringLiteral("room"));
            // The socket is captured by value because the parameter is gone when this handler
            // runs; the rest is captured by reference.
            socket->on(QStringLiteral("disconnect"), [&, socket](const QJsonValue& reason) {
                log << socket->id() + QLatin1Char(' ') + reason.toString();
                // From inside the disconnect handler: emit to the room and disconnect again.
                m_server->emitToRoom(QStringLiteral("room"), QStringLiteral("left"));
                socket->disconnect(true);
            });
            // The newest connection throws the older ones out, from inside the connection handler.
            const auto sockets = m_server->connectedSockets();
            // Iterates over a list held in a local variable, since disconnecting changes the set
            // of connected sockets during the loop.
            for (SocketIoSocket* other : sockets) {
                if (other != socket)
                    other->disconnect(true);
            }
        });
        const QString first = handshake();
        // Left open on purpose: the second handshake below disconnects this session while its poll
        // is waiting.
        QNetworkReply* held = send("GET", QStringLiteral("transport=polling&sid=") + first);
        const QString second = handshake();
        QCOMPARE(m_server->connectedSockets().size(), 1);
        QCOMPARE(m_server->connectedSockets().first()->id(), second);
        // A single entry shows that the disconnect() inside the handler did not run the handler a
        // second time.
        QCOMPARE(log, QStringList{first + QStringLiteral(" server namespace disconnect")});
        // The first client's held poll gets its DISCONNECT and the close packet.
        QCOMPARE(finish(held).body, QByteArray("2:411:1"));
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + first).status, 400);
        // The second one got "left" and carries on.
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + second).body,
                 QByteArray(R"(10:42["left"])"));
    }

    // A client sends its close and its poll at once, on two connections; the poll is read after the close.
    // It still gets its noop, and only then is the session gone.
    void aPollReadAfterTheClientsCloseIsAnswered() {
        startServer();
        const QString sid = handshake();
        // "1:1" is a payload of one character, the Engine.IO close packet. The socket leaves
        // connectedSockets() at once, though the session id still answers one more poll.
        QCOMPARE(request("POST", QStringLiteral("transport=polling&sid=") + sid, "1:1").status, 200);
        QCOMPARE(m_server->connectedSockets().size(), 0);
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + sid).body, QByteArray("1:6"));
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + sid).status, 400);
    }

    void anUpgradeThatIsNotCompletedIsDropped() {
        SocketIoServer::Options options;
        // Kept short so that the test does not have to wait out the default.
        options.upgradeTimeout = 200;
        startServer(options);
        const QString sid = handshake();
        QWebSocket probe;
        QSignalSpy connected(&probe, &QWebSocket::connected);
        QSignalSpy closed(&probe, &QWebSocket::disconnected);
        // The spies are set up before open(), so that no signal can come before they listen.
        QSignalSpy texts(&probe, &QWebSocket::textMessageReceived);
        probe.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=3&transport=websocket&sid=%2")
                            .arg(m_server->port())
                            .arg(sid)));
        QVERIFY(connected.wait(5000));
        probe.sendTextMessage(QStringLiteral("2probe"));
        QVERIFY(texts.wait(5000));
        QCOMPARE(texts.first().first().toString(), QStringLiteral("3probe"));
        // The held poll is released with a noop so the client can pause polling.
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + sid).body, QByteArray("1:6"));
        QVERIFY(closed.wait(5000)); // no "5": the probe is dropped
        // The session goes on over polling.
        m_server->emitToRoom(sid, QStringLiteral("still"));
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + sid).body,
                 QByteArray(R"(11:42["still"])"));
    }

    // The heartbeat deadline counts from the last packet, on the clock the server is given: a request
    // just before it keeps the session, one at it finds the session closed ("ping timeout").
    void theHeartbeatDeadlineCountsFromTheLastPacket() {
        // The clock is shared with the server through a shared_ptr, because the server lives until
        // cleanup() and so outlasts this function's variables. The test moves time by changing the
        // value.
        auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        SocketIoServer::Options options; // the real timer, at 85 s, never fires here
        options.clock = [now] { return *now; };
        startServer(options);
        QString reason;
        m_server->onConnection([&reason](SocketIoSocket* socket) {
            socket->on(QStringLiteral("disconnect"),
                       [&reason](const QJsonValue& why) { reason = why.toString(); });
        });
        const std::chrono::milliseconds allowed(options.pingInterval + options.pingTimeout);
        const QString sid = handshake();
        const QString session = QStringLiteral("transport=polling&sid=") + sid;
        // Each round stops 1 ms short of the deadline. Three rounds add up to almost three times
        // the allowed span, which the session survives only if every packet starts the count anew.
        // "2" is the ping and "3" its pong.
        for (int ping = 0; ping < 3; ++ping) {
            *now += allowed - std::chrono::milliseconds(1);
            QCOMPARE(request("POST", session, "1:2").status, 200);
            QCOMPARE(request("GET", session).body, QByteArray("1:3"));
        }
        *now += allowed;
        // Now the full span has passed since the last packet. The request itself finds the session
        // expired, so it gets 400 and does not revive it.
        QCOMPARE(request("POST", session, "1:2").status, 400);
        QCOMPARE(reason, QStringLiteral("ping timeout"));
        QCOMPARE(m_server->connectedSockets().size(), 0);
    }

    // A WebSocket session is closed by its timer, once the server's clock has passed the deadline; until
    // then the timer only waits again.
    void aSilentWebSocketSessionIsClosedWhenItsClockPassesTheDeadline() {
        auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        SocketIoServer::Options options;
        // Together 40 ms of real time for the timer, so it fires early and often while the
        // server's clock stands still.
        options.pingInterval = 20;
        options.pingTimeout = 20;
        options.clock = [now] { return *now; };
        startServer(options);
        QWebSocket client;
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        QSignalSpy texts(&client, &QWebSocket::textMessageReceived);
        client.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=3&transport=websocket").arg(m_server->port())));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectedSockets().size(), 1, 5000);
        client.sendTextMessage(QStringLiteral("2"));
        // The open packet and the namespace's connect come first, so only the last text is
        // compared. The pong shows that the session works and has been heard from at the clock's
        // present time.
        QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty() && texts.last().first().toString() == QLatin1String("3"),
                                 5000);
        // However much real time has gone by, only the server's clock counts.
        QCOMPARE(closed.size(), 0);
        QCOMPARE(m_server->connectedSockets().size(), 1);
        *now += std::chrono::milliseconds(options.pingInterval + options.pingTimeout);
        QVERIFY(closed.wait(5000));
        QCOMPARE(m_server->connectedSockets().size(), 0);
    }

    void connectionsThatSendNoRequestAreClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        // The empty line that would end the headers is missing.
        QTest::newRow("headers never finished")
            << QByteArray("GET /socket.io/?EIO=3&transport=polling HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Content-Length promises 100 bytes and only the 5 of "4:4hi" follow, so the request stays
        // incomplete.
        QTest::newRow("body never finished") << QByteArray(
            "POST /socket.io/?EIO=3&transport=polling&sid=x HTTP/1.1\r\nContent-Length: 100\r\n\r\n4:4hi");
        // This request is complete and is answered, but its unknown transport creates no session
        // that would entitle the connection to stay open.
        QTest::newRow("keep-alive after an answer, without a session")
            << rawGet(QStringLiteral("transport=pigeon"));
        QTest::newRow("upgrade never answered")
            << QByteArray("GET /socket.io/?EIO=3&transport=websocket HTTP/1.1\r\nUpgrade: websocket\r\n");
    }
    void connectionsThatSendNoRequestAreClosed() {
        QFETCH(QByteArray, sent);
        startServer(shortTimeouts());
        const auto socket = connectRaw();
        QVERIFY(socket);
        QSignalSpy closed(socket.get(), &QTcpSocket::disconnected);
        socket->write(sent);
        QVERIFY(closed.wait(5000));
        // The client seeing the close is not enough: the server must also have dropped the
        // connection from its count. Only a bare socket is used here, because a connection kept
        // alive by m_http would be counted too.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->engine()->connectionCount(), 0, 5000);
    }

    void sessionsAreNeverCut() {
        startServer(shortTimeouts());
        // A polling session with its poll held, and a WebSocket session.
        const auto polling = connectRaw();
        QVERIFY(polling);
        polling->write(rawGet(QStringLiteral("transport=polling&b64=1")));
        // "2:40", the namespace's connect, ends the first answer, so by then the session id has
        // been received.
        const QByteArray opened = readUntil(polling.get(), "2:40");
        const qsizetype start = opened.indexOf("\"sid\":\"") + 7;
        const QString sid = QString::fromLatin1(opened.mid(start, 20));
        // The second poll goes over the same connection and finds nothing to send, so it is held.
        polling->write(rawGet(QStringLiteral("transport=polling&b64=1&sid=") + sid));
        QWebSocket webSocket;
        QSignalSpy webSocketOpened(&webSocket, &QWebSocket::textMessageReceived);
        webSocket.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=3&transport=websocket").arg(m_server->port())));
        QVERIFY(webSocketOpened.wait(5000));

        // Two idle connections opened after them, one after the other, are closed for idling...
        for (int i = 0; i < 2; ++i) {
            // Each round lasts until the server closes an idle connection, so after two of them
            // both sessions have been quiet for longer than the 200 ms limits.
            const auto idle = connectRaw();
            QVERIFY(idle);
            QSignalSpy idleClosed(idle.get(), &QTcpSocket::disconnected);
            QVERIFY(idleClosed.wait(5000));
        }
        // ...while the sessions are still there, and the held poll still answers.
        QCOMPARE(polling->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(webSocket.state(), QAbstractSocket::ConnectedState);
        m_server->emitToRoom(sid, QStringLiteral("still"));
        // The event arrives on the connection that was waiting all along, which shows that it is
        // not just open but still tied to its session.
        QVERIFY(readUntil(polling.get(), R"(11:42["still"])").contains(R"(11:42["still"])"));
    }

    void connectionsOverTheCapAreRefused() {
        SocketIoServer::Options options;
        options.connections.maxConnections = 2;
        startServer(options);
        const auto first = connectRaw();
        const auto second = connectRaw();
        QVERIFY(first && second);
        // Both must be counted before the third connects, or the wrong connection could be
        // refused.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->engine()->connectionCount(), 2, 5000);

        // The expected warning has to be registered before it is logged, and the test fails if it
        // never comes. The ports vary from run to run, hence the pattern.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Refused a client connection from 127\\.0\\.0\\.1:\\d+ on "
                                               "port \\d+: 2 connections are open \\(the limit\\)$")));
        const auto third = connectRaw();
        // The connection is made at first even over the cap; being refused means that the server
        // closes it afterwards.
        QVERIFY(third);
        QSignalSpy refused(third.get(), &QTcpSocket::disconnected);
        QVERIFY(refused.wait(5000));

        // The connections already open are served; once one goes, a new one is accepted again.
        first->write(rawGet(QStringLiteral("transport=polling")));
        QVERIFY(readUntil(first.get(), "2:40").startsWith("HTTP/1.1 200 OK"));
        second->disconnectFromHost();
        // Waits until the server has noticed the departure, since the fourth connection needs the
        // free place.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->engine()->connectionCount(), 1, 5000);
        const auto fourth = connectRaw();
        QVERIFY(fourth);
        fourth->write(rawGet(QStringLiteral("transport=polling")));
        QVERIFY(readUntil(fourth.get(), "2:40").startsWith("HTTP/1.1 200 OK"));
    }

    void bodiesOverTheBoundAreRefusedBeforeTheyAreRead() {
        SocketIoServer::Options options;
        options.maxPayload = 1000;
        startServer(options);
        const QString sid = handshake();
        const auto socket = connectRaw();
        QVERIFY(socket);
        QSignalSpy closed(socket.get(), &QTcpSocket::disconnected);
        // Announces 1001 bytes, one over the limit, and sends none of them, so an answer can only
        // come from the header.
        socket->write("POST /socket.io/?EIO=3&transport=polling&sid=" + sid.toLatin1() +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1001\r\n\r\n");
        // write() has only queued the request, which goes out when the wait below runs the event
        // loop. Registering the warning here is therefore early enough.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("Engine.IO session %1 sent a body of 1001 bytes, over the "
                                      "limit of 1000; closing it")
                           .arg(sid)));
        QVERIFY(closed.wait(5000)); // answered without a byte of the body
        QCOMPARE(socket->readAll(),
                 QByteArray("HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n"
                            "Access-Control-Allow-Origin: *\r\n\r\n"));
        // Refusing the body also closes the session, so its id is no longer known.
        QCOMPARE(request("GET", QStringLiteral("transport=polling&sid=") + sid).status, 400);
    }

    void requestsOutsideTheProtocol_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query"); // %1: a live session
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray badRequest = R"({"code":3,"message":"Bad request"})";
        const QByteArray unsupported = R"({"code":5,"message":"Unsupported protocol version"})";
        // The session is live, so the 400 comes from the method and not from an unknown id.
        QTest::newRow("PUT on a session")
            << QByteArray("PUT") << QStringLiteral("EIO=3&transport=polling&sid=%1") << 400 << badRequest;
        QTest::newRow("DELETE on a session")
            << QByteArray("DELETE") << QStringLiteral("EIO=3&transport=polling&sid=%1") << 400 << badRequest;
        QTest::newRow("revision 4") << QByteArray("GET") << QStringLiteral("EIO=4&transport=polling") << 400
                                    << unsupported;
        QTest::newRow("revision 2") << QByteArray("GET") << QStringLiteral("EIO=2&transport=polling") << 400
                                    << unsupported;
    }
    void requestsOutsideTheProtocol() {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QString sid = handshake();
        // Built by hand because url() fixes the revision at 3. A query without %1 comes through
        // arg() unchanged.
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/socket.io/?").arg(m_server->port()) + query.arg(sid)));
        const Reply reply = finish(m_http.sendCustomRequest(request, method));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
    }

    void listeningOnATakenPortFails() {
        QTcpServer taken;
        // With no port given, the system picks a free one, which stays taken while this object
        // lives.
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        SocketIoServer other;
        // Awaited from a coroutine, as the application does (QCoro::waitFor does not pass exceptions on).
        bool done = false;
        QString failure;
        // The lambda has a name because the coroutine goes on using its captures after the call
        // returns, and they live in the lambda object.
        auto attempt = [&]() -> QCoro::Task<void> {
            try {
                co_await other.listen(taken.serverPort(), QHostAddress::LocalHost);
            } catch (const std::runtime_error& error) {
                failure = QString::fromUtf8(error.what());
            }
            done = true;
        };
        // Runs up to the first suspension inside listen() and returns. The task is not kept; done
        // and failure tell how it ended.
        attempt();
        QVERIFY(!done); // reported later, not inside the call
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        // The message must name the port, so that whoever reads it knows which one is taken.
        QVERIFY2(failure.contains(QString::number(taken.serverPort())), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestSocketIoServer)
#include "tst_socket_io_server.moc"
