// Printers advertised through DNS-SD on the namespaced test LAN, found through a real Avahi daemon on a
// bus of its own (run_dns_sd_lan.sh): the hub's sweep is idle here, so what the add printers dialog
// lists came through DNS-SD alone.
#include <avahi_dns_sd_browser.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/scanners/advertised_printer_finder.h>
#include <services/memory_preferences_store.h>
#include <services/print_service/print_service.h>
#include <services/print_service/printers_controller.h>
#include <test_hub.h>
#include <widgets/add_printers_state.h>
#include <widgets/printer_item.h>
#include <widgets/printer_role_filter.h>

#include <QtTest>

namespace {

// Bounded well above the few seconds that finding takes: a slow machine must not fail the test.
constexpr int findingTimeoutMs = 20'000;

QStringList environmentList(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

class TestDnsSdLan : public QObject {
    Q_OBJECT

private:
    // Advertised by run_dns_sd_lan.sh: printer 0 its raw port, printer 1 IPP only, printer 2 a raw
    // port where nothing listens.
    QStringList m_ips;
    QStringList m_macs;
    std::unique_ptr<LogCapture> m_log;
    MemoryPreferencesStore m_store;
    std::unique_ptr<AvahiDnsSdBrowser> m_browser;
    std::unique_ptr<TestHub> m_hub;

    PrintersController& registry() { return m_hub->printers(); }

    // The row of the dialog's list at `address`, or null.
    static PrinterItem* rowAt(const AddPrintersState& state, const QString& address) {
        for (int row = 0; row < state.printers()->count(); ++row) {
            PrinterItem* item = state.printers()->get(row);
            if (item && item->address() == address)
                return item;
        }
        return nullptr;
    }

    bool loggedContaining(const QString& part) const {
        for (const QString& line : m_log->lines()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        m_ips = environmentList("LAN_PRINTER_IPS");
        m_macs = environmentList("LAN_PRINTER_MACS");
        if (m_ips.size() < 3 || qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
            QSKIP("runs on the test LAN with its Avahi daemons: run_dns_sd_lan.sh");
    }

    void init() {
        m_log = std::make_unique<LogCapture>();
        m_browser = std::make_unique<AvahiDnsSdBrowser>();
        m_hub = std::make_unique<TestHub>(Hub::Options{.store = m_store,
                                                       .scanner = std::make_shared<IdleNetworkScanner>(),
                                                       .dnsSdBrowser = m_browser.get()});
        m_hub->translations().load(QLocale(QLocale::English));
    }

    void cleanup() {
        m_hub.reset();
        m_browser.reset();
        m_log.reset();
    }

    // Listed as found under its advertised name, known by its MAC address like a swept printer (it is on
    // the hub's subnet), at the advertised port; the IPP-only printer is never listed on its IPP port and
    // the one that does not answer is not listed at all.
    void advertisedPrinterIsListedWhileTheDialogIsOpen() {
        AddPrintersState state;
        state.setRole(QStringLiteral("orders"));

        QTRY_VERIFY_WITH_TIMEOUT(rowAt(state, m_ips[0]) != nullptr, findingTimeoutMs);
        PrinterItem* row = rowAt(state, m_ips[0]);
        QCOMPARE(row->name(), QStringLiteral("Kitchen TM-T20"));
        QCOMPARE(row->displayName(), QStringLiteral("Kitchen TM-T20"));
        QCOMPARE(row->deviceID(), m_macs[0]);
        QCOMPARE(row->printer()->port(), std::optional<int>(9100));
        QVERIFY(row->isConnected());
        QVERIFY(
            m_log->contains("Printer advertised through DNS-SD: Kitchen TM-T20 at " + m_ips[0] + ":9100"));

        // Both other advertisements have been seen by then or soon after.
        QTRY_VERIFY_WITH_TIMEOUT(!state.rawPortHints().isEmpty(), findingTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(loggedContaining("Dead Printer is advertised at " + m_ips[2] + ":9101"),
                                 findingTimeoutMs);
        QVERIFY(!registry().getPrinter(m_ips[2]));
        QVERIFY(!registry().getPrinter(m_macs[2]));
        for (const std::shared_ptr<LocalPrinter>& printer : registry().printers())
            QCOMPARE(printer->port(), std::optional<int>(9100));
        QCOMPARE(state.printers()->count(), 1);
        state.close();
    }

    // A printer advertising IPP only gives a hint with its 9100 address and no printable entry; tried,
    // it is offered on 9100 (never on the IPP port) and the hint goes.
    void ippOnlyPrinterGivesAHintToTryItsRawPort() {
        AddPrintersState state;
        state.setRole(QStringLiteral("orders"));
        QSignalSpy hintsChanged(&state, &AddPrintersState::rawPortHintsChanged);

        QTRY_VERIFY_WITH_TIMEOUT(!state.rawPortHints().isEmpty(), findingTimeoutMs);
        const QVariantList hints = state.rawPortHints();
        QCOMPARE(hints.size(), 1);
        const QVariantMap hint = hints.first().toMap();
        QCOMPARE(hint.value("address").toString(), m_ips[1]);
        QCOMPARE(hint.value("name").toString(), QStringLiteral("Office Laser"));
        QCOMPARE(hint.value("action").toString(), "Try " + m_ips[1] + ":9100");
        QVERIFY2(hint.value("text").toString().contains("port 9100"),
                 qPrintable(hint.value("text").toString()));
        QVERIFY(!registry().getPrinter(m_ips[1]));
        QVERIFY(!registry().getPrinter(m_macs[1]));
        QVERIFY(!rowAt(state, m_ips[1]));

        state.tryRawPort(m_ips[1], hint.value("name").toString());
        QTRY_VERIFY_WITH_TIMEOUT(rowAt(state, m_ips[1]) != nullptr, findingTimeoutMs);
        PrinterItem* row = rowAt(state, m_ips[1]);
        QCOMPARE(row->deviceID(), m_macs[1]);
        QCOMPARE(row->name(), QStringLiteral("Office Laser"));
        QCOMPARE(row->printer()->port(), std::optional<int>(9100));
        QTRY_VERIFY(state.rawPortHints().isEmpty());
        QCOMPARE(state.rawPortMessage(), QString());

        // An address where nothing answers says so under the hints and offers nothing.
        const int before = registry().printers().size();
        const QString absent = m_ips[0].section(QLatin1Char('.'), 0, 2) + QStringLiteral(".99");
        state.tryRawPort(absent, QStringLiteral("Nobody"));
        QTRY_COMPARE_WITH_TIMEOUT(state.rawPortMessage(), "No printer answered at " + absent + ":9100",
                                  findingTimeoutMs);
        QCOMPARE(registry().printers().size(), before);
        state.close();
    }

    // A printer the sweep found first (no name, no role) takes the advertised name as a suggestion; one
    // that the user named keeps its name.
    void advertisedNameIsOnlyASuggestion() {
        auto swept = std::make_shared<NetworkPrinter>(m_ips[0], std::nullopt, m_macs[0]);
        swept->isConnected = true;
        registry().addPrinter(swept);
        {
            AddPrintersState state;
            state.setRole(QStringLiteral("orders"));
            QTRY_COMPARE_WITH_TIMEOUT(swept->name, std::optional<QString>("Kitchen TM-T20"),
                                      findingTimeoutMs);
            QCOMPARE(registry().printers().size(), 1); // the same printer, not a second one
            state.close();
        }
        registry().updatePrinterData(*swept, QStringLiteral("Bar"), swept->paperSize);
        m_log.reset();
        m_log = std::make_unique<LogCapture>();
        AddPrintersState state;
        state.setRole(QStringLiteral("orders"));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->contains("Printer advertised through DNS-SD: Kitchen TM-T20 at " + m_ips[0] + ":9100"),
            findingTimeoutMs);
        QCOMPARE(swept->name, std::optional<QString>("Bar"));
        state.close();
    }
};

QTEST_GUILESS_MAIN(TestDnsSdLan)
#include "tst_dns_sd_lan.moc"
