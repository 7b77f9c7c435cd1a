// The network scanner with scripted interfaces, probes and MAC lookups: nothing touches the network.
#include <core/app_error.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/scanners/network_analyzer.h>
#include <services/local_connection_service/scanners/network_scanner.h>
#include <services/memory_preferences_store.h>
#include <services/print_service/print_service.h>
#include <test_hub.h>

#include <QCoroTimer>
#include <QtTest>

#include <coroutine>
#include <deque>

using namespace std::chrono_literals;

namespace {

// Holds coroutines until the test lets them go on.
class Gate {
public:
    // The awaiter behind wait(). It queues the suspended coroutine's handle without owning the
    // frame, so a Gate destroyed with waiters would leave them suspended for good.
    struct Waiting {
        Gate* gate;
        // Once the gate is open, waiting does not suspend at all, so later arrivals run straight
        // through.
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    Waiting wait() { return Waiting{this}; }
    qsizetype waiting() const { return qsizetype(m_waiters.size()); }

    void releaseOne() {
        if (m_waiters.empty())
            return;
        const std::coroutine_handle<> waiter = m_waiters.front();
        // Taken off the queue before it resumes, because the coroutine may change the queue by
        // waiting again while it runs.
        m_waiters.pop_front();
        // Runs the coroutine within this call until it ends or suspends again, so tests can check
        // the effects right after a release, without the event loop.
        waiter.resume();
    }

    void open() {
        // Set before the waiters are released: a coroutine that waits again while being resumed
        // then passes through, where otherwise it would queue up anew and the loop might not end.
        m_open = true;
        while (!m_waiters.empty())
            releaseOne();
    }

private:
    bool m_open = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

// The hosts that answer on the printing port; every other host refuses (errno 111).
struct ProbeScript {
    QSet<QString> printers;
    QHash<QString, int> unexpectedErrors; // host → errno outside the "nobody there" list
    QSet<QString> held;                   // hosts whose probe waits for the gate
    Gate gate;
    QStringList probed;
};

QCoro::Task<void> scriptedProbe(ProbeScript* script, QString host) {
    // Noted before any suspension, so the list gives the order in which probes started, across all
    // chains.
    script->probed.append(host);
    if (script->held.contains(host))
        co_await script->gate.wait();
    else
        co_await QCoro::sleepFor(0ms); // answers later, as a real connection attempt does
    // Being in printers wins over an entry in unexpectedErrors. The sets are read after the wait,
    // so a test can still change the answer of a held host.
    if (script->printers.contains(host))
        co_return;
    const int number = script->unexpectedErrors.value(host, 111);
    throw NetworkAnalyzer::SocketError(
        QStringLiteral("Connection to %1 failed (errno = %2)").arg(host).arg(number), number);
}

// The MAC addresses that the lookup gives; a host without an entry makes the lookup fail.
struct LookupScript {
    QHash<QString, QString> macs;
    QSet<QString> held;
    Gate gate;
    QStringList asked;
    // Counts failed lookups too. With the lookups still waiting at the gate, it adds up to the
    // size of asked once nothing else is under way.
    int finished = 0;
};

QCoro::Task<QString> scriptedLookup(LookupScript* script, QString ip) {
    script->asked.append(ip);
    if (script->held.contains(ip))
        co_await script->gate.wait();
    else
        co_await QCoro::sleepFor(0ms);
    // Raised before the throw, since a failed lookup must also count as ended or the waits in
    // scanToTheEnd() and cleanup() would run into their time limit.
    ++script->finished;
    if (!script->macs.contains(ip))
        throw AppError(QStringLiteral("arp printed nothing usable for ") + ip);
    co_return script->macs.value(ip);
}

// Counts the printer lists that would go to the client, so a test can tell that a discovery run
// reported its end.
class RecordingWebSocketService : public WebSocketService {
public:
    RecordingWebSocketService(PrintersController& printers, PrintingExecutor& executor,
                              const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}
    void sendPrintersToClient() override { ++printerListsSent; }
    int printerListsSent = 0;
};

// A task that runs on by itself; done once it has ended, with its failure's text if it failed.
struct Tracked {
    bool done = false;
    std::optional<QString> failure;
};

// Nobody awaits this coroutine, so it has to catch the failure itself and keep it as text. The
// shared pointer is held by value in its frame, which keeps the result alive even if the test
// drops its own copy.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Tracked> tracked) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        tracked->failure = errorText(e);
    }
    // Set last, after any failure is stored: whoever sees done may rely on failure being final.
    tracked->done = true;
}

std::shared_ptr<Tracked> start(QCoro::Task<void> task) {
    auto tracked = std::make_shared<Tracked>();
    // The returned task is dropped on purpose: a QCoro task is already running by now and goes on
    // without its handle.
    track(std::move(task), tracked);
    return tracked;
}

// Runs the event loop until `condition` holds, at most 20 seconds.
bool waitUntil(const std::function<bool()>& condition) {
    // Gives false when the time runs out, so callers wrap it in QVERIFY to turn a hang into a
    // failure.
    return QTest::qWaitFor(condition, 20'000);
}

QString hostCount(const QStringList& probed, const QString& host) {
    return host + QStringLiteral(" x") + QString::number(probed.count(host));
}

std::shared_ptr<NetworkPrinter> knownPrinter(const QString& address, const QString& mac,
                                             const QString& name) {
    auto printer = std::make_shared<NetworkPrinter>(address, std::nullopt, mac, name, 2, std::nullopt,
                                                    PrinterRole::orders);
    // Starts as online, so that a scan which marks the printer offline makes a visible change.
    printer->isConnected = true;
    return printer;
}

} // namespace

class TestNetworkScanner : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> m_log;
    MemoryPreferencesStore m_store;
    // Not owned here. It is handed to clientLinkDouble() in init() and used later to count the
    // lists sent.
    RecordingWebSocketService* m_webSocket = nullptr;
    std::unique_ptr<TestHub> m_hub;
    // Points into m_hub, so it is valid from init() until the hub is reset in cleanup().
    PrintService* m_printService = nullptr;
    std::unique_ptr<NetworkScanner> m_scanner;
    std::unique_ptr<ProbeScript> m_probes;
    std::unique_ptr<LookupScript> m_lookups;
    // The interface lister reads this at each scan, so a test sets it after init() and before it
    // starts a run.
    QList<QHostAddress> m_addresses;

    PrintersController& controller() { return m_printService->printersController; }

    // Forgets what was logged so far (the old capture must go first: it clears the log on leaving).
    void restartLog() {
        m_log.reset();
        m_log = std::make_unique<LogCapture>();
    }

    // Only the scanner's own lines, the ones the printers controller writes and stream errors.
    QStringList scanLines() const {
        QStringList lines;
        for (const QString& line : m_log->lines()) {
            if (!line.startsWith(QStringLiteral("LogService: Starting")) &&
                !line.startsWith(QStringLiteral("LogService: Finished")))
                lines.append(line);
        }
        return lines;
    }

    void useAddresses(const QStringList& addresses) {
        m_addresses.clear();
        for (const QString& address : addresses)
            m_addresses.append(QHostAddress(address));
    }

    // Runs one scan and waits for it, and for the lookups it started, to end.
    void scanToTheEnd() {
        // A run can end while MAC lookups are still going, so waiting for the run alone would be
        // too early to check the printers.
        const auto run = start(m_scanner->discover(m_printService->printersController));
        QVERIFY(waitUntil([&] { return run->done; }));
        QVERIFY2(!run->failure, qPrintable(run->failure.value_or(QString())));
        // Lookups held at the gate count as settled. With one asked and held the sum is 0 + 1 = 1,
        // so the helper returns although that lookup has not ended.
        QVERIFY(waitUntil(
            [&] { return m_lookups->finished + m_lookups->gate.waiting() == m_lookups->asked.size(); }));
    }

private Q_SLOTS:
    // Builds a fresh hub, scripts and scanner for each test and data row. The scripts come before
    // the prober and the lookup that point to them.
    void init() {
        m_log = std::make_unique<LogCapture>();
        m_hub = std::make_unique<TestHub>(Hub::Options{.store = m_store,
                                                       .clientLink = clientLinkDouble(m_webSocket),
                                                       .scanner = std::make_shared<IdleNetworkScanner>()});
        // The tests compare log lines and errors as English text, so the language is set and not
        // left to the system.
        m_hub->translations().load(QLocale(QLocale::English));
        m_printService = &m_hub->printing();

        m_probes = std::make_unique<ProbeScript>();
        m_lookups = std::make_unique<LookupScript>();
        ProbeScript* probes = m_probes.get();
        NetworkAnalyzer::setProber(
            [probes](const QString& host, quint16 port, std::chrono::milliseconds timeout) {
                // A mismatch throws something other than a SocketError, which ends the chain, so a
                // wrong port or time-out shows up as hosts that were not probed.
                if (port != 9100 || timeout != 200ms)
                    throw AppError(QStringLiteral("probed with the wrong port or time-out"));
                return scriptedProbe(probes, host);
            });
        m_scanner = std::make_unique<NetworkScanner>(m_hub->translations());
        m_scanner->setInterfaceLister([this] { return m_addresses; });
        LookupScript* lookups = m_lookups.get();
        m_scanner->setMacLookup([lookups](const QString& ip) { return scriptedLookup(lookups, ip); });
    }

    void cleanup() {
        // Let held coroutines end before their scripts go.
        m_probes->gate.open();
        m_lookups->gate.open();
        // Lookups that were not held sleep on the event loop and still point to their script, so
        // they must finish before the objects they use are taken down.
        QVERIFY(waitUntil([&] { return m_lookups->finished == m_lookups->asked.size(); }));
        // The scanner goes before the hub because it was built with the hub's translations.
        m_scanner.reset();
        NetworkAnalyzer::setProber({});
        m_hub.reset();
        m_log.reset();
    }

    // Follows five kinds of device through one scan: a known printer at a new address, a silent
    // one, a newcomer, a mock that answers and mocks that do not.
    void pendingDeviceBookkeeping() {
        useAddresses({"192.168.1.10"});
        const auto found = knownPrinter("192.168.1.99", "aa:00:00:00:00:20", "Cocina"); // has moved to .20
        const auto silent = knownPrinter("192.168.1.40", "aa:00:00:00:00:40", "Barra");
        controller().addPrinter(found);
        controller().addPrinter(silent);
        controller().enableDevMode(); // mock network printers 00:00:00:00:00:01 to 03 at .101 to .103
        m_probes->printers = {"192.168.1.20", "192.168.1.30", "192.168.1.101"};
        m_lookups->macs = {{"192.168.1.20", "aa:00:00:00:00:20"},
                           {"192.168.1.30", "aa:00:00:00:00:30"},
                           {"192.168.1.101", "00:00:00:00:00:01"}};
        // Drops the lines that adding printers and switching on dev mode may have written, so the
        // comparison below covers the scan alone.
        restartLog();

        scanToTheEnd();

        QCOMPARE(m_lookups->asked, QStringList({"192.168.1.20", "192.168.1.30", "192.168.1.101"}));
        // Only the known printer that did not answer is left; mock printers are never pending.
        QCOMPARE(m_scanner->pendingDeviceIDs(), QStringList({"aa:00:00:00:00:40"}));
        QVERIFY(found->isConnected);
        // The printer is recognised by its MAC address: it moves from .99 to .20 and keeps its
        // name and its place in the list.
        QCOMPARE(*found->address(), QStringLiteral("192.168.1.20"));
        QCOMPARE(*found->name, QStringLiteral("Cocina"));
        QVERIFY(!silent->isConnected);
        for (const char* mock : {"00:00:00:00:00:01", "00:00:00:00:00:02", "00:00:00:00:00:03"}) {
            // Mocks 02 and 03 answered no probe and still stay online, so the scan's offline
            // marking has to leave mock printers out.
            QVERIFY(controller().getPrinter(mock)->isConnected);
            QVERIFY(controller().getPrinter(mock)->isMock);
        }
        QCOMPARE(*controller().getPrinter("00:00:00:00:00:01")->address(), QStringLiteral("192.168.1.101"));
        const auto newcomer = controller().getPrinter("aa:00:00:00:00:30");
        QVERIFY(newcomer);
        QVERIFY(newcomer->isConnected);
        QCOMPARE(*newcomer->address(), QStringLiteral("192.168.1.30"));
        // Two known printers, one newcomer and four added by dev mode. The moved printer and the
        // mock that answered must not be added a second time.
        QCOMPARE(controller().printers().size(), 7);
        QCOMPARE(scanLines(), QStringList({"LogService: Network scan started",
                                           "LogService: Scanning subnet 192.168.1.0/24",
                                           "LogService: New device found: aa:00:00:00:00:30",
                                           "LogService: Network scan finished"}));
    }

    void oneChainEndsWhileAnotherGoesOn() {
        // Each local address gets its own chain of probes, and the two run interleaved on one
        // event loop.
        useAddresses({"10.0.0.5", "192.168.1.10"});
        const auto behindTheFailure = knownPrinter("10.0.0.9", "aa:00:00:00:00:09", "Terraza");
        controller().addPrinter(behindTheFailure);
        m_probes->unexpectedErrors.insert("10.0.0.5", 22); // invalid argument: not "nobody there"
        m_probes->printers = {"10.0.0.9", "192.168.1.200"};
        m_lookups->macs = {{"10.0.0.9", "aa:00:00:00:00:09"}, {"192.168.1.200", "aa:00:00:00:00:c8"}};

        scanToTheEnd();

        const QStringList tenNet = m_probes->probed.filter(QRegularExpression("^10\\.0\\.0\\."));
        QCOMPARE(tenNet, QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"}));
        QCOMPARE(m_probes->probed.filter(QRegularExpression("^192\\.168\\.1\\.")).size(), 255);
        // The other chain went on after the failure and found its printer.
        QVERIFY(m_probes->probed.indexOf("192.168.1.200") > m_probes->probed.indexOf("10.0.0.5"));
        QVERIFY(controller().getPrinter("aa:00:00:00:00:c8"));
        QVERIFY(!behindTheFailure->isConnected);

        const QStringList lines = scanLines();
        QCOMPARE(lines.count("LogService: Network stream error"), 1);
        const qsizetype at = lines.indexOf("LogService: Network stream error");
        // The failure is logged as two adjacent lines, the message first and then the error text
        // with the host.
        QVERIFY(lines.value(at + 1).startsWith("LogService: Stack trace: Connection to 10.0.0.5 failed"));
        // One failed chain neither fails the run nor ends it early: the finish is logged after the
        // other chain is through.
        QCOMPARE(lines.last(), QStringLiteral("LogService: Network scan finished"));
    }

    void lookupEndingAfterTheRun() {
        useAddresses({"192.168.1.10"});
        const auto late = knownPrinter("192.168.1.20", "aa:00:00:00:00:20", "Cocina");
        controller().addPrinter(late);
        m_probes->printers = {"192.168.1.20"};
        m_lookups->macs = {{"192.168.1.20", "aa:00:00:00:00:20"}};
        // Holding the lookup lets the run finish while the printer's MAC address is still unknown.
        m_lookups->held = {"192.168.1.20"};

        scanToTheEnd();
        QCOMPARE(m_lookups->gate.waiting(), 1);
        QVERIFY(!late->isConnected); // marked offline at the run's end
        // Without a MAC address the host that answered cannot be matched to the known printer, so
        // its ID is still pending when the run ends.
        QCOMPARE(m_scanner->pendingDeviceIDs(), QStringList({"aa:00:00:00:00:20"}));

        // Resumes the lookup and the scanner code waiting for it within this call, so the checks
        // below need no event loop.
        m_lookups->gate.open();
        QCOMPARE(m_lookups->finished, 1);
        QVERIFY(late->isConnected); // merged again as online
        QVERIFY(m_scanner->pendingDeviceIDs().isEmpty());
        QCOMPARE(controller().printers().size(), 1);
    }

    void hostWithoutUsableMac_data() {
        QTest::addColumn<std::optional<QString>>("mac"); // none: the lookup fails
        QTest::addColumn<QString>("line");               // empty: nothing is recorded

        QTest::newRow("incomplete") << std::optional<QString>("incomplete")
                                    << "LogService: No valid MAC address for 192.168.1.7 (read: incomplete)";
        QTest::newRow("empty") << std::optional<QString>("")
                               << "LogService: No valid MAC address for 192.168.1.7 (read: )";
        // A failed lookup leaves no line of its own, unlike a lookup that succeeds with an
        // unusable text.
        QTest::newRow("lookup fails: dropped silently") << std::optional<QString>() << "";
    }

    void hostWithoutUsableMac() {
        QFETCH(std::optional<QString>, mac);
        QFETCH(QString, line);
        useAddresses({"192.168.1.10"});
        const auto known = knownPrinter("192.168.1.7", "aa:00:00:00:00:07", "Cocina");
        controller().addPrinter(known);
        m_probes->printers = {"192.168.1.7"};
        // Without an entry scriptedLookup() throws, which is how the row with no value makes the
        // lookup fail.
        if (mac)
            m_lookups->macs.insert("192.168.1.7", *mac);
        restartLog();

        scanToTheEnd();

        QStringList expected{"LogService: Network scan started",
                             "LogService: Scanning subnet 192.168.1.0/24"};
        if (!line.isEmpty())
            expected.append(line);
        expected.append("LogService: Network scan finished");
        QCOMPARE(scanLines(), expected);
        QCOMPARE(controller().printers().size(), 1);
        // The host answered on the printing port, yet without a valid MAC address it does not
        // count as the known printer, even though the address is the same.
        QVERIFY(!known->isConnected);
        // An error report would add an event beyond the plain log lines and make the two counts
        // differ.
        QVERIFY(m_log->events().size() == expected.size()); // nothing reported as an error
    }

    // Each row pairs the machine's own addresses with the subnets expected from them: the first
    // three numbers of each IPv4 address that is not loopback, in the same order and with
    // duplicates kept.
    void localAddresses_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("subnets"); // probed, in this order

        QTest::newRow("loopback only") << QStringList{"127.0.0.1", "::1"} << QStringList{};
        QTest::newRow("loopback left out, link-local probed")
            << QStringList{"127.0.0.1", "169.254.7.9"} << QStringList{"169.254.7"};
        QTest::newRow("IPv6 left out")
            << QStringList{"fe80::1", "2001:db8::5", "10.0.0.5"} << QStringList{"10.0.0"};
        QTest::newRow("two subnets at once")
            << QStringList{"192.168.1.10", "10.0.0.5"} << QStringList{"192.168.1", "10.0.0"};
        QTest::newRow("two addresses in one /24: probed twice")
            << QStringList{"192.168.1.10", "192.168.1.20"} << QStringList{"192.168.1", "192.168.1"};
    }

    void localAddresses() {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, subnets);
        useAddresses(addresses);

        scanToTheEnd();

        QStringList expectedLines{"LogService: Network scan started"};
        for (const QString& subnet : subnets)
            expectedLines.append(QStringLiteral("LogService: Scanning subnet %1.0/24").arg(subnet));
        expectedLines.append("LogService: Network scan finished");
        QCOMPARE(scanLines(), expectedLines);

        // Each chain covers 255 hosts, so two addresses in one /24 give 510 probes and no local
        // address gives none.
        QCOMPARE(m_probes->probed.size(), 255 * subnets.size());
        for (const QString& subnet : subnets) {
            const QString times = QString::number(subnets.count(subnet));
            for (int i : {1, 2, 128, 254, 255})
                QCOMPARE(hostCount(m_probes->probed, subnet + "." + QString::number(i)),
                         subnet + "." + QString::number(i) + " x" + times);
            QCOMPARE(hostCount(m_probes->probed, subnet + ".0"), subnet + ".0 x0");
        }
        // All chains start together, each with its host .1.
        QStringList firstProbes;
        for (const QString& subnet : subnets)
            firstProbes.append(subnet + ".1");
        // Each chain notes its first host before it suspends, so the list must open with one .1
        // per subnet, in the order of the addresses.
        QCOMPARE(m_probes->probed.mid(0, subnets.size()), firstProbes);
    }

    void printerFoundTwiceIsHandedOverTwice() {
        // Both addresses lie in 192.168.1, so two chains each find .50 and each start a lookup for
        // it.
        useAddresses({"192.168.1.10", "192.168.1.20"});
        m_probes->printers = {"192.168.1.50"};
        m_lookups->macs = {{"192.168.1.50", "aa:00:00:00:00:50"}};
        m_lookups->held = {"192.168.1.50"};

        scanToTheEnd();
        QCOMPARE(m_lookups->asked, QStringList({"192.168.1.50", "192.168.1.50"}));

        // Lets just the first of the two lookups finish. Its hand-over to the controller happens
        // within this call.
        m_lookups->gate.releaseOne();
        const auto printer = controller().getPrinter("aa:00:00:00:00:50");
        QVERIFY(printer);
        QVERIFY(printer->isConnected);
        // Switched off by hand so that the second hand-over leaves a trace: unless it merges into
        // this same printer, the flag stays false.
        printer->isConnected = false;

        m_lookups->gate.releaseOne();
        QVERIFY(printer->isConnected); // the second hand-over merged into the first
        QCOMPARE(controller().printers().size(), 1);
        QCOMPARE(m_log->lines().count("LogService: New device found: aa:00:00:00:00:50"), 1);
    }

    void newerRunTakesOver() {
        useAddresses({"192.168.1.10"});
        const auto silent = knownPrinter("192.168.1.40", "aa:00:00:00:00:40", "Barra");
        controller().addPrinter(silent);
        // Both runs start at .1, so both stop at the gate, which fixes the moment when the second
        // run overtakes the first.
        m_probes->held = {"192.168.1.1"};

        const auto first = start(m_scanner->discover(m_printService->printersController));
        QCOMPARE(m_probes->gate.waiting(), 1);
        const auto second = start(m_scanner->discover(m_printService->printersController));

        // The first run ends at once and leaves the bookkeeping to the second.
        QVERIFY(waitUntil([&] { return first->done; }));
        QVERIFY(!first->failure);
        QVERIFY(!second->done);
        // The overtaken run must end without its closing step. Had it marked silent printers
        // offline, this one would have changed while the second run was still scanning.
        QVERIFY(silent->isConnected);

        // Releases the probes of both runs. The first chain stops after its answer, so .1 was
        // probed twice but .2 once.
        m_probes->gate.open();
        QVERIFY(waitUntil([&] { return second->done; }));
        QVERIFY(!silent->isConnected);
        QCOMPARE(m_probes->probed.count("192.168.1.1"), 2);
        QCOMPARE(m_probes->probed.count("192.168.1.2"), 1); // the first chain probed no further
        // An overtaken run does not log a finish, so two starts give one such line.
        QCOMPARE(m_log->lines().count("LogService: Network scan finished"), 1);
    }

    void interfacesCannotBeListed() {
        m_scanner->setInterfaceLister([]() -> QList<QHostAddress> {
            throw AppError(QStringLiteral("The network interfaces cannot be listed"));
        });
        const auto known = knownPrinter("192.168.1.40", "aa:00:00:00:00:40", "Barra");
        controller().addPrinter(known);
        restartLog();

        const auto run = start(m_scanner->discover(m_printService->printersController));
        QVERIFY(waitUntil([&] { return run->done; }));
        // Failing to list the interfaces makes the run as a whole fail and reaches the caller,
        // unlike the failure of a single chain.
        QCOMPARE(run->failure, std::optional<QString>("The network interfaces cannot be listed"));
        QVERIFY(m_probes->probed.isEmpty());
        // A scan that probed nothing says nothing about the printers, so they keep their state and
        // no finish is logged.
        QVERIFY(known->isConnected);
        QCOMPARE(scanLines(), QStringList({"LogService: Network scan started"}));
    }

    // The discovery run around a scan that fails as a whole still ends as usual and keeps its cycle.
    void discoveryRunSurvivesAFailedScan() {
        int listings = 0;
        auto scanner = std::make_shared<NetworkScanner>(m_hub->translations());
        scanner->setInterfaceLister([&listings]() -> QList<QHostAddress> {
            ++listings;
            throw AppError(QStringLiteral("The network interfaces cannot be listed"));
        });
        // The temporary service lives until the end of the full expression, long enough for the
        // cast. A scanner of another type would give null and fail the check.
        QVERIFY(dynamic_cast<NetworkScanner*>(
            &LocalConnectionService(controller(), m_hub->translations(), nullptr)
                 .networkScanner())); // the real scanner by default
        // Declared after the scanner and the counter, so it is destroyed before the objects its
        // runs use.
        LocalConnectionService service(controller(), m_hub->translations(), nullptr, scanner);
        connect(&service, &LocalConnectionService::discoveryFinished, m_webSocket,
                &WebSocketService::sendPrintersToClient);
        // A short interval lets the second run come within the test's time limit.
        service.setDiscoveryIntervalForTesting(20ms);
        QList<bool> told;
        connect(&service, &LocalConnectionService::discoveringChanged, this,
                [&] { told.append(service.discovering()); });

        const auto run = start(service.discover());
        QVERIFY(waitUntil([&] { return run->done; }));
        QVERIFY(!service.discovering());
        // One change to true and one back to false: the failure must not leave the service stuck
        // as discovering.
        QCOMPARE(told, QList<bool>({true, false}));
        // The client gets its printer list even though the scan failed, because discoveryFinished
        // is still emitted.
        QCOMPARE(m_webSocket->printerListsSent, 1);
        QVERIFY(m_log->lines().contains("Error at LocalConnectionService.discover"));
        QVERIFY(m_log->events().contains("The network interfaces cannot be listed"));
        // Read from the whole log, because scanLines() filters out lines that begin with
        // "LogService: Finished".
        QCOMPARE(m_log->lines().last(), QStringLiteral("LogService: Finished discovery process"));

        // Nobody calls discover() again here. The second listing comes from the service's own
        // interval, which must be set again after a failed run too.
        QVERIFY(waitUntil([&] { return listings == 2 && !service.discovering(); })); // the cycle goes on
        QCOMPARE(m_webSocket->printerListsSent, 2);
    }
};

QTEST_GUILESS_MAIN(TestNetworkScanner)
#include "tst_network_scanner.moc"
