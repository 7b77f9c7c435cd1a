/*
 * Runs the hub's real client link on port 2801 and checks that the printer list messages match
 * what the controller holds after a change. initTestCase stores two printers, starts the services
 * once and connects the client; the data rows then share that hub, so a row starts from the
 * printers that the rows before it left. Each run asks for both lists, empties the record of
 * received texts, applies its change, builds the expected texts from the controller and asks
 * again. Incoming texts land in one list, from which they are picked by event name.
 */
#include <network_isolation.h>

#include <core/service_locator.h>
#include <core/translations.h>
#include <models/network_printer.h>
#include <platform/package_info.h>
#include <platform/platform.h>
#include <services/client_link/client_messages.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/locator.h>
#include <services/print_service/print_service.h>
#include <services/settings_preferences_store.h>

#include <QCoroTask>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <functional>

namespace {

class FixedVersion : public PackageInfo {
public:
    QCoro::Task<QString> version() override { co_return QStringLiteral("2.4.1"); }
};

QString storedPrinter(const QString& address, const QString& mac, const QString& name, int paperSize) {
    NetworkPrinter printer(address, std::nullopt, mac, name, paperSize);
    return QString::fromUtf8(printer.toJson().toCompactJson());
}

// The locator comes first, because the sl calls after it look up services that it registers.
QCoro::Task<void> startServices(Platform& platform) {
    co_await initLocator(platform, std::make_shared<IdleNetworkScanner>());
    sl<Translations>().load(QLocale(QLocale::English));
    LocalConnectionService& connection = sl<LocalConnectionService>();
    // Set before initService: with an hour between rounds, no periodic discovery falls into the
    // run and alters printers between the expected lists and the answers.
    connection.setDiscoveryIntervalForTesting(std::chrono::hours(1));
    co_await sl<PrintService>().initService();
}

const QString orderRequest = QStringLiteral("{\"event\":\"orderPrintersRequest\"}");
const QString invoiceRequest = QStringLiteral("{\"event\":\"invoicePrintersRequest\"}");
const QString emptyPrinterUpdate = QStringLiteral("{\"event\":\"printerUpdate\",\"data\":[]}");

using Change = std::function<void(PrintersController&)>;

} // namespace

// Lets a QVariant hold a Change, which the test's data column needs. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

// The real client link with stored printers, asked for the printer lists by a plain WebSocket client after
// each kind of change to a printer: every answer after the change carries the lists as they are now.
class TestPrinterListAnswers : public QObject {
    Q_OBJECT

private:
    // First of the members, so it is destroyed last and the folder outlives the store and the
    // client.
    QTemporaryDir m_settings;
    FixedVersion m_version;
    Platform m_platform;
    std::unique_ptr<SettingsPreferencesStore> m_store;
    QWebSocket m_client;
    // Texts in order of arrival. askForTheLists takes its marker replies out, and the test clears
    // the rest before its change.
    QStringList m_received;

    static PrintersController& controller() { return sl<PrintService>().printersController; }
    // Looked up by MAC address at each call, so a row can give the printer another address and
    // later rows still find it. The rows dereference the result unchecked; initTestCase verifies
    // that both printers exist.
    static std::shared_ptr<LocalPrinter> kitchen() { return controller().getPrinter("00:1b:a9:0c:0d:01"); }
    static std::shared_ptr<LocalPrinter> bar() { return controller().getPrinter("00:1b:a9:0c:0d:02"); }

    // Gives the whole message text, envelope included, so a comparison also covers key order and
    // spacing. It encodes the printers as they are at the time of the call.
    static QString expected(const QString& event, const LocalPrinterList& printers) {
        return QString::fromUtf8(ClientMessages::envelope(event, LocalPrinter::encode(printers)));
    }

    QStringList answers(const QString& event) const {
        QStringList found;
        for (const QString& message : m_received) {
            // Compares the raw start of the text, so the event must be the first key, with no
            // spaces. The closing quote keeps a longer event name with the same beginning from
            // matching.
            if (message.startsWith(QStringLiteral("{\"event\":\"") + event + QLatin1Char('"')))
                found.append(message);
        }
        return found;
    }

    // Asks for both lists, then sends an empty printer update, which the hub answers with a message of
    // its own: once that is here, the answers to the lists are too (one connection keeps the order).
    bool askForTheLists() {
        m_client.sendTextMessage(orderRequest);
        m_client.sendTextMessage(invoiceRequest);
        m_client.sendTextMessage(emptyPrinterUpdate);
        const bool answered = QTest::qWaitFor(
            [this] { return !answers(QStringLiteral("testPrintingJobResponse")).isEmpty(); }, 10000);
        // A marker left here would satisfy the next call at once, before its own answers had
        // arrived. The list messages stay for the caller.
        m_received.removeIf([](const QString& message) {
            return message.startsWith(QStringLiteral("{\"event\":\"testPrintingJobResponse\""));
        });
        return answered;
    }

private Q_SLOTS:
    void initTestCase() {
        REQUIRE_NETWORK_ISOLATION();
        QVERIFY(m_settings.isValid());
        // Has to come before the first QSettings object, since the path does not affect existing
        // ones. It keeps the test away from the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        qputenv("XDG_DATA_HOME", m_settings.path().toUtf8()); // the job journal
        {
            // The block ends this object before the store is created; its destructor writes out
            // pending changes.
            QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
            const QString kitchen =
                storedPrinter(QStringLiteral("127.0.0.1"), QStringLiteral("00:1b:a9:0c:0d:01"),
                              QStringLiteral("Cocina"), 1);
            const QString bar = storedPrinter(
                QStringLiteral("127.0.0.2"), QStringLiteral("00:1b:a9:0c:0d:02"), QStringLiteral("Barra"), 2);
            // Barra is in both lists and Cocina only among the orders, so one row can give Cocina
            // the invoices role and another can take the orders role from Barra.
            settings.setValue(QStringLiteral("orderPrinters"), QStringList{kitchen, bar});
            settings.setValue(QStringLiteral("invoicePrinters"), QStringList{bar});
        }
        m_store = std::make_unique<SettingsPreferencesStore>();
        m_platform.registerPackageInfo(&m_version);
        m_platform.registerPreferencesStore(m_store.get());
        QCoro::waitFor(startServices(m_platform));
        // Starting goes on after startServices has finished. The end of it does not prove that the
        // port is open; the wait for hubVersion below does.
        QTRY_VERIFY_WITH_TIMEOUT(!sl<WebSocketService>().isStarting(), 15000);
        QVERIFY(kitchen() && bar());

        connect(&m_client, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { m_received.append(text); });
        m_client.open(QUrl(QStringLiteral("ws://127.0.0.1:2801")));
        // This message comes without a request, so its arrival shows that the connection works
        // before a test sends anything.
        QTRY_VERIFY_WITH_TIMEOUT(!answers(QStringLiteral("hubVersion")).isEmpty(), 10000);
    }

    void nextAnswerShowsTheChange_data() {
        QTest::addColumn<Change>("change");
        // Changes both values at once: the name from Cocina to Cocina 2 and the paper size from
        // the stored 1 to 2.
        QTest::newRow("name and paper size") << Change([](PrintersController& printers) {
            printers.updatePrinterData(*kitchen(), QStringLiteral("Cocina 2"), 2);
        });
        QTest::newRow("role given") << Change(
            [](PrintersController& printers) { printers.assignPrinter(*kitchen(), PrinterRole::invoices); });
        QTest::newRow("role taken") << Change(
            [](PrintersController& printers) { printers.removePrinter(*bar(), PrinterRole::orders); });
        QTest::newRow("zones from the client") << Change([](PrintersController& printers) {
            auto update = std::make_shared<NetworkPrinter>(QStringLiteral("127.0.0.2"), std::nullopt,
                                                           QStringLiteral("00:1b:a9:0c:0d:02"));
            // The update has Barra's MAC address and sets zones, but passes no name or paper size.
            update->zoneIDs = {QStringLiteral("terraza")};
            printers.updateFromWebSocket({update});
        });
        QTest::newRow("address from discovery") << Change([](PrintersController& printers) {
            printers.addPrinter(std::make_shared<NetworkPrinter>(QStringLiteral("127.0.0.9"), std::nullopt,
                                                                 QStringLiteral("00:1b:a9:0c:0d:01")));
        });
        // Writes straight to the shared printer without calling the controller, so the next answer
        // must show a change that no controller method was told about.
        QTest::newRow("device name and bluetooth") << Change([](PrintersController&) {
            bar()->deviceName = QStringLiteral("TM-T20");
            bar()->isBle = true;
        });
        // Marked as connected first, so that disconnectByID has a state to change whatever the
        // earlier rows left.
        QTest::newRow("online state") << Change([](PrintersController& printers) {
            kitchen()->isConnected = true;
            printers.disconnectByID({QStringLiteral("00:1b:a9:0c:0d:01")});
        });
        QTest::newRow("new printer") << Change([](PrintersController& printers) {
            auto found = std::make_shared<NetworkPrinter>(QStringLiteral("127.0.0.3"), std::nullopt,
                                                          QStringLiteral("00:1b:a9:0c:0d:03"));
            printers.addPrinter(found);
            printers.assignPrinter(*found, PrinterRole::orders);
        });
    }

    void nextAnswerShowsTheChange() {
        QFETCH(Change, change);
        // Asked once before, so that the lists were written before the change.
        QVERIFY(askForTheLists());
        // Lists from before the change would otherwise be compared with the state after it.
        m_received.clear();

        change(controller());
        // Both expected texts are built before askForTheLists runs the event loop again, so they
        // hold the state right after the change.
        const QString orders =
            expected(QStringLiteral("orderPrintersResponse"), controller().orderPrinters());
        const QString invoices =
            expected(QStringLiteral("invoicePrintersResponse"), controller().invoicePrinters());

        QVERIFY(askForTheLists());
        // The broadcasts that the change made, and the answers.
        QVERIFY(!answers(QStringLiteral("orderPrintersResponse")).isEmpty());
        QVERIFY(!answers(QStringLiteral("invoicePrintersResponse")).isEmpty());
        // Each recorded list is compared, so one stale broadcast is enough to fail. The checks for
        // emptiness above keep these loops from passing with nothing to compare.
        for (const QString& answer : answers(QStringLiteral("orderPrintersResponse")))
            QCOMPARE(answer, orders);
        for (const QString& answer : answers(QStringLiteral("invoicePrintersResponse")))
            QCOMPARE(answer, invoices);
    }
};

QTEST_GUILESS_MAIN(TestPrinterListAnswers)
#include "tst_printer_list_answers.moc"
