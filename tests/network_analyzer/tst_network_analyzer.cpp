/*
 * Tests subnet discovery, which probes the hosts .1 to .255 of one /24 one after another and
 * reports each through a NetworkAddressStream. Most tests swap the connection attempt for a script
 * held in m_script, which decides each host's outcome and records what was probed; the others
 * connect to real loopback sockets. A test connects a Received to the stream before calling
 * start(), then runs the event loop until done arrives or long enough to show that it does not.
 * The prober is static state shared by the tests, so cleanup() resets it after each one.
 */
#include <network_isolation.h>
#include <services/local_connection_service/scanners/network_analyzer.h>

#include <QCoroTimer>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The outcome of the real probe: 0 connected, -1 timed out, -2 not a socket error, else the errno.
QCoro::Task<int> probeOutcome(QString host, quint16 port) {
    try {
        co_await NetworkAnalyzer::connectOnce(host, port, NetworkAnalyzer::connectTimeout);
    } catch (const NetworkAnalyzer::SocketError& e) {
        // A SocketError without an OS error number is how a time-out is told apart from a refusal,
        // hence -1 for the empty optional.
        co_return e.osError().value_or(-1);
    } catch (const std::exception&) {
        co_return -2;
    }
    co_return 0;
}

// What the scripted probe does for one host.
enum class Outcome { connects, timesOut, osError, otherFailure };

// Filled by the test and written to by running probes through a raw pointer, so it has to outlive
// them.
struct Script {
    QHash<QString, std::pair<Outcome, int>> hosts; // others are refused (111)
    QStringList probed;
    QList<std::pair<quint16, std::chrono::milliseconds>> arguments;
};

// The host is taken by value because the coroutine suspends: a reference to the caller's string
// could dangle by the time it resumes.
QCoro::Task<void> scriptedProbe(Script* script, QString host, quint16 port,
                                std::chrono::milliseconds timeout) {
    // Recorded before the first suspension. A QCoro task starts running when it is called, so a
    // probe counts here as soon as it begins, not when it is answered.
    script->probed.append(host);
    script->arguments.append({port, timeout});
    co_await QCoro::sleepFor(0ms); // answer later, as a real connection attempt does
    // A host without an entry falls back to errno 111, so a test lists just the hosts that differ.
    const auto [outcome, number] = script->hosts.value(host, {Outcome::osError, 111});
    switch (outcome) {
    case Outcome::connects:
        co_return;
    case Outcome::timesOut:
        throw NetworkAnalyzer::SocketError(QStringLiteral("timed out"), std::nullopt);
    case Outcome::osError:
        throw NetworkAnalyzer::SocketError(QStringLiteral("OS Error, errno = %1").arg(number), number);
    case Outcome::otherFailure:
        throw AppError(QStringLiteral("Too many open files in the prober"));
    }
}

// Everything one stream delivered, in order.
struct Received {
    QList<NetworkAddress> addresses;
    QStringList errors;
    int doneCount = 0;

    // The lambdas hold this pointer, so a Received must not be moved or copied away while its
    // stream can still emit.
    void listenTo(NetworkAddressStream& stream) {
        QObject::connect(&stream, &NetworkAddressStream::address,
                         [this](const NetworkAddress& a) { addresses.append(a); });
        QObject::connect(&stream, &NetworkAddressStream::error,
                         [this](const QString& e) { errors.append(e); });
        QObject::connect(&stream, &NetworkAddressStream::done, [this] { ++doneCount; });
    }
};

} // namespace

class TestNetworkAnalyzer : public QObject {
    Q_OBJECT

private:
    Script m_script;

    void useScript() {
        // Assigning into the same member keeps its address, so the pointer handed to the probes
        // stays valid while the old records are dropped.
        m_script = Script();
        NetworkAnalyzer::setProber(
            [this](const QString& host, quint16 port, std::chrono::milliseconds timeout) {
                return scriptedProbe(&m_script, host, port, timeout);
            });
    }

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also after a failure. Without
    // it the loopback test would be answered by the script and never reach its real listener.
    void cleanup() { NetworkAnalyzer::setProber({}); }

    void errorTable() {
        QCOMPARE(NetworkAnalyzer::_errorCodes,
                 (QList<int>{13, 49, 60, 61, 64, 65, 101, 110, 111, 113, 10060}));
    }

    // Each row sets the fate of host .3. The number column matters just for OS errors and is 0
    // elsewhere.
    void outcomeOfOneHost_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("exists"); // 1, 0, or -1 when the chain ends with an error

        QTest::newRow("connects") << int(Outcome::connects) << 0 << 1;
        QTest::newRow("time-out without OS error") << int(Outcome::timesOut) << 0 << 0;
        // The codes are spelled out instead of read from _errorCodes, so an entry dropped from
        // that table makes its row fail.
        for (int number : {13, 49, 60, 61, 64, 65, 101, 110, 111, 113, 10060})
            QTest::addRow("errno %d", number) << int(Outcome::osError) << number << 0;
        QTest::newRow("errno 22 (invalid argument)") << int(Outcome::osError) << 22 << -1;
        QTest::newRow("errno 99 (address not available)") << int(Outcome::osError) << 99 << -1;
        QTest::newRow("not a socket error") << int(Outcome::otherFailure) << 0 << -1;
    }

    void outcomeOfOneHost() {
        QFETCH(int, outcome);
        QFETCH(int, number);
        QFETCH(int, exists);
        useScript();
        m_script.hosts.insert("192.168.1.3", {Outcome(outcome), number});
        // A second host that connects, far behind .3, proves that the chain went on after the
        // row's outcome.
        m_script.hosts.insert("192.168.1.200", {Outcome::connects, 0});

        auto stream = NetworkAnalyzer::discover("192.168.1", 9100);
        Received received;
        received.listenTo(*stream);
        QVERIFY(m_script.probed.isEmpty()); // nothing happens before start
        stream->start();
        // done is expected once in either case, also when the chain ends with an error.
        QTRY_COMPARE_WITH_TIMEOUT(received.doneCount, 1, 30000);
        QVERIFY(stream->isDone());

        if (exists < 0) {
            // The chain ends at .3: its earlier results stay, no later host is probed.
            QCOMPARE(m_script.probed, QStringList({"192.168.1.1", "192.168.1.2", "192.168.1.3"}));
            QCOMPARE(received.addresses,
                     (QList<NetworkAddress>{{"192.168.1.1", false}, {"192.168.1.2", false}}));
            QCOMPARE(received.errors.size(), 1);
            QVERIFY(!received.errors.first().isEmpty());
            return;
        }
        // Codes from the table mean that nobody is there: they give exists = false and no error
        // signal.
        QVERIFY(received.errors.isEmpty());
        QCOMPARE(received.addresses.size(), 255);
        // Host .255 is probed and .0 is not, so host i sits at index i - 1 of both lists.
        for (int i = 1; i <= 255; ++i) {
            const QString host = QStringLiteral("192.168.1.%1").arg(i);
            QCOMPARE(received.addresses[i - 1].ip, host);
            QCOMPARE(m_script.probed[i - 1], host);
            // In the row "errno 111" exists is 0, so .3 must be false and .200 alone true; in the
            // row "connects" both are true.
            const bool expected = i == 200 || (i == 3 && exists == 1);
            QCOMPARE(received.addresses[i - 1].exists, expected);
        }
        for (const auto& [port, timeout] : m_script.arguments) {
            QCOMPARE(port, quint16(9100));
            QCOMPARE(timeout.count(), 200);
        }
    }

    void stopsWhenTheListenerLeaves_data() {
        QTest::addColumn<bool>("deleteStream");
        QTest::newRow("cancelled") << false;
        QTest::newRow("stream deleted") << true;
    }

    // The listener leaves from inside the slot for the third address, so the chain must check for
    // it after emitting and may not touch a stream that was just deleted.
    void stopsWhenTheListenerLeaves() {
        QFETCH(bool, deleteStream);
        useScript();
        auto stream = NetworkAnalyzer::discover("10.0.0", 9100);
        Received received;
        received.listenTo(*stream);
        // Qt calls slots in the order they were connected. This one comes after listenTo(), so the
        // current address is already counted when the size is tested.
        QObject::connect(stream.get(), &NetworkAddressStream::address, [&](const NetworkAddress&) {
            if (received.addresses.size() == 3) {
                if (deleteStream)
                    stream.reset();
                else
                    stream->cancel();
            }
        });
        stream->start();
        QTRY_COMPARE_WITH_TIMEOUT(received.addresses.size(), 3, 30000);

        // Give a chain that did not stop ample turns of the event loop to probe on.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Three and not four: the stop has to take effect before the next probe starts. Leaving
        // this way also brings no done signal.
        QCOMPARE(m_script.probed.size(), 3);
        QCOMPARE(received.addresses.size(), 3);
        QCOMPARE(received.doneCount, 0);
    }

    void cancelledWhileAProbeIsPending() {
        useScript();
        auto stream = NetworkAnalyzer::discover("10.0.0", 9100);
        Received received;
        received.listenTo(*stream);
        stream->start();
        // start() runs the first probe up to its sleep before it returns, so no turn of the event
        // loop is needed here.
        QCOMPARE(m_script.probed.size(), 1); // the first probe is waiting for its answer
        stream->cancel();
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCOMPARE(m_script.probed.size(), 1);
        // The pending probe still gets its answer, but that answer is dropped instead of emitted.
        QVERIFY(received.addresses.isEmpty());
        QCOMPARE(received.doneCount, 0);
    }

    void findsALoopbackListener() {
        REQUIRE_NETWORK_ISOLATION();
        QTcpServer printer;
        // Port 0 lets the system pick a free port. Binding to a single loopback address leaves the
        // other hosts of 127.0.0 without a listener there.
        QVERIFY(printer.listen(QHostAddress("127.0.0.7"), 0));

        auto stream = NetworkAnalyzer::discover("127.0.0", printer.serverPort());
        Received received;
        received.listenTo(*stream);
        stream->start();
        QTRY_COMPARE_WITH_TIMEOUT(received.doneCount, 1, 60000);

        QVERIFY2(received.errors.isEmpty(), qPrintable(received.errors.join("; ")));
        QCOMPARE(received.addresses.size(), 255);
        for (const NetworkAddress& address : received.addresses)
            QCOMPARE(address.exists, address.ip == "127.0.0.7");
    }

    void realProbeOutcomes_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("expected"); // 0: connected, -1: time-out, -2: not a socket error, else errno

        QTest::newRow("listening") << "127.0.0.1" << true << 0;
        QTest::newRow("refused") << "127.0.0.1" << false << 111;
        QTest::newRow("no route in a private network") << "10.1.2.3" << false << 101;
        QTest::newRow("not an address") << "127.0.0.300" << false << -2;
    }

    void realProbeOutcomes() {
        REQUIRE_NETWORK_ISOLATION();
        QFETCH(QString, host);
        QFETCH(bool, listening);
        QFETCH(int, expected);

        QTcpServer server;
        // The server listens in every row, because that is how a currently free port is found.
        // Closing it again is what makes the port refuse.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (!listening)
            server.close();

        QCOMPARE(QCoro::waitFor(probeOutcome(host, port)), expected);
    }

    void realProbeTimesOutWithoutOSError() {
        REQUIRE_NETWORK_ISOLATION();
        // A listener whose accept queue is full drops further connection requests unanswered.
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(server >= 0);
        // The zeroed port makes bind() choose one, and getsockname() then reads it back into the
        // same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
        QCOMPARE(::listen(server, 0), 0);
        QCOMPARE(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const quint16 port = ntohs(address.sin_port);

        // The first attempts fill the queue and connect; a later one must time out.
        int outcome = 0;
        // Nobody calls accept(), so finished connections stay in the queue. If two attempts
        // connect with 0 and the third times out, the loop ends there with -1; four successes
        // would leave 0 and fail the comparison.
        for (int attempt = 0; attempt < 4 && outcome == 0; ++attempt)
            outcome = QCoro::waitFor(probeOutcome("127.0.0.1", port));
        ::close(server);
        QCOMPARE(outcome, -1);
    }
};

QTEST_GUILESS_MAIN(TestNetworkAnalyzer)
#include "tst_network_analyzer.moc"
