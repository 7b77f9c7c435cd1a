// What the kernel's USB printer driver does when things go wrong, and what the hub makes of it: the
// printing side wired as in the hub with the real connector, its USB printers in a double of the driver
// (usblp_double.h) that behaves as usblp does where a pseudo-terminal cannot.
#include <printing_test_environment.h>

#include <core/enum_names.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/usb_printer.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/printer_connector.h>
#include <services/memory_preferences_store.h>
#include <services/print_service/job_recorder.h>
#include <services/print_service/print_service.h>
#include <services/print_service/printer_status_monitor.h>
#include <usblp_double.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray feedAndCut = QByteArray::fromHex("1B6402"
                                                  "0A0A0A0A0A"
                                                  "1D5630");
const QByteArray statusRequests = QByteArray::fromHex("100401100402100404");
const QString node = QStringLiteral("/dev/usb/lp0");

// A printer that answers every request as ready, or with its paper near its end, or out of paper.
enum class Answering { ready, nearEnd, paperEnd };

UsblpDouble::Printer::Answer answering(Answering state) {
    return [state](char n) -> std::optional<char> {
        switch (state) {
        case Answering::nearEnd:
            return n == 4 ? '\x1E' : '\x12';
        case Answering::paperEnd:
            return n == 1 ? '\x1A' : n == 2 ? '\x32' : n == 4 ? '\x72' : '\x12';
        case Answering::ready:
            break;
        }
        return '\x12';
    };
}

QJsonArray payload(const QString& deviceID, const QString& bytes) {
    // Manual jobs, so that a test may print the same bytes twice; with metadata, so the client is told.
    return QJsonArray{
        bytes, deviceID, QJsonValue::Null, true, QStringLiteral("order-32"), QJsonObject{{"table", 2}}};
}

// `count` bytes of 'A' in the payload's text form.
QString manyBytesText(qsizetype count) {
    return QStringList(count, QStringLiteral("65")).join(QLatin1Char(','));
}

// Keeps what the executor tells the job journal.
class RecordingJobRecorder : public JobRecorder {
public:
    struct Entry {
        std::optional<JobOutcome> outcome;
        int attempts = 0;
        QString detail;
    };

    qint64 jobArrived(const JobArrival&) override {
        entries.append(Entry{});
        return entries.size();
    }
    void jobEnded(qint64 id, JobOutcome outcome, int attempts, const QString& detail) override {
        entries[id - 1] = Entry{outcome, attempts, detail};
    }

    QList<Entry> entries;
};

QString outcomeOf(const RecordingJobRecorder::Entry& entry) {
    return entry.outcome ? enumName(*entry.outcome) : QStringLiteral("(not ended)");
}

} // namespace

Q_DECLARE_METATYPE(Answering)

class TestUsbLinkFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void printedOnlyOnceThePrinterTookTheJob();
    void unpluggedWhileBytesWait_data();
    void unpluggedWhileBytesWait();
    void failedTransferIsNeverSuccess_data();
    void failedTransferIsNeverSuccess();
    void paperOutAnsweredStopsTheJobBeforeItsFirstByte();
    void portStatusStopsJobsOnlyOnceItHasChanged();
    void statusRequestsOneAtATime_data();
    void statusRequestsOneAtATime();

private:
    PrintingExecutor& executor() { return m_graph->printing().printingExecutor; }
    PrinterStatusMonitor& monitor() { return m_graph->printing().printerStatus; }
    // The configured order printer "Patio" at /dev/usb/lp0.
    std::shared_ptr<LocalPrinter> addPrinter();
    void print(const std::shared_ptr<LocalPrinter>& printer, const QString& bytes);

    std::unique_ptr<FakeUsbPrinterDirectory> m_directory;
    std::unique_ptr<UsblpDouble> m_driver;
    UsblpDouble::Printer* m_printer = nullptr;
    MemoryPreferencesStore m_store;
    RecordingWebSocketService* m_webSocket = nullptr;
    RecordingJobRecorder m_journal;
    std::unique_ptr<TestHub> m_graph;
};

void TestUsbLinkFaults::init() {
    m_journal.entries.clear();
    m_directory = std::make_unique<FakeUsbPrinterDirectory>();
    m_driver = std::make_unique<UsblpDouble>();
    m_printer = &m_driver->add(node);
    auto connector = std::make_unique<PrinterConnector>(m_directory.get(), m_driver.get());
    // Long enough that no test ends by the no-progress bound.
    connector->setSendTimeoutForTesting(60s);
    m_graph = std::make_unique<TestHub>(Hub::Options{
        .store = m_store,
        .clientLink = clientLinkDouble(m_webSocket),
        .scanner = std::make_shared<IdleNetworkScanner>(),
        .connector = std::move(connector),
        .recorder = &m_journal,
    });
    m_graph->translations().load(QLocale(QLocale::English));
    QVERIFY(finish(m_graph->printing().initService()));
    monitor().stopChecks();
    useFakeClock(executor());
}

void TestUsbLinkFaults::cleanup() {
    QVERIFY(QTest::qWaitFor([this] { return !executor().queue().isRunning(); }, 20'000));
    m_graph.reset();
    m_directory.reset();
    m_driver.reset();
}

std::shared_ptr<LocalPrinter> TestUsbLinkFaults::addPrinter() {
    m_directory->plug(QStringLiteral("SN-Patio"), node);
    auto printer =
        std::make_shared<UsbPrinter>(QStringLiteral("SN-Patio"), QStringLiteral("Patio"),
                                     QStringLiteral("514"), PrinterRole::orders, QStringLiteral("1208"));
    PrintersController& controller = m_graph->printing().printersController;
    controller.addPrinter(printer);
    return controller.getPrinter(printer->deviceID());
}

void TestUsbLinkFaults::print(const std::shared_ptr<LocalPrinter>& printer, const QString& bytes) {
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(printer->deviceID(), bytes)), 30s));
}

// The driver takes the bytes at once; the job is printed only once the printer has taken the transfer.
void TestUsbLinkFaults::printedOnlyOnceThePrinterTookTheJob() {
    m_printer->answer = answering(Answering::ready);
    const auto printer = addPrinter();
    LogCapture log;

    print(printer, QStringLiteral("1,2,3"));
    QCOMPARE(m_printer->received,
             statusRequests + QByteArray::fromHex("010203") + feedAndCut + statusRequests);
    QCOMPARE(outcomeOf(m_journal.entries.first()), QStringLiteral("printed"));

    // Held by the printer, the job is not printed yet.
    m_printer->takesTransfers = false;
    QCoro::Task<void> held =
        executor().execute(PrintingJobType::order, payload(printer->deviceID(), QStringLiteral("4,5")));
    QTRY_VERIFY_WITH_TIMEOUT(m_printer->isTransferPending(), 5000);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(outcomeOf(m_journal.entries.at(1)), QStringLiteral("(not ended)"));
    QCOMPARE(log.events().count(QStringLiteral("Printed to Patio")), 1);
    m_printer->takesTransfers = true;
    m_printer->completeTransfer();
    QVERIFY(finish(std::move(held), 30s));
    QCOMPARE(outcomeOf(m_journal.entries.at(1)), QStringLiteral("printed"));
    QCOMPARE(log.events().count(QStringLiteral("Printed to Patio")), 2);
}

void TestUsbLinkFaults::unpluggedWhileBytesWait_data() {
    QTest::addColumn<qsizetype>("jobSize");
    QTest::addColumn<qsizetype>("atMost");
    // The driver answers a write once it has submitted the transfer: the whole of a small job is taken
    // and waits in the driver while the hub waits for the transfer to end.
    QTest::newRow("the last transfer on its way") << qsizetype(3) << qsizetype(3 + feedAndCut.size());
    // A larger job goes in transfers of 8 KiB: the second waits for the first.
    QTest::newRow("a transfer of many on its way") << qsizetype(20'000) << qsizetype(8192);
}

// Pulled out or switched off while its bytes wait in the driver: the driver calls the printer writable and
// hung up at once. The job failed, with the bytes that may have reached the printer; never "printed".
void TestUsbLinkFaults::unpluggedWhileBytesWait() {
    QFETCH(qsizetype, jobSize);
    QFETCH(qsizetype, atMost);
    m_printer->bidirectional = false;
    m_printer->takesTransfers = false;
    const auto printer = addPrinter();
    LogCapture log;

    QCoro::Task<void> job =
        executor().execute(PrintingJobType::order, payload(printer->deviceID(), manyBytesText(jobSize)));
    QTRY_VERIFY_WITH_TIMEOUT(m_printer->isTransferPending(), 5000);
    m_printer->unplug();
    QVERIFY(finish(std::move(job), 30s));

    const QString line =
        QStringLiteral(
            "Patio at /dev/usb/lp0 was gone during the job (unplugged or switched off): at most %1 "
            "bytes reached the printer (of %2), so the job is not sent again by itself")
            .arg(atMost)
            .arg(jobSize + feedAndCut.size());
    const RecordingJobRecorder::Entry& entry = m_journal.entries.first();
    QCOMPARE(outcomeOf(entry), QStringLiteral("failed"));
    QCOMPARE(entry.attempts, 1);
    QCOMPARE(entry.detail, line);
    QCOMPARE(log.events().count(line), 1);
    QVERIFY(!log.events().contains(QStringLiteral("Printed to Patio")));
    QCOMPARE(m_webSocket->notices.size(), 1);
    QCOMPARE(m_webSocket->notices.first().printer, QStringLiteral("Patio"));
    QVERIFY(m_printer->received.isEmpty());
}

void TestUsbLinkFaults::failedTransferIsNeverSuccess_data() {
    QTest::addColumn<bool>("failsBeforeTheJob");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("progress");
    // The second transfer of the job fails; the third write reports it. Two transfers were taken.
    QTest::newRow("mid-job") << false << 1
                             << QStringLiteral(
                                    "at most 16384 bytes reached the printer (of 20011), so the job "
                                    "is not sent again by itself");
    // The printer's endpoint failed earlier: the job's first write reports it and nothing was taken, so the
    // job is tried as often as any.
    QTest::newRow("before the job") << true << PrintingExecutor::maxRetries + 1
                                    << QStringLiteral("none of its 20011 bytes reached the printer");
}

void TestUsbLinkFaults::failedTransferIsNeverSuccess() {
    QFETCH(bool, failsBeforeTheJob);
    QFETCH(int, attempts);
    QFETCH(QString, progress);
    m_printer->bidirectional = false;
    m_printer->takesTransfers = false;
    const auto printer = addPrinter();
    LogCapture log;

    if (failsBeforeTheJob)
        m_printer->failTransfer();
    QCoro::Task<void> job =
        executor().execute(PrintingJobType::order, payload(printer->deviceID(), manyBytesText(20'000)));
    if (!failsBeforeTheJob) {
        QTRY_VERIFY_WITH_TIMEOUT(m_printer->isTransferPending(), 5000);
        m_printer->completeTransfer();
        QTRY_VERIFY_WITH_TIMEOUT(m_printer->isTransferPending(), 5000);
        m_printer->failTransfer();
    }
    QVERIFY(finish(std::move(job), 30s));

    const QString line =
        QStringLiteral("Patio at /dev/usb/lp0 reported a failed transfer (Input/output error): ") + progress;
    const RecordingJobRecorder::Entry& entry = m_journal.entries.first();
    QCOMPARE(outcomeOf(entry), QStringLiteral("failed"));
    QCOMPARE(entry.attempts, attempts);
    QCOMPARE(entry.detail, line);
    // One line for the job, however many attempts failed the same way.
    QCOMPARE(log.events().count(line), 1);
    QVERIFY(!log.events().contains(QStringLiteral("Printed to Patio")));
    QCOMPARE(m_webSocket->notices.size(), 1);
    QCOMPARE(m_printer->received.size(), failsBeforeTheJob ? 0 : 8192);
}

// A printer that answers that it is out of paper gets none of the job: each attempt asks and stops before
// the first byte, the job is retried as usual and the client hears of the failure.
void TestUsbLinkFaults::paperOutAnsweredStopsTheJobBeforeItsFirstByte() {
    m_printer->answer = answering(Answering::paperEnd);
    const auto printer = addPrinter();
    LogCapture log;

    print(printer, QStringLiteral("1,2"));
    const QString line =
        QStringLiteral("Patio at /dev/usb/lp0 reports paper out: none of its 13 bytes reached the printer");
    const RecordingJobRecorder::Entry& entry = m_journal.entries.first();
    QCOMPARE(outcomeOf(entry), QStringLiteral("failed"));
    QCOMPARE(entry.attempts, PrintingExecutor::maxRetries + 1);
    QCOMPARE(entry.detail, line);
    QCOMPARE(log.events().count(line), 1);
    QCOMPARE(m_webSocket->notices.size(), 1);
    QCOMPARE(m_printer->received, statusRequests.repeated(PrintingExecutor::maxRetries + 1));

    // Paper put in, the next job prints.
    m_printer->answer = answering(Answering::ready);
    m_printer->received.clear();
    print(printer, QStringLiteral("1,2"));
    QCOMPARE(outcomeOf(m_journal.entries.at(1)), QStringLiteral("printed"));
    QCOMPARE(m_printer->received, statusRequests + QByteArray::fromHex("0102") + feedAndCut + statusRequests);
}

// A printer that cannot answer is judged by its port status, but only once that status has been seen to
// change: fixed bits that say paper out stop no job.
void TestUsbLinkFaults::portStatusStopsJobsOnlyOnceItHasChanged() {
    m_printer->bidirectional = false;
    m_printer->portStatus = UsbPortStatus{.paperOut = true, .selected = true, .error = false};
    const auto printer = addPrinter();

    print(printer, QStringLiteral("1"));
    print(printer, QStringLiteral("2"));
    QCOMPARE(outcomeOf(m_journal.entries.at(0)), QStringLiteral("printed"));
    QCOMPARE(outcomeOf(m_journal.entries.at(1)), QStringLiteral("printed"));
    QCOMPARE(m_printer->received, QByteArray("\x01") + feedAndCut + QByteArray("\x02") + feedAndCut);

    // Once the port has said something else, paper out there means it.
    m_printer->portStatus = UsbPortStatus{};
    print(printer, QStringLiteral("3"));
    QCOMPARE(outcomeOf(m_journal.entries.at(2)), QStringLiteral("printed"));
    m_printer->portStatus = UsbPortStatus{.paperOut = true, .selected = true, .error = false};
    m_printer->received.clear();
    print(printer, QStringLiteral("4"));
    const RecordingJobRecorder::Entry& refused = m_journal.entries.at(3);
    QCOMPARE(outcomeOf(refused), QStringLiteral("failed"));
    QCOMPARE(refused.attempts, PrintingExecutor::maxRetries + 1);
    QCOMPARE(
        refused.detail,
        QStringLiteral("Patio at /dev/usb/lp0 reports paper out: none of its 12 bytes reached the printer"));
    QVERIFY(m_printer->received.isEmpty());
    QCOMPARE(m_webSocket->notices.size(), 1);
}

void TestUsbLinkFaults::statusRequestsOneAtATime_data() {
    QTest::addColumn<bool>("emptyPackets");
    QTest::addColumn<QByteArray>("stale");
    QTest::newRow("plain") << false << QByteArray();
    // An empty packet reads as 0 bytes: the answer still comes after it.
    QTest::newRow("empty packets before answers") << true << QByteArray();
    // Bytes the printer sent earlier, an empty packet among them, answer none of the requests.
    QTest::newRow("stale bytes") << true << QByteArray("\x1A\x72", 2);
}

// One request at a time, each answer read before the next: the printer never holds two unread answers.
void TestUsbLinkFaults::statusRequestsOneAtATime() {
    QFETCH(bool, emptyPackets);
    QFETCH(QByteArray, stale);
    m_printer->answer = answering(Answering::nearEnd);
    m_printer->emptyPacketBeforeAnswers = emptyPackets;
    const auto printer = addPrinter();
    printer->isConnected = true;
    if (!stale.isEmpty()) {
        m_printer->say(stale.first(1));
        m_printer->say(QByteArray());
        m_printer->say(stale.sliced(1));
    }

    QVERIFY(finish(monitor().checkAll()));
    QCOMPARE(enumName(printer->status), QStringLiteral("paperLow"));
    QCOMPARE(m_printer->received, statusRequests);
    QCOMPARE(m_printer->largestRequestBurst, 1);
    QCOMPARE(m_printer->requestsWhileAnswerUnread, 0);

    // And before and after a job.
    m_printer->received.clear();
    print(printer, QStringLiteral("7"));
    QCOMPARE(outcomeOf(m_journal.entries.first()), QStringLiteral("printed"));
    QCOMPARE(m_printer->received, statusRequests + QByteArray("\x07") + feedAndCut + statusRequests);
    QCOMPARE(m_printer->largestRequestBurst, 1);
    QCOMPARE(m_printer->requestsWhileAnswerUnread, 0);
}

QTEST_GUILESS_MAIN(TestUsbLinkFaults)
#include "tst_usb_link_faults.moc"
