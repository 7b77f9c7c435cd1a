/*
 * Runs the hub's printing path end to end against fake receipt printers on loopback addresses and
 * checks what arrives on the wire, in the log and at the hub's clients. A test hands a payload to
 * the executor, the hub opens a TCP link to a fake printer, and the fake records the bytes and the
 * open and close times that the test then compares. Two WebSocket clients, one per server port,
 * collect the frames the hub sends. The hub, the long-lived printers, the clients and the
 * collected frames are shared by the whole run, so tests count from a value taken beforehand, and
 * a few rely on running in their declared order. Repeated jobs, retries, status requests and the
 * one-link-at-a-time rule are covered this way.
 */
#include <printing_test_environment.h>

#include <core/service_locator.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <network_isolation.h>
#include <platform/platform.h>
#include <services/client_link/web_socket_service.h>
#include <services/hub.h>
#include <services/log_service.h>
#include <services/preference_service.h>
#include <services/settings_preferences_store.h>
#include <syn_counter.h>
#include <widgets/printer_item.h>
#include <widgets/printer_list_model.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One monotonic clock for every fake printer, started on first use. Open and close times from
// different printers can be compared only because they all come from this single timer.
QElapsedTimer& testClock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer;
}

// What a fake printer answers to the real-time status requests.
enum class StatusState { never, ok, nearEnd, paperEnd, coverOpen, error, garbage, reset };

// The byte a printer in `state` answers to DLE EOT n.
char statusAnswer(StatusState state, char n) {
    // Apart from garbage, each answer is 0x12 with further bits set: for example 0x32 is 0x12 plus
    // 0x20, and 0x72 is 0x12 plus 0x60. Which request carries the extra bits depends on the state,
    // so nearEnd differs from ok only in the answer to n = 4. The states never and reset do not
    // get here, because answer() deals with them first.
    switch (state) {
    case StatusState::nearEnd:
        return n == 4 ? '\x1E' : '\x12';
    case StatusState::paperEnd:
        return n == 1 ? '\x1A' : n == 2 ? '\x32' : n == 4 ? '\x72' : '\x12';
    case StatusState::coverOpen:
        return n == 1 ? '\x1A' : n == 2 ? '\x16' : '\x12';
    case StatusState::error:
        return n == 1 ? '\x1A' : n == 2 ? '\x52' : n == 3 ? '\x1A' : '\x12';
    case StatusState::garbage:
        return '\xFF';
    default:
        return '\x12';
    }
}

// Three requests in a row, with n = 1, 2 and 4. The request with n = 3 is kept apart below because
// the hub is expected to send it only to a printer that has reported an error.
const QByteArray statusRequests = QByteArray::fromHex("100401100402100404");
const QByteArray errorCauseRequest = QByteArray::fromHex("100403");

// A receipt printer on 127.0.0.x:9100 inside the test's network namespace: records every connection's
// bytes and when it was opened and closed by the hub, and answers status requests as its state says.
class FakePrinter : public QObject {
public:
    struct Connection {
        // Times are in milliseconds of testClock(). A closedMs of -1 means the link is still open,
        // which is what closedCount() tests for.
        qint64 openedMs = 0;
        qint64 closedMs = -1;
        QByteArray bytes;
        // Offset in bytes from which answer() looks for the next request, so that a request is not
        // answered twice when more data arrives.
        qsizetype scanned = 0;

        // The bytes without the status requests that followed them.
        QByteArray jobPart() const {
            // The cause request follows the three status requests, so it has to come off first; in
            // the other order the longer suffix would not be at the end and would stay. A job
            // without requests comes back whole, which lets tests use this whether or not the
            // printer was asked.
            QByteArray job = bytes;
            if (job.endsWith(errorCauseRequest))
                job.chop(errorCauseRequest.size());
            if (job.endsWith(statusRequests))
                job.chop(statusRequests.size());
            return job;
        }
    };

    // Listens from construction on. A failed bind is reported only through listening, so tests
    // check that before they print.
    explicit FakePrinter(const QString& address, StatusState state = StatusState::never) : state(state) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The handlers keep an index and not a reference, because a later append may move
                // the list's elements. Nothing is ever removed from the list, so the index stays
                // right.
                const qsizetype index = connections.size();
                connections.append(Connection{testClock().elapsed(), -1, {}, 0});
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                    connections[index].bytes += socket->readAll();
                    answer(socket, connections[index]);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
                    // Takes what is still buffered before the link counts as closed. Tests wait
                    // for closedCount() and then compare bytes, so the bytes have to be complete
                    // by then.
                    connections[index].bytes += socket->readAll();
                    connections[index].closedMs = testClock().elapsed();
                    socket->deleteLater();
                });
            }
        });
        listening = m_server.listen(QHostAddress(address), 9100);
    }

    // Tests wait on this and not on the number of connections, since a link that is merely open
    // may still be receiving its job.
    int closedCount() const {
        return int(std::count_if(connections.begin(), connections.end(),
                                 [](const Connection& c) { return c.closedMs >= 0; }));
    }

    bool listening = false;
    // Read anew for each request, so a test can change it between jobs to make the same printer
    // run low on paper or recover.
    StatusState state;
    QList<Connection> connections;

private:
    // Like a real printer, answers each request where it finds it in the stream.
    void answer(QTcpSocket* socket, Connection& connection) {
        while (true) {
            // A request counts only once its third byte is there, as that byte says which answer
            // is wanted.
            const qsizetype at = connection.bytes.indexOf("\x10\x04", connection.scanned);
            if (at < 0 || at + 2 >= connection.bytes.size()) {
                // Leaves the last two bytes to be searched again, in case a request is split
                // between reads. With 1B 40 10 04 received, the match at 2 lacks its third byte
                // and scanned becomes 2; when 01 arrives the request is found at 2 and scanned
                // moves to 5. The maximum keeps the offset from going back into a request already
                // answered, or below zero when fewer than two bytes have come.
                connection.scanned = std::max<qsizetype>(connection.scanned, connection.bytes.size() - 2);
                return;
            }
            connection.scanned = at + 3;
            const char n = connection.bytes.at(at + 2);
            // The request is still passed over in the scan, so a silent printer records the bytes
            // just like an answering one.
            if (state == StatusState::never)
                continue;
            if (state == StatusState::reset) {
                // n = 4 is the last of the three requests. Waiting for it means the recorded bytes
                // hold the full set before the link is torn down.
                if (n != 4)
                    continue;
                socket->abort(); // once every request has come
                return;
            }
            socket->write(QByteArray(1, statusAnswer(state, n)));
        }
    }

    QTcpServer m_server;
};

// Completes handshakes in the kernel but never accepts or reads; a small receive buffer.
class StalledPrinter {
public:
    explicit StalledPrinter(const char* address) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before listen() so that incoming connections take over the small buffer. The less
        // the kernel holds on this side, the sooner the hub's sending stalls.
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_port = htons(9100);
        socketAddress.sin_addr.s_addr = inet_addr(address);
        // Connections are never accepted, so those the hub has given up can stay in the queue. The
        // backlog of 8 leaves room for the four tries of one stalled job.
        listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) == 0 &&
                    ::listen(m_fd, 8) == 0;
    }
    ~StalledPrinter() { ::close(m_fd); }

    bool listening = false;

private:
    int m_fd = -1;
};

// A point-of-sale client on one of the hub's ports: the plain WebSocket server (2801) or Socket.IO over its
// WebSocket transport (2800). Keeps every text frame the hub sends, as sent.
class Client : public QObject {
public:
    // The kind decides the port, the handshake URL and the text around each event; the rest of the
    // class is the same for both.
    enum Kind { plain, socketIo };

    explicit Client(Kind kind) : m_kind(kind) {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, this,
                         [this](const QString& text) { frames.append(text); });
    }

    // The servers come up in the background: tries until the handshake has gone through.
    bool open() {
        // The Socket.IO URL asks for the WebSocket transport straight away, so there is no polling
        // phase to go through first.
        const QUrl url =
            m_kind == plain
                ? QUrl(QStringLiteral("ws://127.0.0.1:2801/"))
                : QUrl(QStringLiteral("ws://127.0.0.1:2800/socket.io/?EIO=3&transport=websocket"));
        // Up to 50 tries, each given at most 2 s to settle and followed by a 100 ms pause. When
        // connections are refused at once this amounts to roughly 5 s of waiting before false is
        // returned.
        for (int attempt = 0; attempt < 50; ++attempt) {
            m_socket.open(url);
            const bool settled = QTest::qWaitFor(
                [this] {
                    // Unconnected counts as settled too, so a refused attempt ends the wait early
                    // and does not use up its 2 s.
                    return m_socket.state() == QAbstractSocket::ConnectedState ||
                           m_socket.state() == QAbstractSocket::UnconnectedState;
                },
                2000);
            if (settled && m_socket.state() == QAbstractSocket::ConnectedState)
                return true;
            // Drops an attempt that is still pending, so that the next open() starts from an
            // unconnected socket.
            m_socket.abort();
            QTest::qWait(100);
        }
        return false;
    }

    void send(const QString& eventName) {
        // In the Socket.IO framing, 4 marks a message and 2 an event. Sending orderPrintersRequest
        // thus gives 42["orderPrintersRequest"] on that port and {"event":"orderPrintersRequest"}
        // on the plain one.
        m_socket.sendTextMessage(m_kind == plain ? QStringLiteral("{\"event\":\"%1\"}").arg(eventName)
                                                 : QStringLiteral("42[\"%1\"]").arg(eventName));
    }

    // The frame of an event with its payload, as the hub writes it on this port.
    QString frame(const QString& eventName, const QString& data) const {
        // Frames are compared as text, so key order and spacing matter. The data must already be
        // JSON. Both values go in with a single arg() call, which keeps a percent sign and digit
        // inside the data from being taken for a placeholder.
        return m_kind == plain ? QStringLiteral("{\"event\":\"%1\",\"data\":%2}").arg(eventName, data)
                               : QStringLiteral("42[\"%1\",%2]").arg(eventName, data);
    }

    QStringList framesOf(const QString& eventName) const {
        // The closing quote belongs to the prefix, so an event whose name only begins with
        // eventName does not match.
        const QString head = m_kind == plain ? QStringLiteral("{\"event\":\"%1\"").arg(eventName)
                                             : QStringLiteral("42[\"%1\"").arg(eventName);
        QStringList matching;
        for (const QString& frame : frames) {
            if (frame.startsWith(head))
                matching.append(frame);
        }
        return matching;
    }

    // Grows over the whole run and is never cleared. Tests note how many matching frames there are
    // beforehand and look only at those that came later.
    QStringList frames;

private:
    Kind m_kind;
    QWebSocket m_socket;
};

QString printerJson(const QString& address, const QString& mac, const QString& name) {
    // Goes through the model's own serialisation, so the settings entries have the form
    // NetworkPrinter itself writes.
    return QString::fromUtf8(NetworkPrinter(address, std::nullopt, mac, name).toJson().toCompactJson());
}

// Expected right behind the bytes of every printed job and before any status request. A background
// check prints nothing, so its link carries only the requests.
const QByteArray feedAndCut = QByteArray::fromHex("1B6402"
                                                  "0A0A0A0A0A"
                                                  "1D5630");

// The MAC address doubles as the device ID: payloads name their printer by it and the registry is
// asked for printers with it.
const QString cocina = QStringLiteral("02:00:00:00:00:02");
const QString barra = QStringLiteral("02:00:00:00:00:03");
const QString caja = QStringLiteral("02:00:00:00:00:04");
const QString atascada = QStringLiteral("02:00:00:00:00:05");
// No fake printer is started on this one's address, so connecting to it is refused.
const QString apagada = QStringLiteral("02:00:00:00:00:09");

// The status monitor's back-off runs on this clock; tests move it on.
std::chrono::minutes statusClockOffset{0};

// Builds the array a client would send. payload(cocina, "27,64,10") gives ["27,64,10",
// "02:00:00:00:00:02", null, false, "order-17", {"table":4}]; the bytes are decimal numbers
// separated by commas. Without metadata the array ends after the manual flag, and a job that fails
// is then not reported to the clients.
QJsonArray payload(const QString& deviceID, const QString& bytes, bool manual = false,
                   bool withMetadata = true) {
    QJsonArray raw{bytes, deviceID, QJsonValue::Null, manual};
    if (withMetadata) {
        raw.append(QStringLiteral("order-17"));
        raw.append(QJsonObject{{"table", 4}});
    }
    return raw;
}

} // namespace

// Lets the state be stored as a column of a test data table. It stands outside the unnamed
// namespace because the macro specialises a Qt template and has to be used at global scope.
Q_DECLARE_METATYPE(StatusState)

// The printing side wired as in the hub: registry, preferences in a settings file, the local connection
// service and the print service as single instances, real TCP links to fake printers on 127.0.0.x:9100.
// The real client link serves a client on each of its ports.
class TestPrintingE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void configuredPrinterReceivesJobWithFeedAndCut();
    void repeatedPayloadPrintsOnceUnlessManual();
    void orderJobForAnInvoicePrinterPrintsNothing();
    void refusingPrinterIsTriedFourTimesThenTheClientIsTold();
    void jobWithoutMetadataFailsSilently();
    void jobsToTwoPrintersNeverOverlap();
    void stalledPrinterGivesWayToTheNextJob();
    void printerAnswersItsStatus_data();
    void printerAnswersItsStatus();
    void silentPrinterIsLeftAloneForAWhile();
    void badAnswersAreLoggedOncePerPrinter();
    void backgroundCheckSeesPaperRunningLowBetweenJobs();

private:
    // Refers into the hub, so it can be used only between initTestCase() and cleanupTestCase().
    PrintingExecutor& executor() { return m_services->printing().printingExecutor; }
    // Every event the hub sent before this call has reached both clients once they have its answer.
    void syncClients();
    // The printer has to be in the registry, because the result of the lookup is used without a
    // null check. The order ID is fixed to the one payload() puts in.
    QString failureNotice(const QString& deviceID, const QString& bytes, const QString& clientData) const;
    // A configured order printer added during the run.
    std::shared_ptr<LocalPrinter> addOrderPrinter(const QString& address, const QString& mac,
                                                  const QString& name);
    // The status the screens show for the printer.
    QString statusShown(const std::shared_ptr<LocalPrinter>& printer) {
        return PrinterListModel::of(m_services->printing())->itemFor(printer)->status();
    }
    // The log lines about the printer other than its link's own.
    static QStringList statusLines(const LogCapture& log, const QString& name);
    // Counts on the plain port only. A comparison means something only after syncClients(), since
    // a notice could otherwise still be on its way.
    qsizetype failureNotices() const {
        return m_plainClient->framesOf(QStringLiteral("failedPrintingJobNotification")).size();
    }

    QTemporaryDir m_settingsDir;
    // Declared before m_services, so it is destroyed after the hub that was given it.
    SettingsPreferencesStore m_store;
    std::unique_ptr<TestHub> m_services;
    std::unique_ptr<Client> m_plainClient;
    std::unique_ptr<Client> m_socketIoClient;
    std::unique_ptr<FakePrinter> m_cocina;
    std::unique_ptr<FakePrinter> m_barra;
    std::unique_ptr<FakePrinter> m_caja;
    std::unique_ptr<StalledPrinter> m_atascada;
};

void TestPrintingE2E::initTestCase() {
    // Comes before everything else, because the steps below bind fixed ports and addresses.
    REQUIRE_NETWORK_ISOLATION();
    testClock();

    QVERIFY(m_settingsDir.isValid());
    // Has to be set before any QSettings object is created, or the entries would go to the user's
    // own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    {
        // Lives in a block of its own: its destructor writes the entries out before the hub is
        // built and reads them.
        QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        // Four order printers here and one invoice printer below make up the five the registry is
        // expected to hold once the print service has started.
        settings.setValue(QStringLiteral("orderPrinters"),
                          QStringList{printerJson("127.0.0.2", cocina, "Cocina"),
                                      printerJson("127.0.0.3", barra, "Barra"),
                                      printerJson("127.0.0.5", atascada, "Atascada"),
                                      printerJson("127.0.0.9", apagada, "Apagada")});
        settings.setValue(QStringLiteral("invoicePrinters"),
                          QStringList{printerJson("127.0.0.4", caja, "Caja")});
    }

    m_cocina = std::make_unique<FakePrinter>(QStringLiteral("127.0.0.2"));
    m_barra = std::make_unique<FakePrinter>(QStringLiteral("127.0.0.3"));
    m_caja = std::make_unique<FakePrinter>(QStringLiteral("127.0.0.4"));
    m_atascada = std::make_unique<StalledPrinter>("127.0.0.5");
    QVERIFY(m_cocina->listening && m_barra->listening && m_caja->listening && m_atascada->listening);

    // The registry in the hub's order.
    // Started as start-up does, without reclaiming the ports from other processes.
    m_services = std::make_unique<TestHub>(Hub::Options{.store = m_store});
    // The tests compare log lines with their English text, so the language must not depend on the
    // machine.
    m_services->translations().load(QLocale(QLocale::English));
    QVERIFY(!failureOf(m_services->clientLink().initService()));

    // A stalled printer gives way after one second here instead of ten; the executor's pauses and waits
    // pass on the tests' fake clock, which also stamps the log's events.
    m_services->connection().printerConnector().setSendTimeoutForTesting(1s);
    useFakeClock(executor());
    // Discovery finds none of the loopback printers, so each of its runs marks them all disconnected, and the
    // status check passes over disconnected printers: after the first run, none comes while the tests run.
    m_services->connection().setDiscoveryIntervalForTesting(1h);
    QVERIFY(!failureOf(m_services->printing().initService()));
    QCOMPARE(m_services->printing().printersController.printers().size(), 5);
    // The background check runs every 30 s from the start; here the tests run it themselves.
    PrinterStatusMonitor& status = m_services->printing().printerStatus;
    // Confirms that the hub's own schedule is in place before it is switched off. A check running
    // by itself would add links and status requests that the tests do not count on.
    QVERIFY(status.checkTimer().isActive());
    QCOMPARE(status.checkTimer().intervalAsDuration(), PrinterStatusMonitor::checkInterval);
    status.stopChecks();
    // The offset is read at each call, so a test that moves statusClockOffset changes the
    // monitor's time at once.
    status.setClockForTesting([] { return std::chrono::steady_clock::now() + statusClockOffset; });

    m_plainClient = std::make_unique<Client>(Client::plain);
    m_socketIoClient = std::make_unique<Client>(Client::socketIo);
    QVERIFY(m_plainClient->open());
    QVERIFY(m_socketIoClient->open());
}

void TestPrintingE2E::syncClients() {
    // Answers from earlier calls are still among the frames, so only a rising count shows that the
    // new answer has come.
    const qsizetype plainBefore = m_plainClient->framesOf(QStringLiteral("orderPrintersResponse")).size();
    const qsizetype socketIoBefore =
        m_socketIoClient->framesOf(QStringLiteral("orderPrintersResponse")).size();
    // One request through the plain server is enough, as the answer is expected at the clients of
    // both. Frames on a connection arrive in order, so once the answer is there, whatever the hub
    // sent before it on that connection is there as well.
    m_plainClient->send(QStringLiteral("orderPrintersRequest"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_plainClient->framesOf(QStringLiteral("orderPrintersResponse")).size() > plainBefore &&
            m_socketIoClient->framesOf(QStringLiteral("orderPrintersResponse")).size() > socketIoBefore,
        5000);
}

QString TestPrintingE2E::failureNotice(const QString& deviceID, const QString& bytes,
                                       const QString& clientData) const {
    const auto printer = m_services->printing().printersController.getPrinter(deviceID);
    // An array of the job's bytes as text, the printer's JSON, false, the order ID and the
    // client's data. As the three values are filled in by one arg() call, a placeholder-like
    // sequence in the printer's JSON is left alone.
    return QStringLiteral("[\"%1\",%2,false,\"order-17\",%3]")
        .arg(bytes, QString::fromUtf8(printer->toJson().toCompactJson()), clientData);
}

std::shared_ptr<LocalPrinter> TestPrintingE2E::addOrderPrinter(const QString& address, const QString& mac,
                                                               const QString& name) {
    auto printer = std::make_shared<NetworkPrinter>(address, std::nullopt, mac, name);
    // Without the orders role the executor would turn order jobs for this printer away, as it does
    // for the invoice printer.
    printer->setRole(PrinterRole::orders);
    PrintersController& controller = m_services->printing().printersController;
    controller.addPrinter(printer);
    // Returns the object the registry holds for this MAC, which is the one the hub works with. The
    // printer stays registered for the rest of the run, so each caller uses an address of its own.
    return controller.getPrinter(mac);
}

QStringList TestPrintingE2E::statusLines(const LogCapture& log, const QString& name) {
    QStringList lines;
    for (const QString& line : log.events()) {
        // A line such as "Printing failed on Patio" is not among those left out. Comparing the
        // result with the expected status lines therefore also shows that no attempt failed.
        if (line.contains(name) && !line.startsWith(QStringLiteral("Connected to ")) &&
            !line.startsWith(QStringLiteral("Printed to ")) &&
            !line.startsWith(QStringLiteral("Disconnected from ")))
            lines.append(line);
    }
    return lines;
}

void TestPrintingE2E::cleanupTestCase() {
    // The clients go first and the hub second. The fake printers are members that live until the
    // test object is destroyed, so the hub shuts down while they are still there.
    m_plainClient.reset();
    m_socketIoClient.reset();
    m_services.reset();
}

void TestPrintingE2E::configuredPrinterReceivesJobWithFeedAndCut() {
    QVERIFY(finish(
        executor().execute(PrintingJobType::order, payload(cocina, QStringLiteral("27,64,10,72,105")))));
    // Expects exactly one link in total, so this has to be the first test that prints to Cocina.
    // Being first also explains the status requests: Cocina never answers, and later jobs within
    // the back-off go without them.
    QTRY_COMPARE_WITH_TIMEOUT(m_cocina->closedCount(), 1, 5000);
    // The job's bytes come first and as they were; only status requests follow them.
    QCOMPARE(m_cocina->connections.last().bytes,
             QByteArray::fromHex("1B400A4869") + feedAndCut + statusRequests);
}

void TestPrintingE2E::repeatedPayloadPrintsOnceUnlessManual() {
    const qsizetype before = m_barra->connections.size();
    // Both arrive together, before the first has printed.
    QCoro::Task<void> first =
        executor().execute(PrintingJobType::order, payload(barra, QStringLiteral("1,2,3")));
    QCoro::Task<void> second =
        executor().execute(PrintingJobType::order, payload(barra, QStringLiteral("1,2,3")));
    QVERIFY(finish(std::move(first)));
    QVERIFY(finish(std::move(second)));
    // The same bytes once more after both have finished: a repeat is dropped even when the first
    // job is no longer pending.
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(barra, QStringLiteral("1,2,3")))));
    QTRY_COMPARE_WITH_TIMEOUT(m_barra->closedCount(), int(before) + 1, 5000);
    // The wait above would also pass while a surplus link was still open; the total number of
    // links rules that out.
    QCOMPARE(m_barra->connections.size(), before + 1);

    // With the manual flag set, identical payloads are both printed, which brings the count from
    // one to three above the starting value.
    for (int i = 0; i < 2; ++i)
        QVERIFY(
            finish(executor().execute(PrintingJobType::order, payload(barra, QStringLiteral("4,5"), true))));
    QTRY_COMPARE_WITH_TIMEOUT(m_barra->closedCount(), int(before) + 3, 5000);
    // Uses jobPart() because Barra never answers either, and whether a job carries requests
    // depends on the back-off.
    QCOMPARE(m_barra->connections.last().jobPart(), QByteArray::fromHex("0405") + feedAndCut);
}

void TestPrintingE2E::orderJobForAnInvoicePrinterPrintsNothing() {
    LogCapture log;
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(caja, QStringLiteral("9,9")))));
    QVERIFY(log.events().contains(
        QStringLiteral("Printer Caja has no longer the role to perform this printing task")));
    // The bytes differ from the rejected order's, so the outcome cannot hinge on the handling of
    // repeated payloads.
    QVERIFY(finish(executor().execute(PrintingJobType::invoice, payload(caja, QStringLiteral("9,8")))));
    QTRY_COMPARE_WITH_TIMEOUT(m_caja->closedCount(), 1, 5000);
    QCOMPARE(m_caja->connections.size(), 1); // only the invoice
}

void TestPrintingE2E::refusingPrinterIsTriedFourTimesThenTheClientIsTold() {
    const QString event = QStringLiteral("failedPrintingJobNotification");
    const qsizetype plainBefore = m_plainClient->framesOf(event).size();
    const qsizetype socketIoBefore = m_socketIoClient->framesOf(event).size();
    // Created before the job so that the first connection attempt is counted too.
    SynCounter knocks(QHostAddress(QStringLiteral("127.0.0.9")).toIPv4Address(), 9100);
    LogCapture log;
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(apagada, QStringLiteral("27,64,10")))));
    // One TCP connection attempt per print attempt, as the printer sees them.
    if (knocks.isValid())
        QCOMPARE(knocks.count(), 4);
    else
        qWarning("No packet socket (needs CAP_NET_RAW): connection attempts were not counted");

    QList<std::chrono::microseconds> attempts;
    // Taken from the log service because the time stamps are needed. No earlier test prints to
    // Apagada, which the total of four depends on; the next test adds more such lines and so has
    // to come later.
    for (const LogEvent& event : LogService::instance().events()) {
        if (event.text == QStringLiteral("Connection failed for printer Apagada"))
            attempts.append(std::chrono::microseconds(event.timestampUs));
    }
    QCOMPARE(attempts.size(), 4);
    for (int i = 1; i < attempts.size(); ++i) // one second apart, plus the pause before disconnecting
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i] - attempts[i - 1]),
                 PrintingExecutor::retryDelay + PrintingExecutor::disconnectPause);
    // The first try plus three retries, each failing once.
    QCOMPARE(log.events().count(QStringLiteral("Printing failed on Apagada")), 4);
    for (const char* line : {"Retry 1 of 3", "Retry 2 of 3", "Retry 3 of 3"})
        QCOMPARE(log.events().count(QString::fromLatin1(line)), 1);

    // Every client of both servers is told once, with the job's own bytes (no feed and cut).
    syncClients();
    // The notice writes the bytes with a space after each comma, although the payload had none.
    const QString notice =
        failureNotice(apagada, QStringLiteral("27, 64, 10"), QStringLiteral("{\"table\":4}"));
    // Comparing the list of new frames checks their number and their text together: a second
    // notice would fail as surely as a wrong one.
    QCOMPARE(m_plainClient->framesOf(event).mid(plainBefore),
             QStringList{m_plainClient->frame(event, notice)});
    QCOMPARE(m_socketIoClient->framesOf(event).mid(socketIoBefore),
             QStringList{m_socketIoClient->frame(event, notice)});
}

void TestPrintingE2E::jobWithoutMetadataFailsSilently() {
    const QString event = QStringLiteral("failedPrintingJobNotification");
    const qsizetype plainBefore = m_plainClient->framesOf(event).size();
    const qsizetype socketIoBefore = m_socketIoClient->framesOf(event).size();
    LogCapture log;
    QVERIFY(finish(executor().execute(
        PrintingJobType::order, payload(apagada, QStringLiteral("1,1"), false, /*withMetadata=*/false))));
    QCOMPARE(log.events().count(QStringLiteral("Printing failed on Apagada")), 4);
    // Makes the unchanged counts meaningful, as a notice sent by mistake would have arrived by
    // now.
    syncClients();
    QCOMPARE(m_plainClient->framesOf(event).size(), plainBefore);
    QCOMPARE(m_socketIoClient->framesOf(event).size(), socketIoBefore);
}

void TestPrintingE2E::jobsToTwoPrintersNeverOverlap() {
    const qsizetype cocinaBefore = m_cocina->connections.size();
    const qsizetype barraBefore = m_barra->connections.size();
    std::vector<QCoro::Task<void>> jobs;
    // The loop number is part of the bytes, so all six payloads differ and none is dropped as a
    // repeat. Jobs for the two printers are handed over in turn, before any of them is waited for.
    for (int i = 0; i < 3; ++i) {
        jobs.push_back(
            executor().execute(PrintingJobType::order, payload(cocina, QStringLiteral("%1,1").arg(i))));
        jobs.push_back(
            executor().execute(PrintingJobType::order, payload(barra, QStringLiteral("%1,2").arg(i))));
    }
    for (auto& job : jobs)
        QVERIFY(finish(std::move(job)));
    QTRY_COMPARE_WITH_TIMEOUT(m_cocina->closedCount(), int(cocinaBefore) + 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_barra->closedCount(), int(barraBefore) + 3, 5000);

    // Only this test's links, three from each printer. All of them are closed by now, so no
    // closedMs is still -1 and the comparison below cannot pass by accident.
    QList<FakePrinter::Connection> all =
        m_cocina->connections.mid(cocinaBefore) + m_barra->connections.mid(barraBefore);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.openedMs < b.openedMs; });
    // Checking neighbours is enough: if each link opens no earlier than the one before it closed,
    // no two of the six overlap. Equal times are accepted because the clock is read in whole
    // milliseconds.
    for (int i = 1; i < all.size(); ++i)
        QVERIFY2(all[i].openedMs >= all[i - 1].closedMs,
                 qPrintable(QStringLiteral("link %1 opened at %2 ms, before the previous closed at %3 ms")
                                .arg(i)
                                .arg(all[i].openedMs)
                                .arg(all[i - 1].closedMs)));
    // The first byte of each job is its loop number, so this also shows that each printer got its
    // jobs in the order they were handed over.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m_cocina->connections.at(cocinaBefore + i).jobPart(),
                 QByteArray(1, char(i)) + '\x01' + feedAndCut);
        QCOMPARE(m_barra->connections.at(barraBefore + i).jobPart(),
                 QByteArray(1, char(i)) + '\x02' + feedAndCut);
    }
}

void TestPrintingE2E::stalledPrinterGivesWayToTheNextJob() {
    const QString event = QStringLiteral("failedPrintingJobNotification");
    const qsizetype noticesBefore = m_plainClient->framesOf(event).size();
    // More than the kernel buffers between the hub and a printer that never reads can hold.
    QStringList values(4 * 1024 * 1024, QStringLiteral("65"));
    QCoro::Task<void> stalled =
        executor().execute(PrintingJobType::order, payload(atascada, values.join(',')));
    // The joined text has been handed over, so the list's several million strings are no longer
    // needed.
    values.clear();
    const qsizetype before = m_cocina->connections.size();
    QCoro::Task<void> next =
        executor().execute(PrintingJobType::order, payload(cocina, QStringLiteral("7,7,7")));

    // Waited for first and with a shorter limit than the stalled job. The send timeout of one
    // second set at start-up is what lets this job have its turn in time.
    QVERIFY(finish(std::move(next), 10s));
    QTRY_COMPARE_WITH_TIMEOUT(m_cocina->closedCount(), int(before) + 1, 5000);
    QCOMPARE(m_cocina->connections.last().jobPart(), QByteArray::fromHex("070707") + feedAndCut);

    // The stalled job goes through its retries and is given up like any failed job.
    QVERIFY(finish(std::move(stalled), 30s));
    syncClients();
    const QStringList notices = m_plainClient->framesOf(event).mid(noticesBefore);
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices.first().contains(QStringLiteral("\"name\":\"Atascada\"")));
}

void TestPrintingE2E::printerAnswersItsStatus_data() {
    QTest::addColumn<int>("host");
    QTest::addColumn<StatusState>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("requests");

    QTest::newRow("ok") << 20 << StatusState::ok << "ready" << QString() << statusRequests;
    QTest::newRow("near end") << 21 << StatusState::nearEnd << "paperLow"
                              << "Paper is running low on Terraza 21" << statusRequests;
    QTest::newRow("paper end") << 22 << StatusState::paperEnd << "paperOut"
                               << "Terraza 22 is out of paper" << statusRequests;
    QTest::newRow("cover open") << 23 << StatusState::coverOpen << "coverOpen"
                                << "The cover of Terraza 23 is open" << statusRequests;
    // The only row that expects the cause request as well: the hub sends it after an answer that
    // reports an error.
    QTest::newRow("error") << 24 << StatusState::error << "error"
                           << "Terraza 24 reports an error" << statusRequests + errorCauseRequest;
    // Silence and a reset lead to the same result: the printer is shown as not answering, nothing
    // is logged about its status and the job still counts as printed.
    QTest::newRow("never") << 25 << StatusState::never << "notAnswering" << QString() << statusRequests;
    QTest::newRow("reset while waiting")
        << 26 << StatusState::reset << "notAnswering" << QString() << statusRequests;
}

// Per state: the job's bytes first and unchanged on the connection, the printer's state as the screens see
// it, one log line for a problem, and no failure notice: the printer took the bytes.
void TestPrintingE2E::printerAnswersItsStatus() {
    QFETCH(int, host);
    QFETCH(StatusState, state);
    QFETCH(QString, status);
    QFETCH(QString, line);
    QFETCH(QByteArray, requests);
    const QString address = QStringLiteral("127.0.0.%1").arg(host);
    const QString mac = QStringLiteral("02:00:00:00:01:%1").arg(host);
    const QString name = QStringLiteral("Terraza %1").arg(host);
    FakePrinter printerEnd(address, state);
    QVERIFY(printerEnd.listening);
    const auto printer = addOrderPrinter(address, mac, name);
    const qsizetype noticesBefore = failureNotices();
    LogCapture log;
    // Set up before the job, because a signal sent earlier than that would not be recorded.
    QSignalSpy announced(&m_services->printing().printerStatus, &PrinterStatusMonitor::attentionNeeded);

    QVERIFY(
        finish(executor().execute(PrintingJobType::order, payload(mac, QStringLiteral("27,64,10"), true))));
    QTRY_COMPARE_WITH_TIMEOUT(printerEnd.closedCount(), 1, 5000);
    QCOMPARE(printerEnd.connections.size(), 1);
    QCOMPARE(printerEnd.connections.first().bytes, QByteArray::fromHex("1B400A") + feedAndCut + requests);
    QCOMPARE(statusShown(printer), status);
    QCOMPARE(statusLines(log, name), line.isEmpty() ? QStringList() : QStringList{line});
    // Paper out, cover open and errors go to the tray as well.
    const bool needsAttention =
        state == StatusState::paperEnd || state == StatusState::coverOpen || state == StatusState::error;
    // Low paper gets a log line but no announcement, so the near end row expects none here.
    QCOMPARE(announced.size(), needsAttention ? 1 : 0);
    if (needsAttention)
        QCOMPARE(announced.first().first().toString(), line);
    QVERIFY(log.events().contains(QStringLiteral("Printed to ") + name));
    syncClients();
    QCOMPARE(failureNotices(), noticesBefore);
}

// After a first job without an answer, the printer's jobs go without requests (and without the wait for
// their answers) until the back-off has passed.
void TestPrintingE2E::silentPrinterIsLeftAloneForAWhile() {
    FakePrinter printerEnd(QStringLiteral("127.0.0.30"), StatusState::never);
    QVERIFY(printerEnd.listening);
    const QString mac = QStringLiteral("02:00:00:00:01:30");
    addOrderPrinter(QStringLiteral("127.0.0.30"), mac, QStringLiteral("Patio"));
    const QByteArray job = QByteArray::fromHex("4142") + feedAndCut;

    // The bytes are the same each time, so the manual flag is needed for all of these jobs to be
    // printed.
    for (const char* bytes : {"65,66", "65,66", "65,66"})
        QVERIFY(finish(executor().execute(PrintingJobType::order, payload(mac, QLatin1String(bytes), true))));
    // Moves the monitor's clock on by exactly the back-off without waiting. The fourth job is
    // therefore asked about its status again, while the second and third were not.
    statusClockOffset += PrinterStatusMonitor::silenceBackOff;
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(mac, QStringLiteral("65,66"), true))));
    QTRY_COMPARE_WITH_TIMEOUT(printerEnd.closedCount(), 4, 5000);
    QCOMPARE(printerEnd.connections.at(0).bytes, job + statusRequests);
    QCOMPARE(printerEnd.connections.at(1).bytes, job);
    QCOMPARE(printerEnd.connections.at(2).bytes, job);
    QCOMPARE(printerEnd.connections.at(3).bytes, job + statusRequests);
}

void TestPrintingE2E::badAnswersAreLoggedOncePerPrinter() {
    FakePrinter printerEnd(QStringLiteral("127.0.0.31"), StatusState::garbage);
    QVERIFY(printerEnd.listening);
    const QString mac = QStringLiteral("02:00:00:00:01:31");
    const auto printer = addOrderPrinter(QStringLiteral("127.0.0.31"), mac, QStringLiteral("Sótano"));
    const qsizetype noticesBefore = failureNotices();
    LogCapture log;

    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(mac, QStringLiteral("1,2"), true))));
    // Takes the monitor past the back-off, so the second job is followed by requests even if the
    // first unusable answers started a period of silence.
    statusClockOffset += PrinterStatusMonitor::silenceBackOff;
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(mac, QStringLiteral("1,2"), true))));
    QTRY_COMPARE_WITH_TIMEOUT(printerEnd.closedCount(), 2, 5000);
    // Asked both times, logged once, the status left as it was and both jobs printed.
    QCOMPARE(printerEnd.connections.at(1).bytes, QByteArray::fromHex("0102") + feedAndCut + statusRequests);
    QCOMPARE(statusLines(log, QStringLiteral("Sótano")),
             QStringList{QStringLiteral("Ignored a status answer from Sótano: not a status byte")});
    // No usable answer has ever come from this printer, so its status is still the initial one.
    QCOMPARE(statusShown(printer), QStringLiteral("unknown"));
    QCOMPARE(log.events().count(QStringLiteral("Printed to Sótano")), 2);
    syncClients();
    QCOMPARE(failureNotices(), noticesBefore);
}

// Paper running low between jobs is seen by the next check; a check that arrives with a job waits its turn
// on the queue and opens its own link only after the job's has closed.
void TestPrintingE2E::backgroundCheckSeesPaperRunningLowBetweenJobs() {
    FakePrinter printerEnd(QStringLiteral("127.0.0.32"), StatusState::ok);
    QVERIFY(printerEnd.listening);
    const QString mac = QStringLiteral("02:00:00:00:01:32");
    const auto printer = addOrderPrinter(QStringLiteral("127.0.0.32"), mac, QStringLiteral("Salón"));
    PrinterStatusMonitor& monitor = m_services->printing().printerStatus;
    // Gives the printer a known status first, so that low paper shows up below as a change from
    // ready.
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(mac, QStringLiteral("3,3"), true))));
    QCOMPARE(statusShown(printer), QStringLiteral("ready"));

    printerEnd.state = StatusState::nearEnd;
    LogCapture log;
    QVERIFY(finish(monitor.checkAll()));
    QTRY_COMPARE_WITH_TIMEOUT(printerEnd.closedCount(), 2, 5000);
    // The check opens a link of its own that carries the requests and nothing else: no job bytes,
    // no feed and no cut.
    QCOMPARE(printerEnd.connections.at(1).bytes, statusRequests);
    QCOMPARE(statusShown(printer), QStringLiteral("paperLow"));
    QCOMPARE(statusLines(log, QStringLiteral("Salón")),
             QStringList{QStringLiteral("Paper is running low on Salón")});

    printerEnd.state = StatusState::ok;
    // The job is started before the check and neither is waited for yet, so the check finds the
    // job ahead of it in the queue.
    QCoro::Task<void> job =
        executor().execute(PrintingJobType::order, payload(mac, QStringLiteral("4,4"), true));
    QCoro::Task<void> check = monitor.checkAll();
    QVERIFY(finish(std::move(job)));
    QVERIFY(finish(std::move(check)));
    // Two links from the first half and two from this one, the job's third and the check's fourth.
    QTRY_COMPARE_WITH_TIMEOUT(printerEnd.closedCount(), 4, 5000);
    QCOMPARE(printerEnd.connections.size(), 4);
    QCOMPARE(printerEnd.connections.at(2).bytes, QByteArray::fromHex("0404") + feedAndCut + statusRequests);
    QCOMPARE(printerEnd.connections.at(3).bytes, statusRequests);
    for (int i = 1; i < printerEnd.connections.size(); ++i)
        QVERIFY(printerEnd.connections.at(i).openedMs >= printerEnd.connections.at(i - 1).closedMs);
    QCOMPARE(statusShown(printer), QStringLiteral("ready"));
    // The job and the check both get good answers, yet the recovery is logged once, because only
    // the first of them changes the status.
    QCOMPARE(statusLines(log, QStringLiteral("Salón")).count(QStringLiteral("Salón is ready again")), 1);
}

// Runs the tests with an event loop but without a display. The include below is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPrintingE2E)
#include "tst_printing_e2e.moc"
