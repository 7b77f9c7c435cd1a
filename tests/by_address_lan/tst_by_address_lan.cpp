// Printers that the sweep cannot find, added by their address on a real LAN: runs inside the hub's
// namespace of the test LAN (run_by_address_lan.sh), with a router to another subnet where a printer
// listens, and the services wired as in the hub with the real scanner, connector, resolver and arp. The
// sweeps probe with a short time-out so that each takes seconds rather than 51.
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/scanners/network_analyzer.h>
#include <services/local_connection_service/scanners/network_scanner.h>
#include <services/preference_service.h>
#include <services/print_service/print_service.h>
#include <services/settings_preferences_store.h>
#include <test_hub.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(PrinterAddressProbe::Outcome)

namespace {

class SilentClientLink : public WebSocketService {
public:
    SilentClientLink(PrintersController& printers, PrintingExecutor& executor,
                     const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}
    void sendPrintersToClient() override {}
    void notifyFailedPrintingJob(const LocalPrinter&, const PrintingJob&) override {}
};

// The LAN as run_by_address_lan.sh describes it.
struct Lan {
    QString hubIp;
    QString printerIp;
    QString printerMac;
    QString farIp;
    QString farNamespace; // PID of the process holding it
    QString farLog;
    QString hostsFile;
};

std::optional<Lan> lanFromEnvironment() {
    Lan lan{qEnvironmentVariable("LAN_HUB_IP"),      qEnvironmentVariable("LAN_PRINTER_IP"),
            qEnvironmentVariable("LAN_PRINTER_MAC"), qEnvironmentVariable("LAN_FAR_IP"),
            qEnvironmentVariable("LAN_FAR_NS"),      qEnvironmentVariable("LAN_FAR_LOG"),
            qEnvironmentVariable("LAN_HOSTS_FILE")};
    for (const QString* value : {&lan.hubIp, &lan.printerIp, &lan.printerMac, &lan.farIp, &lan.farNamespace,
                                 &lan.farLog, &lan.hostsFile}) {
        if (value->isEmpty())
            return std::nullopt;
    }
    return lan;
}

// A job's bytes as the client sends them: decimal numbers joined by ",".
QString byteList(const QByteArray& bytes) {
    QStringList numbers;
    for (const char byte : bytes)
        numbers.append(QString::number(quint8(byte)));
    return numbers.join(QLatin1Char(','));
}

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestByAddressLan : public QObject {
    Q_OBJECT

private:
    Lan m_lan;
    QTemporaryDir m_settingsDir;
    std::unique_ptr<SettingsPreferencesStore> m_store;
    SilentClientLink* m_link = nullptr;
    std::unique_ptr<TestHub> m_hub;
    std::unique_ptr<LogCapture> m_log;
    int m_jobs = 0;

    void makeHub() {
        m_hub.reset();
        m_store = std::make_unique<SettingsPreferencesStore>();
        m_hub = std::make_unique<TestHub>(
            Hub::Options{.store = *m_store, .clientLink = clientLinkDouble(m_link)});
        m_hub->translations().load(QLocale(QLocale::English));
        m_hub->connection().setDiscoveryIntervalForTesting(1h); // only the runs the test starts
        m_hub->connection().addressProbe().setConnectTimeoutForTesting(1s);
    }

    // As the main screen starts the hub: the stored printers restored and a first sweep, waited for here.
    void start() {
        auto starting = [this]() -> QCoro::Task<void> {
            try {
                co_await m_hub->printing().initService();
            } catch (const std::exception&) {
            }
        };
        QCoro::waitFor(starting());
        QVERIFY(QTest::qWaitFor([this] { return !m_hub->connection().discovering(); }, 30'000));
    }

    PrintersController& printers() { return m_hub->printers(); }

    PrinterAddressProbe::Result add(const QString& address, const QString& port = QString()) {
        return QCoro::waitFor(m_hub->connection().addPrinterByAddress(address, port));
    }

    void sweep() { QCoro::waitFor(m_hub->connection().discover()); }

    // Prints a job of its own to the printer known as `deviceID` and waits until the routed printer has
    // received its bytes.
    bool printsOnTheRoutedPrinter(const QString& deviceID, PrintingJobType type) {
        const QByteArray job = QByteArray("\x1b@Job ") + QByteArray::number(++m_jobs) + '\n';
        const QJsonArray payload{
            byteList(job),   deviceID, QJsonValue::Null, false, QStringLiteral("job-%1").arg(m_jobs),
            QJsonValue::Null};
        QCoro::waitFor(m_hub->printing().printingExecutor.execute(type, payload));
        return QTest::qWaitFor([&] { return fileContent(m_lan.farLog).contains(job); }, 10'000);
    }

    int inFar(const QStringList& command) {
        return QProcess::execute(QStringLiteral("nsenter"),
                                 QStringList{QStringLiteral("--target"), m_lan.farNamespace,
                                             QStringLiteral("--net"), QStringLiteral("--")} +
                                     command);
    }

    QStringList stored() const {
        QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        return settings.value(QStringLiteral("invoicePrinters")).toStringList() +
               settings.value(QStringLiteral("orderPrinters")).toStringList();
    }

private Q_SLOTS:
    void initTestCase() {
        const std::optional<Lan> lan = lanFromEnvironment();
        if (!lan)
            QSKIP("needs the test LAN: run through run_by_address_lan.sh");
        m_lan = *lan;
        // The sweep probes every subnet it can see: this must be the hub's namespace and nothing else.
        QStringList visible;
        for (const QHostAddress& address : NetworkScanner::systemAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                visible.append(address.toString());
        }
        if (visible != QStringList{m_lan.hubIp})
            QFAIL(qPrintable("not inside the test LAN's hub namespace; local addresses: " +
                             visible.join(", ")));

        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        // The real probe with a shorter time-out: on this LAN an absent host never answers either way.
        NetworkAnalyzer::setProber([](const QString& host, quint16 port, std::chrono::milliseconds) {
            return NetworkAnalyzer::connectOnce(host, port, 30ms);
        });
        m_log = std::make_unique<LogCapture>();
        makeHub();
        start();
        QVERIFY(m_hub->printing().isInitialized());
    }

    void cleanupTestCase() {
        m_hub.reset();
        NetworkAnalyzer::setProber({});
    }

    void sweepDoesNotFindTheRoutedPrinter() {
        // The start's sweep; its MAC address lookups may end after it.
        QTRY_COMPARE_WITH_TIMEOUT(printers().printersByID().keys(), QStringList{m_lan.printerMac}, 10'000);
        QVERIFY(!printers().getPrinter(m_lan.farIp));
    }

    void routedPrinterAddedByAddressPrints() {
        const PrinterAddressProbe::Result result = add(m_lan.farIp);
        QCOMPARE(result.message, QStringLiteral("Connected to %1 on port 9100").arg(m_lan.farIp));
        // No MAC address across a router: known by its address.
        QCOMPARE(result.deviceID, m_lan.farIp);
        const std::shared_ptr<LocalPrinter> printer = printers().getPrinter(m_lan.farIp);
        QVERIFY(printer && printer->isConnected);
        QVERIFY(stored().isEmpty()); // found, not configured yet

        printers().updatePrinterData(*printer, QStringLiteral("Cocina"), 2, PrintersController::Edit::draft);
        printers().assignPrinter(*printer, PrinterRole::orders);
        QVERIFY(printsOnTheRoutedPrinter(m_lan.farIp, PrintingJobType::order));
    }

    void printerOnTheHubsSubnetIsKnownByItsMac() {
        const qsizetype known = printers().printers().size();
        const PrinterAddressProbe::Result result = add(m_lan.printerIp);
        QCOMPARE(result.outcome, PrinterAddressProbe::Outcome::connected);
        QCOMPARE(result.deviceID, m_lan.printerMac);
        // The swept printer itself, now marked as added by address.
        QCOMPARE(printers().printers().size(), known);
        QVERIFY(printers().getPrinter(m_lan.printerMac)->byAddress);
    }

    void nextSweepLeavesItOnline() {
        sweep();
        QVERIFY(printers().getPrinter(m_lan.farIp)->isConnected);
    }

    void hostNameIsResolvedAtEachConnection() {
        const PrinterAddressProbe::Result result = add(QStringLiteral("kitchen-printer"));
        QCOMPARE(result.outcome, PrinterAddressProbe::Outcome::connected);
        QCOMPARE(result.deviceID, QStringLiteral("kitchen-printer"));
        const std::shared_ptr<LocalPrinter> printer = printers().getPrinter(result.deviceID);
        printers().assignPrinter(*printer, PrinterRole::invoices);
        QVERIFY(printsOnTheRoutedPrinter(result.deviceID, PrintingJobType::invoice));

        // The printer gets another address (a new DHCP lease) and the name follows it.
        const QString moved = QStringLiteral("10.78.0.3");
        QCOMPARE(inFar({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("del"),
                        m_lan.farIp + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("eth0")}),
                 0);
        QCOMPARE(inFar({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                        moved + QStringLiteral("/24"), QStringLiteral("dev"), QStringLiteral("eth0")}),
                 0);
        QCOMPARE(inFar({QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("replace"),
                        QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("10.78.0.1")}),
                 0);
        QFile hosts(m_lan.hostsFile);
        QVERIFY(hosts.open(QIODevice::WriteOnly |
                           QIODevice::Truncate)); // in place: the bind mount holds the file
        hosts.write("127.0.0.1 localhost\n" + moved.toLatin1() + " kitchen-printer\n");
        hosts.close();
        QVERIFY(printsOnTheRoutedPrinter(result.deviceID, PrintingJobType::invoice));
        QCOMPARE(printer->address(), std::optional<QString>(QStringLiteral("kitchen-printer")));
    }

    void restartKeepsRolesAndTheSweepLeavesThemAlone() {
        makeHub(); // a new hub on the same stored preferences
        start();
        QVERIFY(m_hub->printing().isInitialized());
        const std::shared_ptr<LocalPrinter> byIp = printers().getPrinter(m_lan.farIp);
        const std::shared_ptr<LocalPrinter> byName = printers().getPrinter(QStringLiteral("kitchen-printer"));
        QVERIFY(byIp && byName);
        QCOMPARE(byIp->role, PrinterRole::orders);
        QCOMPARE(byIp->name, std::optional<QString>(QStringLiteral("Cocina")));
        QCOMPARE(byName->role, PrinterRole::invoices);
        QVERIFY(byIp->byAddress && byName->byAddress);

        // Online by its own connection (the status check between jobs), and the sweep leaves that alone.
        QCoro::waitFor(m_hub->printing().printingExecutor.checkStatus(byName));
        QVERIFY(byName->isConnected);
        sweep();
        QVERIFY(byName->isConnected);
        QVERIFY(printsOnTheRoutedPrinter(QStringLiteral("kitchen-printer"), PrintingJobType::invoice));
        // The printer has left the address typed for it: its check says so.
        QCoro::waitFor(m_hub->printing().printingExecutor.checkStatus(byIp));
        QVERIFY(!byIp->isConnected);
    }

    void failedAttemptsStoreNothing_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<PrinterAddressProbe::Outcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "10.78.0.3"
                                 << "9102" << PrinterAddressProbe::Outcome::refused
                                 << "10.78.0.3 refused the connection on port 9102";
        QTest::newRow("no answer") << "10.79.0.5"
                                   << "" << PrinterAddressProbe::Outcome::noAnswer
                                   << "10.79.0.5 did not answer on port 9100 within 1 s";
        QTest::newRow("name does not resolve") << "no-such-printer"
                                               << "" << PrinterAddressProbe::Outcome::unresolved
                                               << "The name no-such-printer does not resolve to an address";
        QTest::newRow("multicast")
            << "224.0.0.251"
            << "" << PrinterAddressProbe::Outcome::invalidInput
            << "224.0.0.251 is a multicast, broadcast or unspecified address, not a printer's";
        QTest::newRow("the LAN's broadcast")
            << "10.77.0.255"
            << "" << PrinterAddressProbe::Outcome::invalidInput
            << "10.77.0.255 is a multicast, broadcast or unspecified address, not a printer's";
    }

    void failedAttemptsStoreNothing() {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(PrinterAddressProbe::Outcome, outcome);
        QFETCH(QString, message);
        const QStringList before = stored();
        const QStringList known = printers().printersByID().keys();

        const PrinterAddressProbe::Result result = add(address, port);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.message, message);
        QVERIFY(m_log->contains(message));
        QCOMPARE(stored(), before);
        QCOMPARE(printers().printersByID().keys(), known);
    }
};

QTEST_GUILESS_MAIN(TestByAddressLan)
#include "tst_by_address_lan.moc"
