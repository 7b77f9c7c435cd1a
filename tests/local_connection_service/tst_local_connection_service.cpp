/*
 * Drives LocalConnectionService through its discovery cycle and its connect, send and disconnect
 * calls. The scanner, the client link and the log sink all append to one global list, so a test
 * can compare the order of events across objects. init builds a fresh service around a gated
 * scanner before each test. Some tests then rebuild it with a fake connector that records its
 * inputs, while others keep the real one and point it at listeners on loopback. cleanup lets a
 * held run end before it destroys the service.
 */
#include "printing_test_environment.h"

#include <core/service_locator.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>
#include <network_isolation.h>
#include <services/log_service.h>
#include <services/memory_preferences_store.h>
#include <services/preference_service.h>
#include <socket_lookup.h>
#include <syn_counter.h>

#include <QCoroSignal>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Lets the connectInput table hold printers in a column, from which QFETCH takes them by this
// exact type.
Q_DECLARE_METATYPE(std::shared_ptr<LocalPrinter>)
Q_DECLARE_METATYPE(PrinterInput)

namespace {

// Everything that happens during a discovery run, in order.
QStringList sequence;

// Stands in for the client link, which the hub tells of every finished run.
class SequenceClientLink : public QObject {
public:
    void sendPrintersToClient() { sequence.append(QStringLiteral("printer lists sent")); }
};

// A scanner that can be held in the middle of its run, or fail.
class GatedScanner : public QObject, public NetworkScannerInterface {
    Q_OBJECT
public:
    // The run is counted and logged before it can be held, so a test can see that a scan has begun
    // while it is still suspended.
    QCoro::Task<void> discover(PrintersController&) override {
        ++runs;
        sequence.append(QStringLiteral("scan"));
        // The wait sees only a signal emitted after it has begun, so release() has to come after
        // the start of the run.
        if (gated)
            co_await qCoro(this, &GatedScanner::released);
        // Checked after the wait, so a held run can also be made to fail once it is released.
        if (fails)
            throw AppError(QStringLiteral("The network interfaces cannot be listed"));
    }
    void release() { Q_EMIT released(); }

    int runs = 0;
    bool gated = false;
    bool fails = false;

Q_SIGNALS:
    void released();
};

// A printer on loopback that records what it receives and when the hub closed the link.
class FakePrinter : public QObject {
public:
    FakePrinter() {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { received += socket->readAll(); });
                // Takes the bytes still unread at the close before it raises closed. A test that
                // has seen closed reach 1 can therefore rely on received being complete. The
                // socket is still emitting its signal here, hence deleteLater instead of a direct
                // delete.
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    received += socket->readAll();
                    ++closed;
                    socket->deleteLater();
                });
            }
        });
        // Port 0 lets the system choose a free port, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    QByteArray received;
    int connections = 0;
    int closed = 0;
};

// The record carries 9101 on purpose different from the 9100 that connectInput expects, so a
// service that used the record's port would be noticed.
std::shared_ptr<NetworkPrinter> loopbackPrinter(const QString& name = QStringLiteral("Cocina")) {
    return std::make_shared<NetworkPrinter>("127.0.0.1", std::nullopt, "aa:00:00:00:00:01", name, 2, 9101);
}

quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // nothing listens here once the server is gone
}

} // namespace

// QTest calls init before and cleanup after each test function, and for connectInput around each
// row of its table, so no service is carried over.
class TestLocalConnectionService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void discoveryRunInOrder();
    void discoverDuringARunDoesNothing();
    void nextRunFollowsTheInterval();
    void failingScanStillEndsTheRun();
    void connectInput_data();
    void connectInput();
    void disconnectFailureIsSwallowed();

    // Real TCP links to fake printers on loopback.
    void connectSendDisconnect();
    void refusedConnection();
    void networkPrinterWithoutAddress();
    void usbIsNotSupported();
    void sendWithoutConnection();
    void stalledPrinterGivesWay();
    void newConnectReplacesTheHeldOne();

private:
    // The service with the gated scanner and `connector`, the real one when none is given.
    void makeService(std::unique_ptr<PrinterConnector> connector = nullptr);

    // Declared before the objects it is built from, so the destructor would destroy it after them.
    // cleanup resets it earlier, while they still exist.
    std::unique_ptr<LocalConnectionService> m_service;
    // Shared with the service, so a test can gate, fail or release the scan from outside.
    std::shared_ptr<GatedScanner> m_scanner;
    // Does not own the connector: it points into the one moved into m_service and is valid only as
    // long as that service lives.
    FakePrinterConnector* m_fake = nullptr;
    SequenceClientLink m_webSocket;
    MemoryPreferencesStore m_store;
    // Members are constructed in the order of declaration: the preferences need the store, and
    // m_printers needs the preferences and translations. Keep this order.
    PreferenceService m_preferences{m_store};
    Translations m_translations;
    PrintersController m_printers{m_preferences, m_translations};
};

// The sink is installed last, so lines logged while the service is being built stay out of the
// sequence that tests compare.
void TestLocalConnectionService::init() {
    sequence.clear();
    ServiceLocator::instance().resetForTesting();
    m_scanner = std::make_shared<GatedScanner>();
    makeService();
    LogService::setConsoleSink([](const QString& line) { sequence.append(line); });
}

// Can be called again within a test: the assignment destroys the service made by init, and the new
// one gets the same scanner. The signal connections are made anew each time because they belong to
// the service object.
void TestLocalConnectionService::makeService(std::unique_ptr<PrinterConnector> connector) {
    m_service = std::make_unique<LocalConnectionService>(m_printers, m_translations, nullptr, m_scanner,
                                                         std::move(connector));
    connect(m_service.get(), &LocalConnectionService::discoveryFinished, &m_webSocket,
            &SequenceClientLink::sendPrintersToClient);
    // An hour keeps a second run from starting during a test. Tests of the cycle shorten it to 50
    // ms.
    m_service->setDiscoveryIntervalForTesting(1h);
    connect(m_service.get(), &LocalConnectionService::discoveringChanged, this, [this] {
        sequence.append(QStringLiteral("told, discovering ") + (m_service->discovering() ? "true" : "false"));
    });
}

void TestLocalConnectionService::cleanup() {
    LogService::setConsoleSink({});
    // A failed check returns from the test at once and can leave a run suspended in the scanner.
    // The gate is opened first, so that a further scan would not be held, and then the waiting one
    // is resumed.
    if (m_scanner->gated && m_service->discovering()) {
        m_scanner->gated = false;
        m_scanner->release();
    }
    m_service.reset();
    m_fake = nullptr;
    ServiceLocator::instance().resetForTesting();
}

void TestLocalConnectionService::discoveryRunInOrder() {
    QVERIFY(finish(m_service->discover()));
    // The order matters as much as the entries: the printer lists go out while the service still
    // counts as discovering, and the closing log line comes last.
    QCOMPARE(sequence, QStringList({"LogService: Starting discovery process", "told, discovering true",
                                    "scan", "printer lists sent", "told, discovering false",
                                    "LogService: Finished discovery process"}));
}

void TestLocalConnectionService::discoverDuringARunDoesNothing() {
    m_scanner->gated = true;
    // A QCoro task starts running when it is called, so the run is already held at the gate when
    // discover() hands back the task. It is kept in a variable to be awaited at the end.
    QCoro::Task<void> run = m_service->discover();
    QVERIFY(m_service->discovering());
    sequence.clear();

    // A second call that waited for the held run would exceed this one-second limit.
    QVERIFY(finish(m_service->discover(), 1s)); // returns at once
    QVERIFY(sequence.isEmpty());
    // The ignored call must neither end the first run's discovering state nor start another scan.
    QVERIFY(m_service->discovering());
    QCOMPARE(m_scanner->runs, 1);

    m_scanner->release();
    QVERIFY(finish(std::move(run)));
    QVERIFY(!m_service->discovering());
}

void TestLocalConnectionService::nextRunFollowsTheInterval() {
    m_service->setDiscoveryIntervalForTesting(50ms);
    QVERIFY(finish(m_service->discover()));
    QCOMPARE(m_scanner->runs, 1);
    // Nobody calls discover() again; the second scan has to come from the service's own timing
    // while this macro processes events.
    QTRY_COMPARE_WITH_TIMEOUT(m_scanner->runs, 2, 5000);
}

void TestLocalConnectionService::failingScanStillEndsTheRun() {
    m_service->setDiscoveryIntervalForTesting(50ms);
    m_scanner->fails = true;
    QVERIFY(finish(m_service->discover()));
    QVERIFY(!m_service->discovering());
    QVERIFY(sequence.contains(QStringLiteral("Error at LocalConnectionService.discover")));
    // Only the last two entries are compared, because the error adds output of its own before
    // them. A failed scan must end in the same way as a good one.
    QCOMPARE(sequence.mid(sequence.size() - 2),
             QStringList({"told, discovering false", "LogService: Finished discovery process"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_scanner->runs, 2, 5000); // the cycle goes on
}

void TestLocalConnectionService::connectInput_data() {
    QTest::addColumn<std::shared_ptr<LocalPrinter>>("printer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("network: port 9100 whatever the record says")
        << std::shared_ptr<LocalPrinter>(loopbackPrinter()) << "network 127.0.0.1:9100 10000 ms";
    // The missing address is passed to the connector as an empty host. Refusing it is left to the
    // connector, as networkPrinterWithoutAddress shows with the real one.
    QTest::newRow("network without address: empty host")
        << std::shared_ptr<LocalPrinter>(
               std::make_shared<NetworkPrinter>(std::nullopt, std::nullopt, "aa:bb"))
        << "network :9100 10000 ms";
    QTest::newRow("usb: device name") << std::shared_ptr<LocalPrinter>(std::make_shared<UsbPrinter>(
                                             "POS-80", std::nullopt, "514", PrinterRole::orders, "1208"))
                                      << "usb POS-80";
}

void TestLocalConnectionService::connectInput() {
    QFETCH(std::shared_ptr<LocalPrinter>, printer);
    QFETCH(QString, expected);

    auto fake = std::make_unique<FakePrinterConnector>();
    // The plain pointer is taken before the move, which leaves `fake` empty.
    m_fake = fake.get();
    makeService(std::move(fake));
    QVERIFY(!failureOf(m_service->connectToPrinter(printer)));

    QCOMPARE(m_fake->inputs.size(), 1);
    const PrinterInput& input = m_fake->inputs.first();
    QString actual;
    if (const auto* network = std::get_if<NetworkPrinterInput>(&input))
        actual = QStringLiteral("network %1:%2 %3 ms")
                     .arg(network->host)
                     .arg(network->port)
                     .arg(network->timeout.count());
    else if (const auto* usb = std::get_if<UsbPrinterInput>(&input))
        actual = QStringLiteral("usb ") + usb->deviceName;
    QCOMPARE(actual, expected);
    QVERIFY(printer->isConnected);
    QVERIFY(sequence.contains(QStringLiteral("LogService: Connected to ") + printer->displayName()));
}

void TestLocalConnectionService::disconnectFailureIsSwallowed() {
    auto fake = std::make_unique<FakePrinterConnector>();
    fake->failDisconnect = true;
    makeService(std::move(fake));
    // The caller sees success although the connector fails; the failure shows up only in the
    // recorded output, together with the printer's name.
    QVERIFY(!failureOf(m_service->disconnect(loopbackPrinter())));
    QVERIFY(sequence.contains(QStringLiteral("Disconnection failed for printer Cocina")));
}

void TestLocalConnectionService::connectSendDisconnect() {
    REQUIRE_NETWORK_ISOLATION();
    FakePrinter printerEnd;
    // The service always asks for port 9100, so the real connector has to be redirected to the
    // port the system gave the fake printer.
    m_service->printerConnector().setPortForTesting(printerEnd.port());
    auto printer = loopbackPrinter();

    // Sending all 256 values would reveal a text conversion or a stop at a zero byte on the way.
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    QVERIFY(!failureOf(m_service->connectToPrinter(printer)));
    QVERIFY(printer->isConnected);
    // The status requests that follow a job's bytes must not wait for the printer's acknowledgement.
    QCOMPARE(sendsWithoutDelay(printerEnd.port()), std::optional<bool>(true));
    QVERIFY(!failureOf(m_service->send(printer, bytes)));
    QVERIFY(!failureOf(m_service->disconnect(printer)));

    // Every byte arrives and the link is closed by send itself.
    QTRY_COMPARE_WITH_TIMEOUT(printerEnd.closed, 1, 5000);
    QCOMPARE(printerEnd.received.size(), 256);
    // Plain char may be signed, in which case byte 200 would read as -56 without the cast.
    for (int value = 0; value < 256; ++value)
        QCOMPARE(static_cast<unsigned char>(printerEnd.received.at(value)), value);
    QStringList logLines = sequence.filter(QStringLiteral("LogService: "));
    QCOMPARE(logLines, QStringList({"LogService: Connected to Cocina", "LogService: Printed to Cocina",
                                    "LogService: Disconnected from Cocina"}));
}

void TestLocalConnectionService::refusedConnection() {
    REQUIRE_NETWORK_ISOLATION();
    const quint16 port = closedPort();
    m_service->printerConnector().setPortForTesting(port);
    auto printer = loopbackPrinter();
    // Opened before the connect, so that the first attempt is counted too.
    SynCounter knocks(QHostAddress(QStringLiteral("127.0.0.1")).toIPv4Address(), port);
    if (!knocks.isValid())
        QSKIP("needs a packet socket (CAP_NET_RAW) to count connection attempts");
    // A refusal is answered as such, not after the ten-second connect time-out: a connect still waiting
    // for its time-out has not finished within the limit.
    QCOMPARE(failureOf(m_service->connectToPrinter(printer), std::chrono::seconds(9)),
             QStringLiteral("Connection failed for printer Cocina"));
    // The refusing printer is asked once: no second connection attempt behind the caller's back.
    QCOMPARE(knocks.count(), 1);
    QVERIFY(!printer->isConnected);
    // Disconnecting a printer that never got a link succeeds and is logged like any other.
    QVERIFY(!failureOf(m_service->disconnect(printer)));
    QVERIFY(sequence.contains(QStringLiteral("LogService: Disconnected from Cocina")));
}

void TestLocalConnectionService::networkPrinterWithoutAddress() {
    REQUIRE_NETWORK_ISOLATION();
    auto printer = std::make_shared<NetworkPrinter>(std::nullopt, std::nullopt, "aa:bb");
    // With no name in the record, the message falls back to the "aa:bb" given in its place.
    QCOMPARE(failureOf(m_service->connectToPrinter(printer)),
             QStringLiteral("Connection failed for printer aa:bb"));
}

void TestLocalConnectionService::usbIsNotSupported() {
    auto printer =
        std::make_shared<UsbPrinter>("POS-80", QStringLiteral("Caja"), "514", PrinterRole::orders, "1208");
    // This message reaches the caller as it is, not replaced by "Connection failed for printer
    // ..." as with the network failures.
    QCOMPARE(failureOf(m_service->connectToPrinter(printer)),
             QStringLiteral("USB printers are not supported on this platform"));
    QVERIFY(!printer->isConnected);
}

void TestLocalConnectionService::sendWithoutConnection() {
    // No connect comes first: send must report the missing link and not open one by itself.
    QCOMPARE(failureOf(m_service->send(loopbackPrinter(), QByteArray::fromHex("1B40"))),
             QStringLiteral("Error printing to Cocina"));
}

void TestLocalConnectionService::stalledPrinterGivesWay() {
    REQUIRE_NETWORK_ISOLATION();
    // The kernel completes the handshakes, but nobody ever accepts or reads; the receive buffer is small.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // A failing check returns early, so the descriptor is tied to a unique_ptr whose deleter
    // closes it on every way out. The pointer needs a heap copy of the number to own.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* handle) {
        ::close(*handle);
        delete handle;
    });
    // The size has to be set before listen so that incoming connections take it over.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The port stays zero, so bind picks a free one; getsockname then writes it back into the same
    // structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);

    m_service->printerConnector().setPortForTesting(ntohs(address.sin_port));
    // With 300 ms the send gives up well inside the 10 s limit below, so a send that never gave up
    // would be told apart.
    m_service->printerConnector().setSendTimeoutForTesting(300ms);
    auto printer = loopbackPrinter();
    QVERIFY(!failureOf(m_service->connectToPrinter(printer)));
    const QByteArray bytes(8 * 1024 * 1024, 0x41); // more than the kernel buffers take
    QCOMPARE(failureOf(m_service->send(printer, bytes), 10s), QStringLiteral("Error printing to Cocina"));
}

void TestLocalConnectionService::newConnectReplacesTheHeldOne() {
    REQUIRE_NETWORK_ISOLATION();
    FakePrinter first;
    FakePrinter second;
    auto printer = loopbackPrinter();
    // Changing the port between the two connects leads the same printer object to two different
    // listeners, with no disconnect in between.
    m_service->printerConnector().setPortForTesting(first.port());
    QVERIFY(!failureOf(m_service->connectToPrinter(printer)));
    m_service->printerConnector().setPortForTesting(second.port());
    QVERIFY(!failureOf(m_service->connectToPrinter(printer)));
    QVERIFY(!failureOf(m_service->send(printer, QByteArray::fromHex("1B40"))));

    QTRY_COMPARE_WITH_TIMEOUT(first.closed, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second.received, QByteArray("\x1b\x40"), 5000);
    // Checked after the first link has closed, when all it received has been read. The bytes must
    // have gone only to the second listener.
    QVERIFY(first.received.isEmpty());
}

// Creates a QCoreApplication, whose event loop the sockets and timers need, without a display. The
// moc include below is required because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestLocalConnectionService)
#include "tst_local_connection_service.moc"
