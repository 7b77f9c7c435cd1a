/*
 * Tests how the executor turns client payloads into connector calls, and how the status monitor
 * shares that link. A typical test registers printers with roles, runs execute or test to its end,
 * then compares the fake connector's calls and bytes and the captured log with exact expectations.
 * The ordering tests go further: they hold the fake clock's waits, or slow down sending, so that
 * jobs overlap at a chosen point. The same text and device ID count as a repeat unless the job is
 * manual, so tests that need several prints vary the bytes or set that flag.
 */
#include "printing_test_environment.h"

#include <escpos_generator.h>
#include <fake_clock.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH carry values through QVariant, which needs these types declared as
// metatypes.
Q_DECLARE_METATYPE(PrintingJobType)
Q_DECLARE_METATYPE(PrinterRole)
Q_DECLARE_METATYPE(PrinterType)

namespace {

// The model has no Bluetooth kind of its own; the executor only looks at typePrinter.
class BluetoothPrinter : public LocalPrinter {
public:
    // The device name doubles as ID and display name. It is set here for every instance, which is
    // what makes dereferencing the optional in the two getters below valid.
    explicit BluetoothPrinter(const QString& deviceName)
        : LocalPrinter(PrinterType::bluetooth, deviceName, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, 2, PrinterRole::na, std::nullopt) {}
    QString deviceID() const override { return *deviceName; }
    QString displayName() const override { return *deviceName; }
    void updateDataFromLocalLink(const LocalPrinter&) override {}
};

// What the executor is expected to append to a job. QByteArray::fromHex skips the spaces, which
// only group the bytes; cutOnly is the same sequence without the first three bytes.
const QByteArray feedAndCut = QByteArray::fromHex("1B6402 0A0A0A0A0A 1D5630");
const QByteArray cutOnly = QByteArray::fromHex("0A0A0A0A0A 1D5630");

// Builds the positional array a client sends: bytes, device ID, null, manual flag, client
// reference, metadata. The bytes are decimal numbers in text, so the default "27,64,10" becomes 1B
// 40 0A. Calling it twice with the same arguments gives two payloads the executor treats as the
// same job.
QJsonArray payload(const QString& deviceID, const QString& bytes = QStringLiteral("27,64,10"),
                   bool manual = false, const QString& clientRef = QStringLiteral("ref-1")) {
    return QJsonArray{bytes, deviceID, QJsonValue::Null, manual, clientRef, QJsonObject{{"table", 4}}};
}

std::shared_ptr<NetworkPrinter> networkPrinter(const QString& address, const QString& mac,
                                               const QString& name) {
    return std::make_shared<NetworkPrinter>(address, std::nullopt, mac, name);
}

} // namespace

class TestPrintingExecutor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsJobWithFeedAndCut_data();
    void sendsJobWithFeedAndCut();
    void remembersBeforeTheFirstSuspension();
    void dropsRepeatedJobs_data();
    void dropsRepeatedJobs();
    void unreadablePayloadIsNotRemembered();
    void unknownPrinterIsLoggedAndRemembered();
    void checksTheRole_data();
    void checksTheRole();
    void mockPrinterNeverTouchesTheNetwork();
    void retriesThreeTimesThenTellsTheClient();
    void retryWaitsBehindNewerJobs();
    void oneAttemptAtATime();
    void testPage();
    void testPageThatCannotBeBuilt();
    void statusCheckAsksOnlyConfiguredOnlinePrinters();
    void silentPrinterIsCheckedAgainAfterTheBackOff();
};

void TestPrintingExecutor::sendsJobWithFeedAndCut_data() {
    QTest::addColumn<PrinterType>("kind");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("askedForStatus");

    // The target column must match the form targetOf gives for each kind, since it is compared
    // with the recorded connect text.
    QTest::newRow("network") << PrinterType::network << feedAndCut << "10.0.0.7" << true;
    QTest::newRow("usb") << PrinterType::usb << feedAndCut << "usb:POS-80" << true;
    QTest::newRow("bluetooth: no feed") << PrinterType::bluetooth << cutOnly << "bluetooth:BT-1" << false;
}

void TestPrintingExecutor::sendsJobWithFeedAndCut() {
    QFETCH(PrinterType, kind);
    QFETCH(QByteArray, appended);
    QFETCH(QString, target);
    QFETCH(bool, askedForStatus);

    PrintingTestEnvironment env;
    std::shared_ptr<LocalPrinter> printer;
    if (kind == PrinterType::network)
        printer = networkPrinter("10.0.0.7", "aa:00:00:00:00:07", "Cocina");
    else if (kind == PrinterType::usb)
        printer =
            std::make_shared<UsbPrinter>("POS-80", QStringLiteral("Cocina"), "514", PrinterRole::na, "1208");
    else
        printer = std::make_shared<BluetoothPrinter>(QStringLiteral("BT-1"));
    env.add(printer, PrinterRole::orders);
    const QString name = printer->displayName();

    LogCapture log;
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload(printer->deviceID()))));

    QCOMPARE(env.connector().callTexts(),
             QStringList({QStringLiteral("connect ") + target, QStringLiteral("send"),
                          QStringLiteral("disconnect")}));
    // The job's own three bytes and the appended ones have to arrive in a single send; the call
    // list above has already shown that there was just one.
    QCOMPARE(env.connector().sent.value(0), QByteArray::fromHex("1B400A") + appended);
    QCOMPARE(log.events(),
             QStringList({QStringLiteral("Connected to ") + name, QStringLiteral("Printed to ") + name,
                          QStringLiteral("Disconnected from ") + name}));
    QVERIFY(printer->isConnected);
    // Network and USB printers are asked for their status, after the job's bytes on the same link.
    QCOMPARE(env.connector().queries.size(), askedForStatus ? 1 : 0);
    // The pause before disconnecting.
    const auto& calls = env.connector().calls;
    // Indexes 1 and 2 are the send and the disconnect, as the call list checked above guarantees.
    // The status query between them does not shift them, because the fake keeps queries in a
    // separate list.
    QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(calls.at(2).at - calls.at(1).at),
             PrintingExecutor::disconnectPause);
}

void TestPrintingExecutor::remembersBeforeTheFirstSuspension() {
    PrintingTestEnvironment env;
    env.add(networkPrinter("10.0.0.7", "aa:07", "Cocina"), PrinterRole::orders);

    // Both arrive before the event loop runs again.
    QCoro::Task<void> first = env.executor().execute(PrintingJobType::order, payload("aa:07"));
    QCOMPARE(env.executor().rememberedJobs(), 1);
    QCoro::Task<void> second = env.executor().execute(PrintingJobType::order, payload("aa:07"));
    QVERIFY(finish(std::move(first)));
    QVERIFY(finish(std::move(second)));
    QCOMPARE(env.connector().sent.size(), 1);
}

void TestPrintingExecutor::dropsRepeatedJobs_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("secondConnects");

    // The last column counts the connects caused by the second submission alone. A dropped job
    // makes 0, a successful one 1, and a refused one 4: the first attempt plus three retries. The
    // third row shows that a job that finally failed stays remembered, so sending it again does
    // not restart the retries.
    QTest::newRow("same payload twice") << false << false << 0;
    QTest::newRow("manual payload twice") << true << false << 1;
    QTest::newRow("after the first finally failed") << false << true << 0;
    QTest::newRow("manual after the first finally failed") << true << true << 4;
}

void TestPrintingExecutor::dropsRepeatedJobs() {
    QFETCH(bool, manual);
    QFETCH(bool, refused);
    QFETCH(int, secondConnects);

    PrintingTestEnvironment env;
    env.add(networkPrinter("10.0.0.7", "aa:07", "Cocina"), PrinterRole::orders);
    if (refused)
        env.connector().refusing.insert(QStringLiteral("10.0.0.7"));

    const QJsonArray raw = payload("aa:07", QStringLiteral("1,2,3"), manual);
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, raw)));
    // Taken as a baseline, because calls keeps growing over both submissions and only the
    // difference belongs to the second.
    const qsizetype firstConnects = env.connector().count(QStringLiteral("connect 10.0.0.7"));
    QCOMPARE(firstConnects, refused ? 4 : 1);

    LogCapture log;
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, raw)));
    QCOMPARE(env.connector().count(QStringLiteral("connect 10.0.0.7")) - firstConnects, secondConnects);
    if (secondConnects == 0)
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n'))); // dropped without a word
}

void TestPrintingExecutor::unreadablePayloadIsNotRemembered() {
    PrintingTestEnvironment env;
    LogCapture log;
    // The empty entry between the two commas is not a number, so the payload cannot be read. The
    // error is logged inside execute, and nothing is remembered or sent.
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, QJsonArray{"27,,64", "aa:07", 0, false})));
    QVERIFY(log.lines().contains(QStringLiteral("Error at PrintingExecutor.execute")));
    QCOMPARE(env.executor().rememberedJobs(), 0);
    QVERIFY(env.connector().calls.isEmpty());
}

void TestPrintingExecutor::unknownPrinterIsLoggedAndRemembered() {
    PrintingTestEnvironment env;
    LogCapture log;
    // Before the printer is known, e.g. while the print service is still starting.
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("aa:07"))));
    QCOMPARE(log.events(), QStringList{QStringLiteral("No printer with deviceID: aa:07")});

    env.add(networkPrinter("10.0.0.7", "aa:07", "Cocina"), PrinterRole::orders);
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("aa:07"))));
    // Still no call although the printer is now registered: the first attempt was remembered even
    // though it found no printer, so the same payload is dropped as a repeat. Only the manual copy
    // below gets through.
    QVERIFY(env.connector().calls.isEmpty());
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("aa:07", "27,64,10", true))));
    QCOMPARE(env.connector().sent.size(), 1);
}

void TestPrintingExecutor::checksTheRole_data() {
    QTest::addColumn<PrintingJobType>("type");
    QTest::addColumn<PrinterRole>("role");
    QTest::addColumn<bool>("prints");

    // A job prints when the role matches its type or is both; a test job prints even without a
    // role.
    QTest::newRow("order on an invoice printer") << PrintingJobType::order << PrinterRole::invoices << false;
    QTest::newRow("invoice on an order printer") << PrintingJobType::invoice << PrinterRole::orders << false;
    QTest::newRow("invoice on a printer for both") << PrintingJobType::invoice << PrinterRole::both << true;
    QTest::newRow("test on a printer without role") << PrintingJobType::test << PrinterRole::na << true;
}

void TestPrintingExecutor::checksTheRole() {
    QFETCH(PrintingJobType, type);
    QFETCH(PrinterRole, role);
    QFETCH(bool, prints);

    PrintingTestEnvironment env;
    env.add(networkPrinter("10.0.0.7", "aa:07", "Cocina"), role);
    LogCapture log;
    QVERIFY(finish(env.executor().execute(type, payload("aa:07"))));

    QCOMPARE(env.connector().sent.size(), prints ? 1 : 0);
    const QString refusal =
        QStringLiteral("Printer Cocina has no longer the role to perform this printing task");
    // The refusal must be logged exactly when nothing was sent, so a job can neither vanish
    // silently nor print with a warning.
    QCOMPARE(log.events().contains(refusal), !prints);
}

void TestPrintingExecutor::mockPrinterNeverTouchesTheNetwork() {
    PrintingTestEnvironment env;
    // Dev mode supplies the mock printers, among them the one whose device ID is used below, so no
    // printer is added by hand.
    env.controller().enableDevMode();
    LogCapture log;
    QCoro::Task<void> job = env.executor().execute(PrintingJobType::order, payload("00:00:00:00:00:01"));
    QVERIFY(finish(std::move(job)));
    QCOMPARE(log.events(), QStringList{QStringLiteral("Mock print ok for Mock Network Order 1")});
    QVERIFY(env.connector().calls.isEmpty());
}

void TestPrintingExecutor::retriesThreeTimesThenTellsTheClient() {
    PrintingTestEnvironment env;
    env.add(networkPrinter("10.0.0.9", "aa:09", "Barra"), PrinterRole::orders);
    env.connector().refusing.insert(QStringLiteral("10.0.0.9"));

    LogCapture log;
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("aa:09"))));

    // One first attempt and three retries. Each refused connect is still followed by a disconnect,
    // so both counts are 4 while nothing is ever sent.
    QCOMPARE(env.connector().count(QStringLiteral("connect 10.0.0.9")), 4);
    QCOMPARE(env.connector().count(QStringLiteral("disconnect")), 4);
    QCOMPARE(env.connector().sent.size(), 0);

    QStringList retryLines;
    // Other events, such as those about the link, are filtered out, so that the comparison below
    // fixes only the sequence of failures and retries. It ends with a failure and no further
    // "Retrying" line, since the third retry is the last.
    for (const QString& event : log.events()) {
        if (event.startsWith(QStringLiteral("Printing failed")) || event.startsWith(QStringLiteral("Retry")))
            retryLines.append(event);
    }
    const QString failed = QStringLiteral("Printing failed on Barra");
    const QString retrying = QStringLiteral("Retrying in 1 s");
    QCOMPARE(retryLines, QStringList({failed, retrying, QStringLiteral("Retry 1 of 3"), failed, retrying,
                                      QStringLiteral("Retry 2 of 3"), failed, retrying,
                                      QStringLiteral("Retry 3 of 3"), failed}));
    QCOMPARE(log.lines().count(QStringLiteral("Error with Barra: Connection failed for printer Barra")), 4);

    // One notice for the whole job, not one per attempt: the client hears of the failure only once
    // the retries are used up.
    QCOMPARE(env.webSocket().notices.size(), 1);
    const auto& notice = env.webSocket().notices.first();
    QCOMPARE(notice.printer, QStringLiteral("Barra"));
    QCOMPARE(notice.bytes, QByteArray::fromHex("1B400A")); // the job's own bytes, without feed and cut
    QVERIFY(notice.metadata);
    QCOMPARE(notice.metadata->clientRef, QStringLiteral("ref-1"));
}

// Two holds on the fake clock freeze the jobs where they overlap. The failing job stops in its
// retry wait, then the newer one stops in its pause before disconnecting. Releasing only the retry
// wait makes the failed job queue up again while the newer one still occupies the executor.
void TestPrintingExecutor::retryWaitsBehindNewerJobs() {
    PrintingTestEnvironment env;
    env.add(networkPrinter("10.0.0.9", "aa:09", "Barra"), PrinterRole::orders);
    env.add(networkPrinter("10.0.0.7", "aa:07", "Cocina"), PrinterRole::orders);
    env.connector().refusing.insert(QStringLiteral("10.0.0.9"));
    FakeClock& clock = FakeClock::instance();
    clock.hold(PrintingExecutor::retryDelay);

    QCoro::Task<void> failing = env.executor().execute(PrintingJobType::order, payload("aa:09"));
    // Spins the event loop until the first attempt has failed and its retry wait is held.
    // Submitting the newer job earlier would not prove that it can overtake a waiting retry.
    QTRY_COMPARE(clock.heldWaits(), 1);
    // Arrives while the failed job waits for its retry, and is still printing when the wait ends.
    clock.hold(PrintingExecutor::disconnectPause);
    QCoro::Task<void> newer = env.executor().execute(PrintingJobType::order, payload("aa:07"));
    QTRY_COMPARE(clock.heldWaits(), 2);
    clock.release(PrintingExecutor::retryDelay);
    // The retry is now queued behind the running job. Without this check, releasing everything
    // could let the newer job end before the retry has even joined the queue.
    QTRY_COMPARE(env.executor().queue().waiting(), 1);
    clock.releaseAll();
    QVERIFY(finish(std::move(newer)));
    QVERIFY(finish(std::move(failing)));

    const QStringList calls = env.connector().callTexts();
    // Only the first six calls matter here. The host is still refused, so the failing job goes on
    // to further retries after them.
    QCOMPARE(calls.mid(0, 6), QStringList({"connect 10.0.0.9", "disconnect", "connect 10.0.0.7", "send",
                                           "disconnect", "connect 10.0.0.9"}));
}

void TestPrintingExecutor::oneAttemptAtATime() {
    PrintingTestEnvironment env;
    env.add(networkPrinter("10.0.0.7", "aa:07", "Cocina"), PrinterRole::orders);
    env.add(networkPrinter("10.0.0.8", "aa:08", "Barra"), PrinterRole::orders);
    // A real delay in each send gives the other jobs a chance to run in between, so attempts that
    // were not kept apart would show up as interleaved calls.
    env.connector().sendDelay = 30ms;

    std::vector<QCoro::Task<void>> jobs;
    for (int i = 0; i < 3; ++i) {
        // The loop index is the job's whole content, which keeps the three jobs for each printer
        // distinct; equal payloads would be dropped as repeats.
        jobs.push_back(env.executor().execute(PrintingJobType::order, payload("aa:07", QString::number(i))));
        jobs.push_back(env.executor().execute(PrintingJobType::order, payload("aa:08", QString::number(i))));
    }
    // All six jobs were started when they were submitted; this only waits for them, and the order
    // of waiting does not set the order of printing.
    for (auto& job : jobs)
        QVERIFY(finish(std::move(job)));

    // First in, first out, each attempt's disconnect before the next connect.
    QStringList expected;
    for (int i = 0; i < 3; ++i) {
        expected << "connect 10.0.0.7"
                 << "send"
                 << "disconnect";
        expected << "connect 10.0.0.8"
                 << "send"
                 << "disconnect";
    }
    QCOMPARE(env.connector().callTexts(), expected);
    // Jobs were submitted in pairs with the same content, one for each printer, so sends 0 and 1
    // begin with byte 0, sends 2 and 3 with 1, and sends 4 and 5 with 2.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(env.connector().sent.at(i).front(), char(i / 2));
}

void TestPrintingExecutor::testPage() {
    PrintingTestEnvironment env;
    auto printer = networkPrinter("10.0.0.7", "aa:07", "Cocina");
    env.add(printer, PrinterRole::na);

    QVERIFY(finish(env.executor().test(printer, QStringLiteral("12:00:00"))));
    QVERIFY(finish(env.executor().test(printer, QStringLiteral("12:00:00")))); // never de-duplicated
    QCOMPARE(env.connector().sent.size(), 2);

    EscPosGenerator generator = env.printService().createGenerator(*printer);
    // The expected page is built again from the same printer and the same fixed time text, so the
    // bytes can be compared exactly; a current time would make them differ.
    const QByteArray page = PrintingJob::createTest(generator, *printer, QStringLiteral("12:00:00")).bytes;
    QCOMPARE(env.connector().sent.at(0), page + feedAndCut);
    QCOMPARE(env.executor().rememberedJobs(), 0);
}

void TestPrintingExecutor::testPageThatCannotBeBuilt() {
    PrintingTestEnvironment env;
    // The check mark in the name does not exist in ISO 8859-15, the character set the text lines
    // use, so building the page fails. That happens before any connection is made, and the error
    // is logged instead of reaching the caller.
    auto printer = networkPrinter("10.0.0.7", "aa:07", QStringLiteral("Caja \u2713"));
    env.add(printer, PrinterRole::orders);
    LogCapture log;
    QVERIFY(finish(env.executor().test(printer, std::nullopt)));
    QVERIFY(log.lines().contains(QStringLiteral("Error at PrintingExecutor.test")));
    QVERIFY(env.connector().calls.isEmpty());
}

// Each printer left out fails a different condition: the mocks are not real devices, "Barra" has a
// role but is not marked connected, and "Almacén" is connected but has no role. The two that
// remain are asked one after the other, each on a link of its own.
void TestPrintingExecutor::statusCheckAsksOnlyConfiguredOnlinePrinters() {
    PrintingTestEnvironment env;
    env.controller().enableDevMode(); // mock printers, never asked
    auto configured = networkPrinter("10.0.0.7", "aa:00:00:00:00:07", "Cocina");
    auto offline = networkPrinter("10.0.0.8", "aa:00:00:00:00:08", "Barra");
    auto unassigned = networkPrinter("10.0.0.9", "aa:00:00:00:00:09", "Almacén");
    auto usb = std::make_shared<UsbPrinter>("POS-80", QStringLiteral("Caja"), "514", PrinterRole::na, "1208");
    env.add(configured, PrinterRole::orders);
    env.add(offline, PrinterRole::orders);
    env.add(usb, PrinterRole::invoices);
    env.controller().addPrinter(unassigned);
    for (const std::shared_ptr<LocalPrinter>& printer : LocalPrinterList{configured, unassigned, usb})
        printer->isConnected = true;
    // The fake looks up answers by the complete request, so the key must equal the bytes the
    // monitor sends. The answer holds one byte for each of the three 3-byte queries in it. Here
    // the third byte is 1E and the result is paperLow; with 12 in all three places, as in the
    // back-off test, the printer is ready.
    env.connector().answers.insert(QByteArray::fromHex("100401100402100404"), QByteArray::fromHex("12121E"));

    LogCapture log;
    QVERIFY(finish(env.printService().printerStatus.checkAll()));
    // No send appears between connect and disconnect, because the status request goes through
    // query, which is not part of calls.
    QCOMPARE(env.connector().callTexts(),
             QStringList({"connect 10.0.0.7", "disconnect", "connect usb:POS-80", "disconnect"}));
    QCOMPARE(env.connector().queries, QList<QByteArray>(2, QByteArray::fromHex("100401100402100404")));
    QCOMPARE(configured->status, PrinterStatus::paperLow);
    QCOMPARE(usb->status, PrinterStatus::paperLow);
    // The check's own link is quiet; only the change is told.
    QCOMPARE(log.events(), QStringList({QStringLiteral("Paper is running low on Cocina"),
                                        QStringLiteral("Paper is running low on Caja")}));
}

// Follows one printer through silence, the back-off and recovery on a clock the test moves by
// hand. The back-off has to hold for jobs as well as for checks: a job still prints during it, but
// skips its usual status question.
void TestPrintingExecutor::silentPrinterIsCheckedAgainAfterTheBackOff() {
    PrintingTestEnvironment env;
    auto printer = networkPrinter("10.0.0.7", "aa:00:00:00:00:07", "Cocina");
    env.add(printer, PrinterRole::orders);
    printer->isConnected = true;
    PrinterStatusMonitor& monitor = env.printService().printerStatus;
    auto now = std::chrono::steady_clock::time_point();
    // The monitor reads now through the reference, so changing the variable below moves its time
    // without any waiting.
    monitor.setClockForTesting([&now] { return now; });

    // No answer has been set for the request, so the fake returns an empty array, which the
    // monitor takes as silence.
    QVERIFY(finish(monitor.checkAll()));
    QCOMPARE(printer->status, PrinterStatus::notAnswering);
    // One second short of the back-off, the last moment at which the printer must still be left
    // alone.
    now += PrinterStatusMonitor::silenceBackOff - 1s;
    QVERIFY(finish(monitor.checkAll()));
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload(printer->deviceID()))));
    QCOMPARE(env.connector().queries.size(), 1); // neither the check nor the job asked
    QCOMPARE(env.connector().count(QStringLiteral("connect 10.0.0.7")), 2); // the first check and the job

    // Now exactly silenceBackOff has passed since the first check, and that is already enough: the
    // printer is asked again and, having answered, becomes ready.
    now += 1s;
    env.connector().answers.insert(QByteArray::fromHex("100401100402100404"), QByteArray::fromHex("121212"));
    QVERIFY(finish(monitor.checkAll()));
    QCOMPARE(env.connector().queries.size(), 2);
    QCOMPARE(printer->status, PrinterStatus::ready);
}

// Runs the tests under a QCoreApplication, which provides the event loop that finish and
// QTRY_COMPARE spin, without needing a display.
QTEST_GUILESS_MAIN(TestPrintingExecutor)
#include "tst_printing_executor.moc"
