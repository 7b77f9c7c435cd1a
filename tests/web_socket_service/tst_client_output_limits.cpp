// The real client link with ten stored printers (an answer of about 2 KB to a request of about 34 bytes)
// against clients that do not take their output: one that writes printer list requests and never reads
// is held back, on both servers, while a second client is served; one of fifty that lets broadcasts pile
// up is closed, and the other forty-nine receive every broadcast. Every client connection sends small
// answers at once rather than after the client's delayed acknowledgement.
#include <network_isolation.h>
#include <socket_lookup.h>

#include <core/service_locator.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <platform/package_info.h>
#include <platform/platform.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/locator.h>
#include <services/print_service/print_service.h>
#include <services/settings_preferences_store.h>

#include <QCoroTask>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

class FixedVersion : public PackageInfo {
public:
    QCoro::Task<QString> version() override { co_return QStringLiteral("2.4.1"); }
};

QCoro::Task<void> startServices(Platform& platform) {
    co_await initLocator(platform, std::make_shared<IdleNetworkScanner>());
    sl<Translations>().load(QLocale(QLocale::English));
    LocalConnectionService& connection = sl<LocalConnectionService>();
    connection.setDiscoveryIntervalForTesting(std::chrono::hours(1));
    co_await sl<PrintService>().initService();
}

WebSocketService& service() {
    return sl<WebSocketService>();
}

// A client frame: text, masked as clients must.
QByteArray maskedTextFrame(const QByteArray& text) {
    Q_ASSERT(text.size() < 126);
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    QByteArray frame;
    frame.append(char(0x81));
    frame.append(char(0x80 | text.size()));
    frame.append(mask, 4);
    for (qsizetype i = 0; i < text.size(); ++i)
        frame.append(char(text[i] ^ mask[i % 4]));
    return frame;
}

// A WebSocket client on a bare socket that reads only when asked to: until then the kernel's buffers fill,
// as they do for a client that never reads.
class LazyClient {
public:
    // Kernel buffers of the given sizes, or as the kernel sizes them (0). Set before connecting, so that
    // the window offered stays small.
    LazyClient(quint16 port, const QByteArray& path, int receiveBuffer, int sendBuffer) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (sendBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        const QByteArray request =
            "GET " + path +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            return;
        // Only the handshake answer is read: the server's first messages come later.
        QByteArray answer;
        const bool answered = QTest::qWaitFor(
            [&] {
                char byte = 0;
                while (!answer.endsWith("\r\n\r\n") && ::recv(m_fd, &byte, 1, MSG_DONTWAIT) == 1)
                    answer.append(byte);
                return answer.endsWith("\r\n\r\n");
            },
            5000);
        m_open = answered && answer.startsWith("HTTP/1.1 101");
    }
    ~LazyClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LazyClient(const LazyClient&) = delete;
    LazyClient& operator=(const LazyClient&) = delete;

    bool isOpen() const { return m_open; }
    quint16 localPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    // Writes what the kernel takes now; the bytes taken.
    qint64 write(const char* bytes, qint64 size) {
        const ssize_t sent = ::send(m_fd, bytes, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        return sent > 0 ? sent : 0;
    }
    bool isWritable() const {
        pollfd entry{m_fd, POLLOUT, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT);
    }

    // Reads and drops what has arrived.
    void drain() {
        char chunk[64 * 1024];
        while (::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int m_fd = -1;
    bool m_open = false;
};

// A client that reads everything as it comes, through QWebSocket, and counts the printer lists.
class EagerClient {
public:
    explicit EagerClient(const QUrl& url) {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            if (text.contains(QLatin1String("orderPrintersResponse")))
                ++m_orderLists;
            if (text.contains(QLatin1String("invoicePrintersResponse")))
                ++m_invoiceLists;
        });
        m_socket.open(url);
    }
    QWebSocket& socket() { return m_socket; }
    int orderLists() const { return m_orderLists; }
    int invoiceLists() const { return m_invoiceLists; }

private:
    QWebSocket m_socket;
    int m_orderLists = 0;
    int m_invoiceLists = 0;
};

// An HTTP/1.1 client on one kept-alive connection, for speaking Engine.IO long polling by hand.
class HttpPeer {
public:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    explicit HttpPeer(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }
    QTcpSocket& socket() { return m_socket; }

    void send(const QByteArray& method, const QByteArray& target, const QByteArray& body = {}) {
        m_socket.write(method + ' ' + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain;charset=UTF-8\r\n"
                       "Content-Length: " +
                       QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    // The next whole answer, once it has arrived.
    std::optional<Answer> takeAnswer() {
        m_buffer += m_socket.readAll();
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        const QByteArray head = m_buffer.left(headEnd).toLower();
        qint64 length = 0;
        if (const qsizetype at = head.indexOf("content-length:"); at >= 0) {
            const qsizetype lineEnd = head.indexOf("\r\n", at);
            const qsizetype start = at + qsizetype(sizeof "content-length:") - 1;
            length = head.mid(start, lineEnd < 0 ? -1 : lineEnd - start).trimmed().toLongLong();
        }
        if (m_buffer.size() < headEnd + 4 + length)
            return std::nullopt;
        Answer answer{head.mid(9, 3).toInt(), m_buffer.mid(headEnd + 4, length)};
        m_buffer.remove(0, headEnd + 4 + length);
        return answer;
    }
    std::optional<Answer> exchange(const QByteArray& method, const QByteArray& target,
                                   const QByteArray& body = {}) {
        send(method, target, body);
        std::optional<Answer> answer;
        if (!QTest::qWaitFor([&] { return (answer = takeAnswer()).has_value(); }, 10000))
            return std::nullopt;
        return answer;
    }
    // Opens a Socket.IO session over polling; the target its requests go to, or empty.
    QByteArray handshake() {
        const std::optional<Answer> answer = exchange("GET", "/socket.io/?EIO=3&transport=polling");
        if (!answer || answer->status != 200)
            return {};
        const QRegularExpressionMatch sid =
            QRegularExpression(QStringLiteral("\"sid\":\"([^\"]+)\"")).match(QString::fromUtf8(answer->body));
        return sid.hasMatch() ? "/socket.io/?EIO=3&transport=polling&sid=" + sid.captured(1).toUtf8()
                              : QByteArray();
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// A Socket.IO client that polls as clients do: one poll held at a time, the next sent once it is answered.
class SteadyPoller {
public:
    SteadyPoller() : m_http(2800) { m_target = m_http.handshake(); }
    bool isOpen() const { return !m_target.isEmpty(); }
    // Takes what has arrived and polls again; false once a poll has failed.
    bool pump() {
        if (m_failed || !isOpen())
            return false;
        if (!m_polling) {
            m_http.send("GET", m_target);
            m_polling = true;
        }
        while (const std::optional<HttpPeer::Answer> answer = m_http.takeAnswer()) {
            if (answer->status != 200) {
                m_failed = true;
                return false;
            }
            m_orderLists += int(answer->body.count("orderPrintersResponse"));
            m_receivedBytes += answer->body.size();
            m_http.send("GET", m_target);
        }
        return true;
    }
    int orderLists() const { return m_orderLists; }
    qint64 receivedBytes() const { return m_receivedBytes; }

private:
    HttpPeer m_http;
    QByteArray m_target;
    bool m_polling = false;
    bool m_failed = false;
    int m_orderLists = 0;
    qint64 m_receivedBytes = 0;
};

const QUrl plainUrl(QStringLiteral("ws://127.0.0.1:2801/"));
const QUrl socketIoUrl(QStringLiteral("ws://127.0.0.1:2800/socket.io/?EIO=3&transport=websocket"));

} // namespace

class TestClientOutputLimits : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_settings;
    FixedVersion m_version;
    Platform m_platform;
    std::unique_ptr<SettingsPreferencesStore> m_store;

private Q_SLOTS:
    void initTestCase() {
        REQUIRE_NETWORK_ISOLATION();
        QVERIFY(m_settings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        qputenv("XDG_DATA_HOME", m_settings.path().toUtf8()); // the job journal
        {
            QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
            QStringList printers;
            for (int i = 0; i < 10; ++i) {
                const NetworkPrinter printer(
                    QStringLiteral("127.0.1.%1").arg(i + 1), std::nullopt,
                    QStringLiteral("00:1b:a9:0c:0e:%1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("Impresora de cocina número %1").arg(i), 1);
                printers.append(QString::fromUtf8(printer.toJson().toCompactJson()));
            }
            settings.setValue(QStringLiteral("orderPrinters"), printers);
            settings.setValue(QStringLiteral("invoicePrinters"), printers);
        }
        m_store = std::make_unique<SettingsPreferencesStore>();
        m_platform.registerPackageInfo(&m_version);
        m_platform.registerPreferencesStore(m_store.get());
        QCoro::waitFor(startServices(m_platform));
        QTRY_VERIFY_WITH_TIMEOUT(!service().isStarting(), 15000);
    }

    void init() { service().setClientOutputLimits({}); }

    void clientConnectionsSendWithoutDelay_data() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("plain WebSocket") << QStringLiteral("plain");
        QTest::newRow("Socket.IO over WebSocket") << QStringLiteral("socket.io websocket");
        QTest::newRow("Socket.IO polling") << QStringLiteral("socket.io polling");
    }

    // A burst of requests is answered in several writes; with Nagle's algorithm each one after the first
    // would wait for the client's delayed acknowledgement (about 40 ms). Checked on the hub's own end of
    // each connection, found by the client's port.
    void clientConnectionsSendWithoutDelay() {
        QFETCH(QString, transport);
        std::optional<EagerClient> webSocket;
        std::optional<HttpPeer> poller;
        quint16 clientPort = 0;
        if (transport == QLatin1String("socket.io polling")) {
            poller.emplace(2800);
            QVERIFY(!poller->handshake().isEmpty());
            clientPort = poller->socket().localPort();
        } else {
            webSocket.emplace(transport == QLatin1String("plain") ? plainUrl : socketIoUrl);
            QTRY_COMPARE_WITH_TIMEOUT(webSocket->socket().state(), QAbstractSocket::ConnectedState, 10000);
            clientPort = webSocket->socket().localPort();
        }
        QCOMPARE(sendsWithoutDelay(clientPort), std::optional<bool>(true));
    }

    void clientThatNeverReadsIsHeldBack_data() {
        QTest::addColumn<quint16>("port");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("plain WebSocket")
            << quint16(2801) << QByteArray("/") << QByteArray(R"({"event":"orderPrintersRequest"})");
        QTest::newRow("Socket.IO over WebSocket")
            << quint16(2800) << QByteArray("/socket.io/?EIO=3&transport=websocket")
            << QByteArray(R"(42["orderPrintersRequest"])");
    }

    // Each request buffers an answer sixty times its size: a client that writes without reading would
    // make the hub hold hundreds of megabytes. The hub stops reading from it instead, keeps serving
    // others, and serves it again once it reads.
    void clientThatNeverReadsIsHeldBack() {
        QFETCH(quint16, port);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, request);
        // Every printer list goes to all clients: the other client's output grows with the held-back one's
        // while the machine is slow to let it read. Without the limit the hub grew by hundreds of MB.
        constexpr qint64 boundedGrowth = 16 * 1024 * 1024;
        constexpr int requestsToSend = 200'000;

        EagerClient other(plainUrl);
        QTRY_COMPARE_WITH_TIMEOUT(other.socket().state(), QAbstractSocket::ConnectedState, 10000);
        // Its own kernel buffer holds few requests: the rest of what it sends is held back by the hub.
        LazyClient lazy(port, path, 0, 64 * 1024);
        QVERIFY(lazy.isOpen());
        const qint64 before = service().clientBufferedBytes();

        const QByteArray frame = maskedTextFrame(request);
        QByteArray burst;
        for (int i = 0; i < 100; ++i)
            burst += frame;
        const qint64 toSend = qint64(requestsToSend) * frame.size();
        qint64 sent = 0;
        qint64 peak = 0;
        int refusedWrites = 0;
        // Ends once the hub has taken no request for a second, or after all of them.
        while (sent < toSend && refusedWrites < 20 && peak - before < 10 * boundedGrowth) {
            const qint64 offset = sent % burst.size();
            const qint64 taken =
                lazy.write(burst.constData() + offset, qMin(burst.size() - offset, toSend - sent));
            sent += taken;
            if (taken > 0) {
                refusedWrites = 0;
                QCoreApplication::processEvents();
            } else if (!QTest::qWaitFor([&] { return lazy.isWritable(); }, 50)) {
                ++refusedWrites;
            }
            peak = qMax(peak, service().clientBufferedBytes());
        }
        QVERIFY2(peak - before < boundedGrowth,
                 qPrintable(QStringLiteral("the hub grew by %1 bytes").arg(peak - before)));
        QVERIFY2(sent < toSend, "the hub read every request of a client that reads nothing");

        // Served meanwhile: the other client's request is answered (to both, as every printer list).
        const int listsBefore = other.orderLists();
        other.socket().sendTextMessage(QStringLiteral("{\"event\":\"orderPrintersRequest\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(other.orderLists() > listsBefore, 10000);

        // Once the client reads, the hub reads its requests again, and every one of them is answered: the
        // other client receives each answer too.
        const int answered = other.orderLists() - 1;
        const int requests = int(sent / frame.size());
        QVERIFY(answered < requests);
        const auto allAnswered = [&] {
            lazy.drain();
            return other.orderLists() - 1 >= requests;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 60000);
        QCOMPARE(other.orderLists() - 1, requests);
    }

    // A Socket.IO client over polling whose answers wait in its session until it polls: one that posts
    // requests and never polls is closed once they are over the hard limit, with one event log line,
    // while a client polling as usual is served throughout and kept.
    void pollingSessionThatNeverPollsIsClosed() {
        const qint64 hardLimit = ClientOutputLimits().hardLimit;
        SteadyPoller poller;
        QVERIFY(poller.isOpen());
        EagerClient other(plainUrl);
        QTRY_COMPARE_WITH_TIMEOUT(other.socket().state(), QAbstractSocket::ConnectedState, 10000);
        LogCapture log;
        HttpPeer lazy(2800);
        const QByteArray target = lazy.handshake();
        QVERIFY(!target.isEmpty());
        const QString cutOff =
            QStringLiteral(
                "LogService: Closed the polling session of the client at 127.0.0.1:%1 on port 2800: ")
                .arg(lazy.socket().localPort());
        const auto cutLines = [&] {
            return std::count_if(log.lines().begin(), log.lines().end(),
                                 [&](const QString& line) { return line.startsWith(cutOff); });
        };
        const qint64 before = service().clientBufferedBytes();

        // Twenty requests a body; each buffers an answer of a few KB.
        QByteArray body;
        for (int i = 0; i < 20; ++i)
            body += R"(26:42["orderPrintersRequest"])";
        qint64 peak = 0;
        int posts = 0;
        for (; posts < 1000 && cutLines() == 0; ++posts) {
            const std::optional<HttpPeer::Answer> answer = lazy.exchange("POST", target, body);
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
            QVERIFY(poller.pump());
            peak = qMax(peak, service().clientBufferedBytes());
        }
        QCOMPARE(cutLines(), 1);
        QVERIFY2(peak - before < 2 * hardLimit,
                 qPrintable(QStringLiteral("the hub grew by %1 bytes").arg(peak - before)));
        // Its session is gone: what it sends next is refused.
        const std::optional<HttpPeer::Answer> refused = lazy.exchange("POST", target, body);
        QVERIFY(refused);
        QCOMPARE(refused->status, 400);

        // The polling client received every list asked for (the last body was run only in part), and
        // still does. The closed client was not closed early: it had asked for that much too.
        QTRY_VERIFY_WITH_TIMEOUT(poller.pump() && poller.orderLists() >= (posts - 1) * 20, 10000);
        QVERIFY2(poller.receivedBytes() > hardLimit,
                 qPrintable(QStringLiteral("closed after %1 bytes of answers").arg(poller.receivedBytes())));
        const int listsBefore = poller.orderLists();
        other.socket().sendTextMessage(QStringLiteral("{\"event\":\"orderPrintersRequest\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(poller.pump() && poller.orderLists() > listsBefore, 10000);
        QCOMPARE(cutLines(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(service().clientBufferedBytes() - before < ClientOutputLimits().highWater,
                                 5000);
    }

    // A client that reads nothing while broadcasts keep coming is closed with one event log line; the
    // other forty-nine clients, on both servers, receive every broadcast.
    void broadcastsPileUpOnClientThatReadsNothing_data() {
        QTest::addColumn<quint16>("port");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("plain WebSocket") << quint16(2801) << QByteArray("/");
        QTest::newRow("Socket.IO over WebSocket")
            << quint16(2800) << QByteArray("/socket.io/?EIO=3&transport=websocket");
    }

    void broadcastsPileUpOnClientThatReadsNothing() {
        QFETCH(quint16, port);
        QFETCH(QByteArray, path);
        ClientOutputLimits limits;
        limits.highWater = 64 * 1024;
        limits.lowWater = 16 * 1024;
        limits.hardLimit = 256 * 1024;
        limits.stallTimeout = 200;
        limits.checkInterval = 20;
        service().setClientOutputLimits(limits);

        std::vector<std::unique_ptr<EagerClient>> readers;
        for (int i = 0; i < 49; ++i)
            readers.push_back(std::make_unique<EagerClient>(i % 2 == 0 ? plainUrl : socketIoUrl));
        const auto allConnected = [&] {
            return std::all_of(readers.begin(), readers.end(), [](const auto& reader) {
                return reader->socket().state() == QAbstractSocket::ConnectedState;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allConnected(), 10000);
        LogCapture log;
        // The kernel holds little of what the hub sends it: the rest piles up in the hub.
        LazyClient lazy(port, path, 4096, 0);
        QVERIFY(lazy.isOpen());
        const QString cutOff = QStringLiteral("LogService: Closed the client connection from 127.0.0.1:%1 ")
                                   .arg(lazy.localPort());
        const auto isCut = [&] {
            return std::any_of(log.lines().begin(), log.lines().end(),
                               [&](const QString& line) { return line.startsWith(cutOff); });
        };

        int broadcasts = 0;
        for (; broadcasts < 5000 && !isCut(); ++broadcasts) {
            service().sendPrintersToClient();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::all_of(readers.begin(), readers.end(), [&](const auto& reader) {
                        return reader->orderLists() > broadcasts && reader->invoiceLists() > broadcasts;
                    });
                },
                10000));
        }
        QVERIFY2(isCut(), "the client that reads nothing was not closed");
        QCOMPARE(std::count_if(log.lines().begin(), log.lines().end(),
                               [&](const QString& line) { return line.startsWith(cutOff); }),
                 1);
        QVERIFY(allConnected());
        for (const auto& reader : readers) {
            QCOMPARE(reader->orderLists(), broadcasts);
            QCOMPARE(reader->invoiceLists(), broadcasts);
        }
        // What it held is given back with the connection.
        QTRY_VERIFY_WITH_TIMEOUT(service().clientBufferedBytes() < limits.highWater, 5000);
    }
};

QTEST_GUILESS_MAIN(TestClientOutputLimits)
#include "tst_client_output_limits.moc"
