// The plain WebSocket listener driven by bare connections: what a browser or the ws package never sends
// (unmasked frames, a message announced far over the bound, a handshake that never ends, a large body),
// the bytes of the frames it sends, and the places of connections that have ended.
#include "network_isolation.h"

#include <services/client_link/plain_web_socket_server.h>
#include <web_socket_text_frame.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

class TestPlainWebSocketServer : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PlainWebSocketServer> m_server;
    quint16 m_port = 0;
    QList<QWebSocket*> m_clients;

    void startServer(const HttpConnectionLimits& limits) {
        m_server = std::make_unique<PlainWebSocketServer>(limits);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPorts().value(0);
        connect(m_server.get(), &PlainWebSocketServer::clientConnected, this, [this](QWebSocket* client) {
            client->setParent(m_server.get());
            m_clients.append(client);
        });
    }

    std::unique_ptr<QTcpSocket> connectRaw() const {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket->waitForConnected(5000))
            return nullptr;
        return socket;
    }

    // A bare connection that has completed its WebSocket handshake.
    std::unique_ptr<QTcpSocket> upgradedConnection() {
        auto socket = connectRaw();
        if (!socket)
            return nullptr;
        socket->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray answer;
        if (!QTest::qWaitFor(
                [&] {
                    answer += socket->readAll();
                    return answer.contains("\r\n\r\n");
                },
                5000) ||
            !answer.startsWith("HTTP/1.1 101"))
            return nullptr;
        return socket;
    }

    // Waits for the connection to end and returns what came after the handshake.
    static QByteArray readUntilClosed(QTcpSocket* socket) {
        QByteArray received;
        (void)QTest::qWaitFor(
            [&] {
                received += socket->readAll();
                return socket->state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        return received + socket->readAll();
    }

private Q_SLOTS:
    void init() {
        if (!isNetworkIsolated())
            QSKIP("needs a private network namespace: run through scripts/test.sh or under unshare -n");
    }
    void cleanup() {
        m_clients.clear();
        m_server.reset();
    }

    void framesTheServerMustNotReadCloseTheConnection_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("closeFrame");
        QTest::addColumn<QString>("logged");
        QTest::newRow("unmasked text frame")
            << QByteArray("\x81\x05hello") << QByteArray("\x88\x02\x03\xea", 4)
            << QStringLiteral("^Closed the WebSocket of 127\\.0\\.0\\.1:\\d+: it sent an unmasked frame$");
        // Only the header of a 30 MB message: it is refused before a byte of it is read.
        QTest::newRow("message far over the bound")
            << QByteArray("\x81\xff\x00\x00\x00\x00\x01\xc9\xc3\x80\x01\x02\x03\x04", 14)
            << QByteArray("\x88\x02\x03\xf1", 4)
            << QStringLiteral(
                   "^Closed the WebSocket of 127\\.0\\.0\\.1:\\d+ with 1009: a message of at least "
                   "30000000 bytes, over the limit of 20000000$");
    }
    void framesTheServerMustNotReadCloseTheConnection() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, closeFrame);
        QFETCH(QString, logged);
        startServer({});
        const auto socket = upgradedConnection();
        QVERIFY(socket);
        QTRY_COMPARE_WITH_TIMEOUT(m_clients.size(), 1, 5000);
        QSignalSpy messages(m_clients.first(), &QWebSocket::textMessageReceived);
        QSignalSpy gone(m_clients.first(), &QWebSocket::disconnected);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        socket->write(frame);
        QVERIFY(readUntilClosed(socket.get()).endsWith(closeFrame));
        QVERIFY(gone.count() == 1 || gone.wait(5000));
        QCOMPARE(messages.count(), 0);
    }

    void maskedFramesAreRead() {
        startServer({});
        const auto socket = upgradedConnection();
        QVERIFY(socket);
        QTRY_COMPARE_WITH_TIMEOUT(m_clients.size(), 1, 5000);
        QSignalSpy messages(m_clients.first(), &QWebSocket::textMessageReceived);
        // "hello" masked with 01 02 03 04, sent in pieces that split the header.
        const QByteArray frame("\x81\x85\x01\x02\x03\x04\x69\x67\x6f\x68\x6e", 11);
        socket->write(frame.left(1));
        socket->flush();
        QTest::qWait(0);
        socket->write(frame.mid(1, 3));
        socket->flush();
        QTest::qWait(0);
        socket->write(frame.mid(4));
        QVERIFY(messages.wait(5000));
        QCOMPARE(messages.first().first().toString(), QStringLiteral("hello"));
    }

    void connectionsWithoutAHandshakeAreClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("upgrade headers never finished")
            << QByteArray("GET / HTTP/1.1\r\nUpgrade: websocket\r\n");
    }
    void connectionsWithoutAHandshakeAreClosed() {
        QFETCH(QByteArray, sent);
        HttpConnectionLimits limits;
        limits.headerTimeout = 200;
        startServer(limits);
        const auto socket = connectRaw();
        QVERIFY(socket);
        socket->write(sent);
        QSignalSpy closed(socket.get(), &QTcpSocket::disconnected);
        QVERIFY(closed.wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 5000);
    }

    void endedWebSocketsFreeTheirPlace() {
        HttpConnectionLimits limits;
        limits.maxConnections = 1;
        startServer(limits);
        connect(m_server.get(), &PlainWebSocketServer::clientConnected, this, [](QWebSocket* client) {
            connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
        });
        // More clients one after the other than the server takes at once.
        for (int i = 0; i < 3; ++i) {
            QWebSocket client;
            QSignalSpy connected(&client, &QWebSocket::connected);
            client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_port)));
            QVERIFY2(connected.wait(5000), qPrintable(QStringLiteral("client %1 was refused").arg(i)));
            QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 5000);
            client.close();
            QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 5000);
        }
    }

    // A frame made once is sent as QWebSocket would send the same text, whatever its length.
    void textFramesAreWhatQWebSocketSends_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("frameSize"); // 0: the default
        QTest::newRow("short") << QStringLiteral("hi ñandú 😀") << quint64(0);
        QTest::newRow("empty") << QString() << quint64(0);
        QTest::newRow("16-bit length") << QString(300, QLatin1Char('a')) << quint64(0);
        QTest::newRow("64-bit length") << QString(70000, QChar(0x00f1)) << quint64(0);
        QTest::newRow("split into frames") << QString(250, QLatin1Char('b')) << quint64(100);
    }
    void textFramesAreWhatQWebSocketSends() {
        QFETCH(QString, text);
        QFETCH(quint64, frameSize);
        startServer({});
        const auto socket = upgradedConnection();
        QVERIFY(socket);
        QTRY_COMPARE_WITH_TIMEOUT(m_clients.size(), 1, 5000);
        QWebSocket* client = m_clients.first();
        if (frameSize)
            client->setOutgoingFrameSize(frameSize);
        WebSocketTextFrame(text).sendTo(client);
        client->flush();
        QByteArray framed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                framed += socket->readAll();
                return framed.size() >= text.toUtf8().size() + 2;
            },
            5000));
        QTest::qWait(0);
        framed += socket->readAll();
        client->sendTextMessage(text);
        client->flush();
        QByteArray expected;
        QVERIFY(QTest::qWaitFor(
            [&] {
                expected += socket->readAll();
                return expected.size() >= framed.size();
            },
            5000));
        QCOMPARE(framed.toHex(), expected.toHex());
    }

    void aLargeBodyIsRefusedBeforeItIsRead() {
        startServer({});
        const auto socket = connectRaw();
        QVERIFY(socket);
        socket->write("POST /print HTTP/1.1\r\nHost: hub\r\nContent-Length: 200000000\r\n\r\n");
        QCOMPARE(readUntilClosed(socket.get()),
                 QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestPlainWebSocketServer)
#include "tst_plain_web_socket_server.moc"
