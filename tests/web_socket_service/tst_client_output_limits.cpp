// The real client link with ten stored printers (an answer of about 2 KB to a request of about 34 bytes)
// against clients that do not take their output: one that writes printer list requests and never reads
// is held back, on both servers, while a second client is served; one of fifty that lets broadcasts pile
// up is closed, and the other forty-nine receive every broadcast.
#include <network_isolation.h>

#include <core/i18n.h>
#include <core/service_locator.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <platform/package_info.h>
#include <platform/platform.h>
#include <platform/settings_preferences_store.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/locator.h>
#include <services/print_service/print_service.h>
#include <services/web_socket_service.h>

#include <QCoroTask>
#include <QSettings>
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

namespace {

class FixedVersion : public PackageInfo {
public:
    QCoro::Task<QString> version() override { co_return QStringLiteral("2.4.1"); }
};

QCoro::Task<void> startServices() {
    co_await initLocator();
    LocalConnectionService& connection = sl<LocalConnectionService>();
    connection.setNetworkScanner(std::make_shared<IdleNetworkScanner>());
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

const QUrl plainUrl(QStringLiteral("ws://127.0.0.1:2801/"));
const QUrl socketIoUrl(QStringLiteral("ws://127.0.0.1:2800/socket.io/?EIO=3&transport=websocket"));

} // namespace

class TestClientOutputLimits : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_settings;
    FixedVersion m_version;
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
        I18nDelegate().load(QLocale(QLocale::English));
        m_store = std::make_unique<SettingsPreferencesStore>();
        Platform::instance().registerPackageInfo(&m_version);
        Platform::instance().registerPreferencesStore(m_store.get());
        QCoro::waitFor(startServices());
        QTRY_VERIFY_WITH_TIMEOUT(!service().isStarting(), 15000);
    }

    void init() { service().setClientOutputLimits({}); }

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
        constexpr qint64 boundedGrowth = 8 * 1024 * 1024;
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
