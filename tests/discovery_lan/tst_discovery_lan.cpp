// Discovery on a real LAN: runs inside the hub's namespace of the test LAN (run_discovery_lan.sh), with
// the services wired as in the hub and the real scanner, probe and arp. Two discovery runs follow each
// other through the service's own cycle; between them the second printer goes silent.
#include <core/service_locator.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <platform/platform.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/scanners/network_scanner.h>
#include <services/log_service.h>
#include <services/preference_service.h>
#include <services/print_service/print_service.h>
#include <services/settings_preferences_store.h>
#include <test_hub.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// What the client is sent: the event and the printer list it carries at that moment.
struct Sent {
    QString event;
    QJsonArray printers;
};

class RecordingWebSocketService : public WebSocketService {
public:
    RecordingWebSocketService(PrintersController& printers, PrintingExecutor& executor,
                              const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}

    void emit(WebSocketEvent event, const std::optional<QByteArray>&) override {
        const PrintersController& controller = sl<PrintService>().printersController;
        const QByteArray list = LocalPrinter::encode(event == WebSocketEvent::orderPrintersResponse
                                                         ? controller.orderPrinters()
                                                         : controller.invoicePrinters());
        sent.append(Sent{wireName(event), QJsonDocument::fromJson(list).array()});
    }

    QList<Sent> sent;
};

struct PrinterState {
    QString address;
    bool isConnected = false;
    std::optional<QString> name;
    PrinterRole role = PrinterRole::na;
};

// The registry and what the client had been sent when a run ended.
struct RunEnd {
    QMap<QString, PrinterState> printers; // by deviceID
    QList<Sent> sent;
};

// The LAN as run_discovery_lan.sh describes it.
struct Lan {
    QString hubIp;
    QStringList printerIps;
    QStringList printerMacs;
    QStringList printerNamespaces; // PIDs of the processes holding them
};

std::optional<Lan> lanFromEnvironment() {
    const auto list = [](const char* name) {
        return qEnvironmentVariable(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    Lan lan{qEnvironmentVariable("LAN_HUB_IP"), list("LAN_PRINTER_IPS"), list("LAN_PRINTER_MACS"),
            list("LAN_PRINTER_NS")};
    if (lan.hubIp.isEmpty() || lan.printerIps.size() != 2 || lan.printerMacs.size() != 2 ||
        lan.printerNamespaces.size() != 2)
        return std::nullopt;
    return lan;
}

} // namespace

class TestDiscoveryLan : public QObject {
    Q_OBJECT

private:
    Lan m_lan;
    QTemporaryDir m_settingsDir;
    SettingsPreferencesStore m_store;
    RecordingWebSocketService* m_webSocket = nullptr;
    std::unique_ptr<TestHub> m_graph;
    LocalConnectionService* m_connection = nullptr;
    PrintService* m_printService = nullptr;
    std::unique_ptr<LogCapture> m_log;
    QList<RunEnd> m_runEnds;
    int m_silencing = -1; // exit status of taking the second printer off the LAN

    static constexpr auto staleAddressOfTheFirstPrinter = "10.77.0.250";

    void storeFirstPrinterWithStaleAddress() {
        NetworkPrinter stored(QString::fromLatin1(staleAddressOfTheFirstPrinter), std::nullopt,
                              m_lan.printerMacs[0], QStringLiteral("Cocina"), 2, std::nullopt,
                              PrinterRole::orders);
        QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        settings.setValue(QStringLiteral("orderPrinters"),
                          QStringList{QString::fromUtf8(stored.toJson().toCompactJson())});
        settings.sync();
    }

    void recordRunEnd() {
        RunEnd end;
        for (const auto& printer : m_printService->printersController.printers())
            end.printers.insert(printer->deviceID(), {printer->address().value_or(QString()),
                                                      printer->isConnected, printer->name, printer->role});
        end.sent = m_webSocket->sent;
        m_runEnds.append(end);

        if (m_runEnds.size() == 1) {
            // Before the next run starts: the second printer leaves the LAN.
            m_silencing = QProcess::execute(
                QStringLiteral("nsenter"),
                {QStringLiteral("--target"), m_lan.printerNamespaces[1], QStringLiteral("--net"),
                 QStringLiteral("--"), QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                 QStringLiteral("eth0"), QStringLiteral("down")});
        } else {
            m_connection->setDiscoveryIntervalForTesting(1h); // no third run
        }
    }

private Q_SLOTS:
    void initTestCase() {
        const std::optional<Lan> lan = lanFromEnvironment();
        if (!lan)
            QSKIP("needs the test LAN: run through run_discovery_lan.sh");
        m_lan = *lan;

        // The scanner probes every subnet it can see: this must be the hub's namespace and nothing else.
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
        storeFirstPrinterWithStaleAddress();
        m_log = std::make_unique<LogCapture>();

        // As the hub wires them at start-up.
        m_graph = std::make_unique<TestHub>(
            Hub::Options{.store = m_store, .clientLink = clientLinkDouble(m_webSocket)});
        m_graph->translations().load(QLocale(QLocale::English));
        m_connection = &m_graph->connection();
        m_printService = &m_graph->printing();

        m_connection->setDiscoveryIntervalForTesting(1s);
        connect(m_connection, &LocalConnectionService::discoveringChanged, this, [this] {
            if (!m_connection->discovering())
                recordRunEnd();
        });

        // Restores the stored printer and starts the first run without waiting for it.
        auto initialising = [this]() -> QCoro::Task<void> {
            try {
                co_await m_printService->initService();
            } catch (const std::exception&) {
            }
        };
        QCoro::waitFor(initialising());
        QVERIFY(m_printService->isInitialized());

        // One run probes 255 hosts with up to 200 ms each.
        QTRY_COMPARE_WITH_TIMEOUT(m_runEnds.size(), 2, 240'000);
        QVERIFY(!m_connection->discovering());
    }

    void bothPrintersFoundUnderTheirMacs() {
        const RunEnd& first = m_runEnds[0];
        QCOMPARE(first.printers.keys(), (QStringList{m_lan.printerMacs[0], m_lan.printerMacs[1]}));
        for (int i = 0; i < 2; ++i) {
            const PrinterState& printer = first.printers[m_lan.printerMacs[i]];
            QCOMPARE(printer.address, m_lan.printerIps[i]);
            QVERIFY(printer.isConnected);
        }
        QVERIFY(m_log->contains(QStringLiteral("Scanning subnet 10.77.0.0/24")));
        QVERIFY(m_log->contains(QStringLiteral("New device found: ") + m_lan.printerMacs[1]));
    }

    void storedPrinterGetsTheFreshAddress() {
        const PrinterState& stored = m_runEnds[0].printers[m_lan.printerMacs[0]];
        QCOMPARE(stored.address, m_lan.printerIps[0]);
        QCOMPARE(stored.name, std::optional<QString>(QStringLiteral("Cocina")));
        QCOMPARE(stored.role, PrinterRole::orders);
        // Merged, not added again: the only newcomers are the restored printer and the second one.
        QCOMPARE(m_log->lines().filter(QStringLiteral("New device found: ")),
                 QStringList({"LogService: New device found: Cocina",
                              "LogService: New device found: " + m_lan.printerMacs[1]}));
    }

    void silentPrinterMarkedOfflineAfterTheNextRun() {
        QCOMPARE(m_silencing, 0);
        const RunEnd& second = m_runEnds[1];
        QCOMPARE(second.printers.size(), 2);
        QVERIFY(second.printers[m_lan.printerMacs[0]].isConnected);
        QVERIFY(!second.printers[m_lan.printerMacs[1]].isConnected);
        QCOMPARE(second.printers[m_lan.printerMacs[1]].address, m_lan.printerIps[1]);
    }

    void printerListsSentAfterEachRun() {
        for (int run = 0; run < 2; ++run) {
            const QList<Sent>& sent = m_runEnds[run].sent;
            QCOMPARE(sent.size(), 2 * (run + 1));
            QCOMPARE(sent[2 * run].event, QStringLiteral("orderPrintersResponse"));
            QCOMPARE(sent[2 * run + 1].event, QStringLiteral("invoicePrintersResponse"));
            const QJsonArray orders = sent[2 * run].printers;
            QCOMPARE(orders.size(), 1);
            QCOMPARE(orders[0].toObject()[QStringLiteral("deviceID")].toString(), m_lan.printerMacs[0]);
            QCOMPARE(orders[0].toObject()[QStringLiteral("address")].toString(), m_lan.printerIps[0]);
            QVERIFY(sent[2 * run + 1].printers.isEmpty());
        }
    }

    void cleanupTestCase() {
        m_graph.reset();
        m_log.reset();
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryLan)
#include "tst_discovery_lan.moc"
