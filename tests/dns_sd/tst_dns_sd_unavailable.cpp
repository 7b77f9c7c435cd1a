// Discovery where no Avahi daemon answers: the hub says so once, however many runs and dialogs ask,
// and its sweep finds printers as before. The sweep's probes and MAC lookups are scripted; the D-Bus
// system bus, where there is one, is a dbus-daemon of the test's own.
#include <avahi_dns_sd_browser.h>
#include <core/app_error.h>
#include <log_capture.h>
#include <network_isolation.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/scanners/network_analyzer.h>
#include <services/local_connection_service/scanners/network_scanner.h>
#include <services/memory_preferences_store.h>
#include <services/print_service/printers_controller.h>
#include <test_hub.h>
#include <widgets/add_printers_state.h>

#include <QCoroTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString printerIp = QStringLiteral("10.20.30.7");
const QString printerMac = QStringLiteral("02:00:00:00:00:07");

// Only the printer answers; every other host refuses, a moment later, as a real probe does.
QCoro::Task<void> scriptedProbe(QString host) {
    co_await QCoro::sleepFor(0ms);
    if (host != printerIp)
        throw NetworkAnalyzer::SocketError(QStringLiteral("Connection to %1 refused").arg(host), 111);
}

QCoro::Task<QString> scriptedLookup(QString ip) {
    co_return ip == printerIp ? printerMac : QStringLiteral("incomplete");
}

// A D-Bus system bus of the test's own, with no Avahi daemon on it; ends with the object.
class OwnSystemBus {
public:
    explicit OwnSystemBus(const QString& folder) : m_socket(folder + QStringLiteral("/bus")) {
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // Any client may own any name: the bus serves this test alone.
        const QString policy = QStringLiteral("<allow user=\"*\"/><allow own=\"*\"/>"
                                              "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>");
        config.write(
            QStringLiteral("<busconfig><type>system</type><listen>unix:path=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">%2</policy></busconfig>\n")
                .arg(m_socket, policy)
                .toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile")});
    }
    ~OwnSystemBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    OwnSystemBus(const OwnSystemBus&) = delete;
    OwnSystemBus& operator=(const OwnSystemBus&) = delete;

    bool started() { return m_daemon.waitForStarted(5000); }
    QString socket() const { return m_socket; }

private:
    QString m_socket;
    QProcess m_daemon;
};

} // namespace

class TestDnsSdUnavailable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sweepGoesOnAloneAndSaysSoOnce_data() {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("no system bus") << false;
        QTest::newRow("a system bus without the daemon") << true;
    }

    void sweepGoesOnAloneAndSaysSoOnce() {
        REQUIRE_NETWORK_ISOLATION();
        QFETCH(bool, withBus);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::optional<OwnSystemBus> bus;
        QString socket = folder.filePath(QStringLiteral("absent-bus"));
        if (withBus) {
            bus.emplace(folder.path());
            if (!bus->started())
                QSKIP("dbus-daemon cannot be started (scripts/install-deps.sh --test)");
            socket = bus->socket();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10'000);
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket.toLocal8Bit());
        NetworkAnalyzer::setProber(
            [](const QString& host, quint16, std::chrono::milliseconds) { return scriptedProbe(host); });
        const auto restoreProber = qScopeGuard([] { NetworkAnalyzer::setProber({}); });

        LogCapture log;
        MemoryPreferencesStore store;
        AvahiDnsSdBrowser browser;
        TestHub hub({.store = store, .dnsSdBrowser = &browser});
        hub.translations().load(QLocale(QLocale::English));
        auto& scanner = dynamic_cast<NetworkScanner&>(hub.connection().networkScanner());
        scanner.setInterfaceLister(
            [] { return QList<QHostAddress>{QHostAddress(QStringLiteral("10.20.30.1"))}; });
        scanner.setMacLookup(&scriptedLookup);
        const auto unavailableLines = [&log] {
            qsizetype count = 0;
            for (const QString& line : log.lines())
                count += line.contains(QStringLiteral("DNS-SD browsing is not available")) ? 1 : 0;
            return count;
        };

        for (int run = 0; run < 2; ++run) {
            QCoro::waitFor(hub.connection().discover());
            AddPrintersState dialog;
            dialog.setRole(QStringLiteral("orders"));
            QVERIFY(dialog.rawPortHints().isEmpty());
            dialog.close();
        }

        QTRY_COMPARE(unavailableLines(), 1);
        const std::shared_ptr<LocalPrinter> found = hub.printers().getPrinter(printerMac);
        QVERIFY(found);
        QCOMPARE(found->address(), std::optional<QString>(printerIp));
        QVERIFY(found->isConnected);
        QCOMPARE(hub.printers().printers().size(), 1);
        // Nothing more is said while the hub keeps going.
        QTest::qWait(200);
        QCOMPARE(unavailableLines(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDnsSdUnavailable)
#include "tst_dns_sd_unavailable.moc"
