// Adding a printer by its address, on loopback inside the test's own network namespace: the typed input is
// checked before anything is tried, every attempt ends in one line (in the result and the event log), and a
// printer that answers joins the registry as a found printer, prints at its own port, is stored with it,
// and stays online or goes offline by its own connections, whatever a sweep says.
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <network_isolation.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/printer_address_input.h>
#include <services/local_connection_service/printer_by_address.h>
#include <services/local_connection_service/scanners/network_scanner.h>
#include <services/memory_preferences_store.h>
#include <services/preference_service.h>
#include <services/print_service/print_service.h>
#include <test_hub.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;

// Lets an Outcome travel inside a QVariant, which is how addColumn and QFETCH pass it in the table
// of failed attempts. The macro has to stand outside every namespace and before the first use of
// the type as a column.
Q_DECLARE_METATYPE(PrinterAddressProbe::Outcome)

namespace {

// Tells the client nothing.
class SilentClientLink : public WebSocketService {
public:
    SilentClientLink(PrintersController& printers, PrintingExecutor& executor,
                     const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}
    void sendPrintersToClient() override {}
    void notifyFailedPrintingJob(const LocalPrinter&, const PrintingJob&) override {}
};

// A printer on loopback that keeps what it receives.
class FakePrinter : public QObject {
public:
    // The listener starts in the constructor, and a port already taken only shows in `listening`,
    // so a test checks that flag before it relies on the printer.
    explicit FakePrinter(quint16 port) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes sockets until nextPendingConnection returns null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // With `this` as the context object the handler is disconnected when the printer
                // is destroyed. Bytes of all connections end up in one buffer, in the order in
                // which they are read.
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { received += socket->readAll(); });
                // A socket whose peer has closed goes away by itself; one that is still open
                // belongs to the server and is destroyed with it.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listening = m_server.listen(QHostAddress::LocalHost, port);
    }
    void stop() { m_server.close(); }

    bool listening = false;
    QByteArray received;

private:
    // Declared after `received`, so destroyed before it: the accepted sockets are the server's
    // children and go while the buffer they append to still exists.
    QTcpServer m_server;
};

// Port 0 makes the system pick a free port. The number has to be read while the server is still
// listening, as it is 0 otherwise.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // nothing listens here once the server is gone
}

// The arguments of an order are told apart by position alone: the bytes as decimal numbers joined
// by commas come first, the device ID second and the client's reference fifth. Changing the order
// here changes what the executor reads.
QJsonArray orderPayload(const QString& bytes, const QString& deviceID, const QString& clientRef) {
    return QJsonArray{bytes, deviceID, QJsonValue::Null, false, clientRef, QJsonValue::Null};
}

} // namespace

// Qt Test runs init and cleanup around each row of a data table as well as around each plain test,
// so every row starts with an empty registry, store and log. That is what lets the tests check for
// "nothing stored" without clearing anything first.
class TestPrinterByAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void badInputIsRefusedAndNothingStored_data();
    void badInputIsRefusedAndNothingStored();
    void localBroadcastIsNotAPrinter();
    void failedAttemptsSayWhatHappened_data();
    void failedAttemptsSayWhatHappened();
    void printerAtItsOwnPortPrintsThereAndIsStored();
    void onlineStateFollowsItsConnectionsNotTheSweep();
    void identityIsTheMacAddressOnTheLocalSubnet();
    void sweepDoesNotTakeTheHostNameAway();

private:
    // A hub on the same store, as after a restart.
    void makeHub();
    PrinterAddressProbe::Result add(const QString& address, const QString& port);
    QStringList stored() const;

    // Outlives the hub, which is built on it: a test can call makeHub again and find what the
    // previous hub stored. Only init replaces it, when cleanup has already destroyed the hub that
    // used it.
    std::unique_ptr<MemoryPreferencesStore> m_store;
    SilentClientLink* m_link = nullptr;
    std::unique_ptr<TestHub> m_hub;
    std::unique_ptr<LogCapture> m_log;
};

// The store comes first because makeHub dereferences it.
void TestPrinterByAddress::init() {
    m_store = std::make_unique<MemoryPreferencesStore>();
    m_log = std::make_unique<LogCapture>();
    makeHub();
}

// The hub goes while the log capture and the store still exist, so whatever it does on its way out
// still finds both.
void TestPrinterByAddress::cleanup() {
    m_hub.reset();
    m_log.reset();
}

void TestPrinterByAddress::makeHub() {
    // Destroys the old hub before the new one is built. The assignment below alone would build the
    // new hub first, and for a moment two hubs would work on one store.
    m_hub.reset();
    m_hub =
        std::make_unique<TestHub>(Hub::Options{.store = *m_store, .clientLink = clientLinkDouble(m_link)});
    // The tests compare whole messages with English literals, so the language must not depend on
    // the machine's locale.
    m_hub->translations().load(QLocale(QLocale::English));
    PrinterAddressProbe& probe = m_hub->connection().addressProbe();
    // Keeps an attempt that gets no answer from holding up the test for longer than a second.
    probe.setConnectTimeoutForTesting(1s);
    // No test that goes through add should need a MAC address, as they use loopback, names that do
    // not resolve or refused input. A test that wants a lookup has to set its own function after
    // makeHub.
    probe.setMacLookup([](const QString& ip) -> QCoro::Task<QString> {
        throw AppError(QStringLiteral("no MAC address expected to be looked up for ") + ip);
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and thrown where the task is awaited, not at the call.
        co_return QString();
    });
}

PrinterAddressProbe::Result TestPrinterByAddress::add(const QString& address, const QString& port) {
    // waitFor runs an event loop until the task is done, so a FakePrinter in this same thread can
    // accept the connection that the probe is waiting for.
    return QCoro::waitFor(m_hub->connection().addPrinterByAddress(address, port));
}

QStringList TestPrinterByAddress::stored() const {
    QStringList all;
    // Printers are stored in one list per role, so a printer that had both roles would be counted
    // twice here.
    for (const char* key : {"invoicePrinters", "orderPrinters"}) {
        all += m_store->value(QString::fromLatin1(key)).toStringList();
    }
    return all;
}

void TestPrinterByAddress::badInputIsRefusedAndNothingStored_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("portProblem");

    // The expected messages are written out in full and not taken from the translations, so a
    // changed wording or a wrong argument fails the row.
    const QString empty = QStringLiteral("Type the printer's IP address or host name");
    const auto malformed = [](const char* address) {
        return QStringLiteral("\"%1\" is neither an IPv4 address nor a host name")
            .arg(QLatin1String(address));
    };
    const auto notPrinter = [](const char* address) {
        return QStringLiteral("%1 is a multicast, broadcast or unspecified address, not a printer's")
            .arg(QLatin1String(address));
    };
    const QString portRange = QStringLiteral("The port must be a number from 1 to 65535");
    const auto reserved = [](const char* port) {
        return QStringLiteral("Port %1 is the hub's own port for the point-of-sale client")
            .arg(QLatin1String(port));
    };

    // An empty port is allowed and stands for 9100, so in the rows with an empty port it is the
    // address alone that is refused.
    QTest::newRow("empty") << ""
                           << "" << empty << false;
    QTest::newRow("blanks") << "   "
                            << "9100" << empty << false;
    // Many resolvers read 127.1 as 127.0.0.1. The row makes sure that the text is refused by its
    // form before a resolver sees it.
    QTest::newRow("shorthand the resolver would take") << "127.1"
                                                       << "" << malformed("127.1") << false;
    QTest::newRow("part over 255") << "192.168.1.300"
                                   << "" << malformed("192.168.1.300") << false;
    QTest::newRow("five parts") << "10.0.0.1.5"
                                << "" << malformed("10.0.0.1.5") << false;
    QTest::newRow("empty part") << "10..0.1"
                                << "" << malformed("10..0.1") << false;
    QTest::newRow("underscore") << "kitchen_printer"
                                << "" << malformed("kitchen_printer") << false;
    QTest::newRow("leading hyphen") << "-kitchen"
                                    << "" << malformed("-kitchen") << false;
    QTest::newRow("url") << "http://10.0.0.5"
                         << "" << malformed("http://10.0.0.5") << false;
    // The port has its own field, so a colon in the address makes the whole text malformed; it is
    // not split.
    QTest::newRow("address with port") << "10.0.0.5:9100"
                                       << "" << malformed("10.0.0.5:9100") << false;
    QTest::newRow("ipv6") << "fe80::1"
                          << "" << malformed("fe80::1") << false;
    QTest::newRow("unspecified") << "0.0.0.0"
                                 << "" << notPrinter("0.0.0.0") << false;
    // The whole 0.x.x.x block is refused, not just 0.0.0.0.
    QTest::newRow("this network") << "0.1.2.3"
                                  << "" << notPrinter("0.1.2.3") << false;
    QTest::newRow("broadcast") << "255.255.255.255"
                               << "" << notPrinter("255.255.255.255") << false;
    QTest::newRow("multicast mdns") << "224.0.0.251"
                                    << "" << notPrinter("224.0.0.251") << false;
    QTest::newRow("multicast ssdp") << "239.255.255.250"
                                    << "" << notPrinter("239.255.255.250") << false;
    // From here on the address is good and the port is at fault, so `portProblem` turns true. The
    // values 0 and 65536 are the first ones outside the range at either end.
    QTest::newRow("port zero") << "127.0.0.1"
                               << "0" << portRange << true;
    QTest::newRow("port too high") << "127.0.0.1"
                                   << "65536" << portRange << true;
    QTest::newRow("port negative") << "127.0.0.1"
                                   << "-1" << portRange << true;
    QTest::newRow("port not a number") << "127.0.0.1"
                                       << "91a" << portRange << true;
    // Too big for 32 bits as well: a failed conversion must lead to the same message as a number
    // just out of range.
    QTest::newRow("port huge") << "127.0.0.1"
                               << "99999999999" << portRange << true;
    QTest::newRow("client port socket.io") << "127.0.0.1"
                                           << "2800" << reserved("2800") << true;
    QTest::newRow("client port websocket") << "127.0.0.1"
                                           << "2801" << reserved("2801") << true;
}

// Needs no isolated network, since each row has to end before a connection is tried. A row that
// got further would show another outcome than invalidInput.
void TestPrinterByAddress::badInputIsRefusedAndNothingStored() {
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, message);
    QFETCH(bool, portProblem);

    const PrinterAddressProbe::Result result = add(address, port);
    QCOMPARE(result.outcome, PrinterAddressProbe::Outcome::invalidInput);
    QCOMPARE(result.message, message);
    QCOMPARE(result.portProblem, portProblem);
    QVERIFY(m_log->contains(message));
    QVERIFY(m_hub->printers().printers().isEmpty());
    QVERIFY(stored().isEmpty());
}

void TestPrinterByAddress::localBroadcastIsNotAPrinter() {
    // Whether an address ending in 255 is a broadcast depends on the subnet, so the caller hands
    // in the known broadcast addresses. A fixed list keeps the test independent of the machine's
    // interfaces.
    const QList<QHostAddress> broadcasts{QHostAddress(QStringLiteral("10.77.0.255"))};
    QCOMPARE(PrinterAddressInput::parse(QStringLiteral("10.77.0.255"), QString(), broadcasts).problem(),
             PrinterAddressInput::Problem::addressNotAPrinter);
    // The same last part in another subnet is a host like any other.
    const PrinterAddressInput other =
        PrinterAddressInput::parse(QStringLiteral("10.78.0.255"), QString(), broadcasts);
    QVERIFY(other.isValid());
    // The port was given as an empty string, so this is the default.
    QCOMPARE(other.port(), quint16(9100));
}

void TestPrinterByAddress::failedAttemptsSayWhatHappened_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<PrinterAddressProbe::Outcome>("outcome");
    QTest::addColumn<QString>("message");

    // Found once, when the table is built, and shared by the two rows that expect a refusal.
    const QString refusedPort = QString::number(closedPort());
    QTest::newRow("refused") << "127.0.0.1" << refusedPort << PrinterAddressProbe::Outcome::refused
                             << QStringLiteral("127.0.0.1 refused the connection on port ") + refusedPort;
    // The message names what the user typed, "localhost", and not the address it resolves to.
    QTest::newRow("refused by name") << "localhost" << refusedPort << PrinterAddressProbe::Outcome::refused
                                     << QStringLiteral("localhost refused the connection on port ") +
                                            refusedPort;
    // The top-level domain "invalid" is reserved and never resolves, so the row does not depend on
    // a name server's contents.
    QTest::newRow("name does not resolve")
        << "no-such-printer.invalid"
        << "" << PrinterAddressProbe::Outcome::unresolved
        << QStringLiteral("The name no-such-printer.invalid does not resolve to an address");
}

void TestPrinterByAddress::failedAttemptsSayWhatHappened() {
    REQUIRE_NETWORK_ISOLATION();
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(PrinterAddressProbe::Outcome, outcome);
    QFETCH(QString, message);

    const PrinterAddressProbe::Result result = add(address, port);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.message, message);
    QVERIFY(m_log->contains(message));
    QVERIFY(m_hub->printers().printers().isEmpty());
    QVERIFY(stored().isEmpty());
}

void TestPrinterByAddress::printerAtItsOwnPortPrintsThereAndIsStored() {
    REQUIRE_NETWORK_ISOLATION();
    // Not the default port: a hub that lost the port on its way through the store would try 9100
    // and this printer would receive nothing.
    FakePrinter printer(9101);
    QVERIFY(printer.listening);

    // The blanks around the address must be trimmed: the message and the device ID below are
    // expected without them.
    const PrinterAddressProbe::Result result = add(QStringLiteral(" 127.0.0.1 "), QStringLiteral("9101"));
    QCOMPARE(result.message, QStringLiteral("Connected to 127.0.0.1 on port 9101"));
    QCOMPARE(result.outcome, PrinterAddressProbe::Outcome::connected);
    QVERIFY(m_log->contains(result.message));
    // Offered as a found printer: online, no role, not stored yet; known by its address (no MAC on loopback).
    QCOMPARE(result.deviceID, QStringLiteral("127.0.0.1"));
    const std::shared_ptr<LocalPrinter> found = m_hub->printers().getPrinter(result.deviceID);
    QVERIFY(found);
    QVERIFY(found->isConnected);
    QVERIFY(found->byAddress);
    QCOMPARE(found->role, PrinterRole::na);
    QCOMPARE(m_hub->printers().getPrintersToAssignToRole(PrinterType::network, PrinterRole::orders),
             LocalPrinterList{found});
    QVERIFY(stored().isEmpty());
    QCOMPARE(printer.received, QByteArray()); // a connection, nothing sent

    // The name given here has to be part of what is stored by the time the role is assigned,
    // because the printer restored after the restart is expected to be called "Cocina" again.
    m_hub->printers().updatePrinterData(*found, QStringLiteral("Cocina"), 2, PrintersController::Edit::draft);
    m_hub->printers().assignPrinter(*found, PrinterRole::orders);
    const QStringList saved = stored();
    QCOMPARE(saved.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(saved.first().toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("port")).toInt(), 9101);
    QCOMPARE(json.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(json.value(QStringLiteral("byAddress")).toBool(), true);

    // Printed at 9101, where nothing else listens, after a restart on the same store.
    makeHub();
    // The closure has a name because the coroutine reads `this` from the closure's captures, not
    // from its own frame; a temporary closure could be gone before the coroutine resumes. An
    // exception from initService is dropped, and isInitialized is what decides below.
    auto starting = [this]() -> QCoro::Task<void> {
        try {
            co_await m_hub->printing().initService(); // restores the stored printers
        } catch (const std::exception&) {
        }
    };
    QCoro::waitFor(starting());
    QVERIFY(m_hub->printing().isInitialized());
    // The length is given by hand: ESC, @, the six characters of "Mesa 4" and the line feed make 9
    // bytes. They are the same bytes as the decimal list in the payload, from 27 and 64 to 10.
    const QByteArray job("\x1b@Mesa 4\n", 9);
    QCoro::waitFor(m_hub->printing().printingExecutor.execute(
        PrintingJobType::order, orderPayload(QStringLiteral("27,64,77,101,115,97,32,52,10"),
                                             QStringLiteral("127.0.0.1"), QStringLiteral("mesa-4"))));
    // The bytes may reach the printer's socket after execute has finished, so the check is
    // repeated while events are processed. It looks at the start only, as more may follow the job.
    QTRY_VERIFY_WITH_TIMEOUT(printer.received.startsWith(job), 10'000);
    const std::shared_ptr<LocalPrinter> restored = m_hub->printers().getPrinter(QStringLiteral("127.0.0.1"));
    QVERIFY(restored);
    QCOMPARE(restored->role, PrinterRole::orders);
    QCOMPARE(restored->name, std::optional<QString>(QStringLiteral("Cocina")));
    QVERIFY(restored->isConnected);
}

void TestPrinterByAddress::onlineStateFollowsItsConnectionsNotTheSweep() {
    REQUIRE_NETWORK_ISOLATION();
    // Held by pointer so that the test can take the printer away and bring it back on the same
    // port.
    auto printer = std::make_unique<FakePrinter>(9101);
    QVERIFY(printer->listening);
    QCOMPARE(add(QStringLiteral("localhost"), QStringLiteral("9101")).outcome,
             PrinterAddressProbe::Outcome::connected);
    const std::shared_ptr<LocalPrinter> byAddress = m_hub->printers().getPrinter(QStringLiteral("localhost"));
    QVERIFY(byAddress);
    m_hub->printers().assignPrinter(*byAddress, PrinterRole::invoices);
    // A printer the sweep looks after, for comparison.
    auto swept = std::make_shared<NetworkPrinter>(QStringLiteral("10.9.9.9"), std::nullopt,
                                                  QStringLiteral("02:00:00:00:00:09"));
    // Set online by hand, so that the offline state after the sweep can only come from the sweep.
    swept->isConnected = true;
    m_hub->printers().addPrinter(swept);

    // A sweep over no local network finds nothing: the swept printer goes offline, the other stays.
    NetworkScanner scanner(m_hub->translations());
    // With no interface there is no address to scan, so the run ends without sending anything to a
    // network.
    scanner.setInterfaceLister([] { return QList<QHostAddress>(); });
    QCoro::waitFor(scanner.discover(m_hub->printers()));
    QVERIFY(!swept->isConnected);
    QVERIFY(byAddress->isConnected);

    // Its status check connects to it: gone, then back.
    printer.reset();
    // Destroying the printer closed its listener and its open connections, so this check finds
    // nobody at port 9101.
    QCoro::waitFor(m_hub->printing().printingExecutor.checkStatus(byAddress));
    QVERIFY(!byAddress->isConnected);
    printer = std::make_unique<FakePrinter>(9101);
    QVERIFY(printer->listening);
    QCoro::waitFor(m_hub->printing().printingExecutor.checkStatus(byAddress));
    QVERIFY(byAddress->isConnected);
}

void TestPrinterByAddress::identityIsTheMacAddressOnTheLocalSubnet() {
    const QList<QNetworkAddressEntry> interfaces = [] {
        QNetworkAddressEntry lan;
        lan.setIp(QHostAddress(QStringLiteral("10.77.0.1")));
        lan.setPrefixLength(24);
        QNetworkAddressEntry loopback;
        loopback.setIp(QHostAddress(QStringLiteral("127.0.0.1")));
        loopback.setPrefixLength(8);
        return QList<QNetworkAddressEntry>{lan, loopback};
    }();
    QVERIFY(PrinterByAddress::onLocalSubnet(QHostAddress(QStringLiteral("10.77.0.9")), interfaces));
    QVERIFY(!PrinterByAddress::onLocalSubnet(QHostAddress(QStringLiteral("10.78.0.9")), interfaces));
    // Loopback has no MAC addresses to look up.
    QVERIFY(!PrinterByAddress::onLocalSubnet(QHostAddress(QStringLiteral("127.0.0.1")), interfaces));

    // Groups of a single digit count as a MAC address too, and the text becomes the device ID as
    // it is, without padding.
    QCOMPARE(PrinterByAddress::identify(QStringLiteral("10.77.0.9"), 9100, QStringLiteral("2:1b:a9:c:d:9"))
                 ->deviceID(),
             QStringLiteral("2:1b:a9:c:d:9"));
    // Text that is not a MAC address must not become an identity; the typed address takes its
    // place, as it does for an empty text below.
    QCOMPARE(PrinterByAddress::identify(QStringLiteral("10.77.0.9"), 9100, QStringLiteral("incomplete"))
                 ->deviceID(),
             QStringLiteral("10.77.0.9"));
    QCOMPARE(PrinterByAddress::identify(QStringLiteral("kitchen.local"), 9100, QString())->deviceID(),
             QStringLiteral("kitchen.local"));
}

void TestPrinterByAddress::sweepDoesNotTakeTheHostNameAway() {
    // Added by name on the hub's own subnet, so known by its MAC address; the sweep then finds that MAC
    // address at a numeric address.
    const std::shared_ptr<NetworkPrinter> byName =
        PrinterByAddress::identify(QStringLiteral("kitchen"), 9101, QStringLiteral("02:00:00:00:00:07"));
    m_hub->printers().addPrinter(byName);
    // Set offline so that the check at the end of this part shows the sweep's online state being
    // taken over.
    byName->isConnected = false;
    auto sweptCopy = std::make_shared<NetworkPrinter>(QStringLiteral("10.77.0.7"), std::nullopt,
                                                      QStringLiteral("02:00:00:00:00:07"));
    sweptCopy->isConnected = true;
    // The same MAC address gives the same device ID, so the registry updates the printer it
    // already has. That is why the checks look at `byName` and not at the copy.
    m_hub->printers().addPrinter(sweptCopy);
    QCOMPARE(byName->address(), std::optional<QString>(QStringLiteral("kitchen")));
    QCOMPARE(byName->port(), std::optional<int>(9101));
    QVERIFY(byName->isConnected);

    // A printer the sweep had found, added again by address by the user: the typed address and port win.
    auto swept = std::make_shared<NetworkPrinter>(QStringLiteral("10.77.0.8"), std::nullopt,
                                                  QStringLiteral("02:00:00:00:00:08"));
    m_hub->printers().addPrinter(swept);
    // The other way round: the object found by the sweep stays in the registry and takes over
    // address, port and `byAddress`, so pointers to it held elsewhere see the new values.
    m_hub->printers().addPrinter(
        PrinterByAddress::identify(QStringLiteral("bar"), 9102, QStringLiteral("02:00:00:00:00:08")));
    QCOMPARE(swept->address(), std::optional<QString>(QStringLiteral("bar")));
    QCOMPARE(swept->port(), std::optional<int>(9102));
    QVERIFY(swept->byAddress);
}

// Sockets and waitFor need an event loop but no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestPrinterByAddress)
#include "tst_printer_by_address.moc"
