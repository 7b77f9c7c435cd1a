#include <printing_test_environment.h>

#include <core/enum_names.h>
#include <core/translations.h>
#include <fake_clock.h>
#include <log_capture.h>
#include <models/usb_printer.h>
#include <pty_usb_printer.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/printer_connector.h>
#include <services/memory_preferences_store.h>
#include <services/print_service/job_recorder.h>
#include <services/print_service/print_service.h>
#include <services/print_service/printer_status_monitor.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

const QByteArray feedAndCut = QByteArray::fromHex("1B6402"
                                                  "0A0A0A0A0A"
                                                  "1D5630");
const QByteArray statusRequests = QByteArray::fromHex("100401100402100404");
const QByteArray errorCauseRequest = QByteArray::fromHex("100403");

// How long a write may go without progress here: long enough for a loaded machine to move a job along,
// short enough that a stalled printer keeps no test waiting.
constexpr std::chrono::milliseconds stallBound{300};

// What a printer in a given state answers to DLE EOT n.
enum class StatusState { never, ok, nearEnd, paperEnd, coverOpen, error };

PtyUsbPrinter::Answer answering(StatusState state) {
    if (state == StatusState::never)
        return {};
    return [state](char n) -> std::optional<char> {
        switch (state) {
        case StatusState::nearEnd:
            return n == 4 ? '\x1E' : '\x12';
        case StatusState::paperEnd:
            return n == 1 ? '\x1A' : n == 2 ? '\x32' : n == 4 ? '\x72' : '\x12';
        case StatusState::coverOpen:
            return n == 1 ? '\x1A' : n == 2 ? '\x16' : '\x12';
        case StatusState::error:
            return n == 1 ? '\x1A' : n == 2 ? '\x52' : n == 3 ? '\x1A' : '\x12';
        default:
            return '\x12';
        }
    };
}

QJsonArray payload(const QString& deviceID, const QString& bytes) {
    // Manual jobs, so that a test may print the same bytes twice; with metadata, so the client is told.
    return QJsonArray{
        bytes, deviceID, QJsonValue::Null, true, QStringLiteral("order-17"), QJsonObject{{"table", 4}}};
}

// The directory's word of a printer that addPrinter made, with its own product identifier, so that what
// the USB scanner logs of it names it.
UsbPrinterDevice deviceOf(const QString& name, const QString& productId, const QString& devicePath) {
    return UsbPrinterDevice{.deviceName = QStringLiteral("SN-") + name,
                            .devicePath = devicePath,
                            .vendorId = QStringLiteral("1208"),
                            .productId = productId,
                            .serial = QStringLiteral("SN-") + name,
                            .manufacturer = QString(),
                            .model = QString()};
}

// `count` bytes of 'A' in the payload's text form, and the same as bytes.
QString manyBytesText(qsizetype count) {
    return QStringList(count, QStringLiteral("65")).join(QLatin1Char(','));
}

// Keeps what the executor tells the job journal.
class RecordingJobRecorder : public JobRecorder {
public:
    struct Entry {
        JobArrival arrival;
        std::optional<JobOutcome> outcome;
        int attempts = 0;
        QString detail;
    };

    qint64 jobArrived(const JobArrival& job) override {
        entries.append(Entry{job, std::nullopt, 0, {}});
        return entries.size();
    }
    void jobEnded(qint64 id, JobOutcome outcome, int attempts, const QString& detail) override {
        Entry& entry = entries[id - 1];
        entry.outcome = outcome;
        entry.attempts = attempts;
        entry.detail = detail;
    }

    QList<Entry> entries;
};

QString outcomeOf(const RecordingJobRecorder::Entry& entry) {
    return entry.outcome ? enumName(*entry.outcome) : QStringLiteral("(not ended)");
}

QString statusOf(const std::shared_ptr<LocalPrinter>& printer) {
    return enumName(printer->status);
}

// The count of bytes a failure line says at most reached the printer; -1 when it does not say.
qint64 bytesReached(const QString& line) {
    static const QRegularExpression some(
        QStringLiteral(": at most (\\d+) bytes reached the printer \\(of \\d+\\)"));
    static const QRegularExpression none(QStringLiteral(": none of its \\d+ bytes reached the printer"));
    const QRegularExpressionMatch match = some.match(line);
    if (match.hasMatch())
        return match.captured(1).toLongLong();
    return none.match(line).hasMatch() ? 0 : -1;
}

// What the printer took, without the status requests (DLE EOT n) before and after each job.
QByteArray withoutStatusRequests(QByteArray bytes) {
    for (qsizetype at = bytes.indexOf("\x10\x04"); at >= 0 && at + 2 < bytes.size();
         at = bytes.indexOf("\x10\x04", at))
        bytes.remove(at, 3);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(StatusState)
Q_DECLARE_METATYPE(UsbPrinterPort::OpenFailure)

// The printing side wired as in the hub with the real connector, its USB printers pseudo-terminals found
// through a directory the tests fill. Waits between attempts pass on the tests' fake clock; writes, reads
// and the no-progress bound run on the real one.
class TestUsbPrinting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void jobReachesTheDeviceWithFeedAndCut();
    void repluggedPrinterPrintsAtItsNewNode();
    void stalledPrinterGivesWayAndIsNotSentAgain();
    void unpluggedDuringTheJob();
    void borrowedAsTheAttemptBeganWaitsWithoutARetry();
    void borrowedDuringTheWriteFailsWithItsByteCount();
    void openFailuresSayWhatToDo_data();
    void openFailuresSayWhatToDo();
    void statusAnswersThroughTheDevice_data();
    void statusAnswersThroughTheDevice();
    void staleBytesAreNoAnswer();
    void portStatusWhenAnswersDoNotCome();
    void silentPrinterCostsNoQueueTime();
    void backgroundCheckAsksThroughTheDevice();

private:
    // The hub wired with the real connector; with `hearPlugEvents` its USB scanner hears the directory's
    // plug events too (the registry then also holds what the directory tells of each printer).
    void build(bool hearPlugEvents);
    PrintingExecutor& executor() { return m_graph->printing().printingExecutor; }
    PrinterStatusMonitor& monitor() { return m_graph->printing().printerStatus; }
    // A configured order printer plugged in at the terminal's slave.
    std::shared_ptr<LocalPrinter> addPrinter(const QString& name, const QString& productId,
                                             const PtyUsbPrinter& device);
    void print(const std::shared_ptr<LocalPrinter>& printer, const QString& bytes);

    std::unique_ptr<FakeUsbPrinterDirectory> m_directory;
    std::unique_ptr<FailingUsbPrinterPort> m_port;
    MemoryPreferencesStore m_store;
    RecordingWebSocketService* m_webSocket = nullptr;
    RecordingJobRecorder m_journal;
    std::unique_ptr<TestHub> m_graph;
    std::chrono::minutes m_statusClockOffset{0};
};

void TestUsbPrinting::init() {
    m_journal.entries.clear();
    m_statusClockOffset = 0min;
    m_directory = std::make_unique<FakeUsbPrinterDirectory>();
    m_port = std::make_unique<FailingUsbPrinterPort>();
    build(false);
}

void TestUsbPrinting::build(bool hearPlugEvents) {
    m_graph.reset();
    auto connector = std::make_unique<PrinterConnector>(m_directory.get(), m_port.get());
    connector->setSendTimeoutForTesting(stallBound);
    m_graph = std::make_unique<TestHub>(Hub::Options{
        .store = m_store,
        .clientLink = clientLinkDouble(m_webSocket),
        .scanner = std::make_shared<IdleNetworkScanner>(),
        .connector = std::move(connector),
        .usbPrinters = hearPlugEvents ? m_directory.get() : nullptr,
        .recorder = &m_journal,
    });
    m_graph->translations().load(QLocale(QLocale::English));
    QVERIFY(finish(m_graph->printing().initService()));
    monitor().stopChecks();
    monitor().setClockForTesting([this] { return std::chrono::steady_clock::now() + m_statusClockOffset; });
    useFakeClock(executor());
    m_graph->connection().usbScanner().setSleepForTesting(
        [](std::chrono::milliseconds length) { return FakeClock::instance().sleep(length); });
}

void TestUsbPrinting::cleanup() {
    QVERIFY(QTest::qWaitFor([this] { return !executor().queue().isRunning(); }, 20'000));
    m_graph.reset();
    m_directory.reset();
    m_port.reset();
    FakeClock::instance().releaseAll();
}

std::shared_ptr<LocalPrinter> TestUsbPrinting::addPrinter(const QString& name, const QString& productId,
                                                          const PtyUsbPrinter& device) {
    const QString serial = QStringLiteral("SN-") + name;
    auto printer =
        std::make_shared<UsbPrinter>(serial, name, productId, PrinterRole::orders, QStringLiteral("1208"));
    PrintersController& controller = m_graph->printing().printersController;
    controller.addPrinter(printer);
    // Plugged in once it is known: a scanner that hears the plug finds it by its device name.
    m_directory->plug(deviceOf(name, productId, device.devicePath()));
    return controller.getPrinter(printer->deviceID());
}

void TestUsbPrinting::print(const std::shared_ptr<LocalPrinter>& printer, const QString& bytes) {
    QVERIFY(finish(executor().execute(PrintingJobType::order, payload(printer->deviceID(), bytes)), 30s));
}

void TestUsbPrinting::jobReachesTheDeviceWithFeedAndCut() {
    PtyUsbPrinter device(answering(StatusState::ok));
    QVERIFY(device.isValid());
    const auto printer = addPrinter(QStringLiteral("Caja"), QStringLiteral("514"), device);
    LogCapture log;

    print(printer, QStringLiteral("27,64,10,72,105,0,255"));
    // The printer is asked how it is, then the job's bytes follow as they were (a zero and 0xFF among
    // them), then the status requests again.
    QTRY_COMPARE_WITH_TIMEOUT(
        device.received, statusRequests + QByteArray::fromHex("1B400A486900FF") + feedAndCut + statusRequests,
        5000);
    QVERIFY(log.events().contains(QStringLiteral("Printed to Caja")));
    QCOMPARE(m_journal.entries.size(), 1);
    QCOMPARE(outcomeOf(m_journal.entries.first()), QStringLiteral("printed"));
    QCOMPARE(m_journal.entries.first().attempts, 1);
    QVERIFY(m_webSocket->notices.isEmpty());
    QCOMPARE(statusOf(printer), QStringLiteral("ready"));
}

// The node is looked up at every attempt: after a replug at another node, the next job goes there.
void TestUsbPrinting::repluggedPrinterPrintsAtItsNewNode() {
    PtyUsbPrinter first;
    PtyUsbPrinter second;
    QVERIFY(first.isValid() && second.isValid());
    const auto printer = addPrinter(QStringLiteral("Barra"), QStringLiteral("515"), first);
    print(printer, QStringLiteral("1,2,3"));
    QTRY_COMPARE_WITH_TIMEOUT(withoutStatusRequests(first.received),
                              QByteArray::fromHex("010203") + feedAndCut, 5000);

    first.unplug();
    m_directory->plug(QStringLiteral("SN-Barra"), second.devicePath());
    print(printer, QStringLiteral("4,5"));
    QTRY_COMPARE_WITH_TIMEOUT(withoutStatusRequests(second.received),
                              QByteArray::fromHex("0405") + feedAndCut, 5000);
    QCOMPARE(outcomeOf(m_journal.entries.last()), QStringLiteral("printed"));
    QCOMPARE(m_journal.entries.last().attempts, 1);
}

// A printer that stops taking bytes (out of paper) ends the attempt once the bound has passed without
// progress. Part of the job is on paper, so it is not sent again: the client is told, the journal keeps how
// many bytes the printer took, and the queue goes on. A job of which nothing was taken is retried as usual.
void TestUsbPrinting::stalledPrinterGivesWayAndIsNotSentAgain() {
    PtyUsbPrinter stalled;
    PtyUsbPrinter next;
    QVERIFY(stalled.isValid() && next.isValid());
    stalled.setReading(false);
    const auto stalledPrinter = addPrinter(QStringLiteral("Atascada"), QStringLiteral("516"), stalled);
    const auto nextPrinter = addPrinter(QStringLiteral("Terraza"), QStringLiteral("517"), next);
    LogCapture log;

    // More than a terminal's buffers hold.
    constexpr qsizetype jobSize = 512 * 1024;
    QCoro::Task<void> stalledJob = executor().execute(
        PrintingJobType::order, payload(stalledPrinter->deviceID(), manyBytesText(jobSize)));
    QCoro::Task<void> nextJob =
        executor().execute(PrintingJobType::order, payload(nextPrinter->deviceID(), QStringLiteral("7,7")));
    QVERIFY(finish(std::move(stalledJob), 30s));
    QVERIFY(finish(std::move(nextJob), 30s));
    QTRY_COMPARE_WITH_TIMEOUT(withoutStatusRequests(next.received), QByteArray::fromHex("0707") + feedAndCut,
                              5000);

    const RecordingJobRecorder::Entry& partial = m_journal.entries.at(0);
    QCOMPARE(outcomeOf(partial), QStringLiteral("failed"));
    QCOMPARE(partial.attempts, 1);
    const qint64 written = bytesReached(partial.detail);
    QVERIFY2(written > 0 && written < jobSize, qPrintable(partial.detail));
    const QString line =
        QStringLiteral("Atascada at %1 took no bytes for 0.3 s (out of paper or cover open?): "
                       "at most %2 bytes reached the printer (of %3), so the job is not sent again by "
                       "itself")
            .arg(stalled.devicePath())
            .arg(written)
            .arg(jobSize + feedAndCut.size());
    QCOMPARE(partial.detail, line);
    QCOMPARE(log.events().count(line), 1);
    QCOMPARE(log.events().count(QStringLiteral("Printing failed on Atascada")), 1);
    QCOMPARE(outcomeOf(m_journal.entries.at(1)), QStringLiteral("printed"));
    QCOMPARE(m_webSocket->notices.size(), 1);
    QCOMPARE(m_webSocket->notices.first().printer, QStringLiteral("Atascada"));

    // The terminal is still full (to its last byte, whatever the job before left): nothing of this job gets
    // through, so it is tried four times.
    const qsizetype filler = stalled.fill();
    print(stalledPrinter, QStringLiteral("9,9"));
    const RecordingJobRecorder::Entry& untouched = m_journal.entries.at(2);
    QCOMPARE(outcomeOf(untouched), QStringLiteral("failed"));
    QCOMPARE(untouched.attempts, PrintingExecutor::maxRetries + 1);
    QCOMPARE(bytesReached(untouched.detail), 0);
    QCOMPARE(m_webSocket->notices.size(), 2);

    // The printer took exactly the bytes the line counts, and they are the job's first, after the one
    // status request that it left unanswered before the job.
    stalled.setReading(true);
    const QByteArray unanswered = statusRequests.first(3);
    QTRY_COMPARE_WITH_TIMEOUT(stalled.received.size(), unanswered.size() + written + filler, 5000);
    QCOMPARE(stalled.received, unanswered + QByteArray(written, 'A') + QByteArray(filler, 'F'));
}

void TestUsbPrinting::unpluggedDuringTheJob() {
    PtyUsbPrinter device;
    QVERIFY(device.isValid());
    // Answers the requests before the job, then stops reading: the job's bytes fill the terminal and the
    // attempt waits for room.
    device.answer = [&device](char n) -> std::optional<char> {
        if (n == 4)
            device.setReading(false);
        return '\x12';
    };
    const auto printer = addPrinter(QStringLiteral("Patio"), QStringLiteral("518"), device);
    // Long enough that the bound cannot end the attempt before the cable is pulled.
    m_graph->connection().printerConnector().setSendTimeoutForTesting(60s);
    LogCapture log;

    constexpr qsizetype jobSize = 512 * 1024;
    QCoro::Task<void> job =
        executor().execute(PrintingJobType::order, payload(printer->deviceID(), manyBytesText(jobSize)));
    QTRY_VERIFY_WITH_TIMEOUT(device.waiting() >= 1024, 5000);
    device.unplug();
    QVERIFY(finish(std::move(job), 30s));

    const RecordingJobRecorder::Entry& entry = m_journal.entries.first();
    QCOMPARE(outcomeOf(entry), QStringLiteral("failed"));
    QCOMPARE(entry.attempts, 1);
    QVERIFY2(
        entry.detail.startsWith(QStringLiteral("Patio at ") + device.devicePath() +
                                QStringLiteral(" was gone during the job (unplugged or switched off): ")),
        qPrintable(entry.detail));
    QVERIFY(bytesReached(entry.detail) > 0);
    QCOMPARE(log.events().count(entry.detail), 1);
    QCOMPARE(m_webSocket->notices.size(), 1);
}

// The node went just as the attempt opened it, and word that another program has the printer came while
// the attempt ended: nothing reached the printer, so the job waits for the printer instead of spending its
// retries, and is printed once when it is given back.
void TestUsbPrinting::borrowedAsTheAttemptBeganWaitsWithoutARetry() {
    build(true);
    PtyUsbPrinter device;
    QVERIFY(device.isValid());
    const auto printer = addPrinter(QStringLiteral("Caja"), QStringLiteral("525"), device);
    const UsbPrinterDevice plugged =
        deviceOf(QStringLiteral("Caja"), QStringLiteral("525"), device.devicePath());
    m_directory->plug(plugged);
    FakeClock& clock = FakeClock::instance();
    clock.hold(UsbScanner::borrowBound);
    clock.hold(PrintingExecutor::disconnectPause);
    m_port->openError = UsbPrinterPort::OpenFailure::notPresent;
    LogCapture log;

    QCoro::Task<void> job =
        executor().execute(PrintingJobType::order, payload(printer->deviceID(), QStringLiteral("1,2")));
    QTRY_COMPARE_WITH_TIMEOUT(clock.heldWaits(), 1, 5000);
    m_directory->borrow(QStringLiteral("SN-Caja"));
    m_port->openError = UsbPrinterPort::OpenFailure::none;
    clock.release(PrintingExecutor::disconnectPause);
    QTRY_VERIFY_WITH_TIMEOUT(
        log.events().contains(
            QStringLiteral("USB printer Caja at %1 was taken by another program, most likely a print "
                           "spooler queue for the same printer: its jobs wait until it is given back, "
                           "at most 60 s")
                .arg(device.devicePath())),
        5000);
    // Held: no retry is counted down, and the queue is free meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!executor().queue().isRunning(), 5000);
    QCOMPARE(m_journal.entries.first().outcome, std::nullopt);

    m_directory->plug(plugged);
    QVERIFY(finish(std::move(job)));
    // The printer leaves the status request before the job and the first after it unanswered.
    const QByteArray unanswered = statusRequests.first(3);
    QTRY_COMPARE_WITH_TIMEOUT(device.received,
                              unanswered + QByteArray::fromHex("0102") + feedAndCut + unanswered, 5000);
    QCOMPARE(outcomeOf(m_journal.entries.first()), QStringLiteral("printed"));
    QCOMPARE(m_journal.entries.first().attempts, 2);
    QCOMPARE(log.events().filter(QStringLiteral("Retry")), QStringList());
    QVERIFY(log.events().contains(
        QStringLiteral("USB printer Caja was given back (%1)").arg(device.devicePath())));
    QVERIFY(m_webSocket->notices.isEmpty());
    QVERIFY(printer->isConnected);
}

// A spooler that detaches the driver while a job is being written cuts the job off: part of it is on
// paper, so it fails with its byte count, and it neither waits for the printer nor is sent again.
void TestUsbPrinting::borrowedDuringTheWriteFailsWithItsByteCount() {
    build(true);
    PtyUsbPrinter device;
    QVERIFY(device.isValid());
    // Answers the requests before the job, then stops reading: the job's bytes fill the terminal.
    device.answer = [&device](char n) -> std::optional<char> {
        if (n == 4)
            device.setReading(false);
        return '\x12';
    };
    const auto printer = addPrinter(QStringLiteral("Patio"), QStringLiteral("526"), device);
    m_directory->plug(deviceOf(QStringLiteral("Patio"), QStringLiteral("526"), device.devicePath()));
    m_graph->connection().printerConnector().setSendTimeoutForTesting(60s);
    FakeClock::instance().hold(UsbScanner::borrowBound);
    LogCapture log;

    constexpr qsizetype jobSize = 512 * 1024;
    QCoro::Task<void> job =
        executor().execute(PrintingJobType::order, payload(printer->deviceID(), manyBytesText(jobSize)));
    QTRY_VERIFY_WITH_TIMEOUT(device.waiting() >= 1024, 5000);
    device.unplug();
    m_directory->borrow(QStringLiteral("SN-Patio"));
    QVERIFY(finish(std::move(job), 30s));

    const RecordingJobRecorder::Entry& entry = m_journal.entries.first();
    QCOMPARE(outcomeOf(entry), QStringLiteral("failed"));
    QCOMPARE(entry.attempts, 1);
    const qint64 written = bytesReached(entry.detail);
    QVERIFY2(written > 0 && written < jobSize, qPrintable(entry.detail));
    QCOMPARE(m_webSocket->notices.size(), 1);
    QVERIFY(m_graph->connection().isBorrowed(*printer));
}

void TestUsbPrinting::openFailuresSayWhatToDo_data() {
    QTest::addColumn<UsbPrinterPort::OpenFailure>("openError");
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<bool>("nodeExists");
    QTest::addColumn<QString>("line");

    const QString permission = QStringLiteral(
        "No permission to print on Cocina at %1: install the package's udev rule (it gives the user at the "
        "seat "
        "access; plug the printer in again afterwards), or add the user to group lp and log in again");
    QTest::newRow("no permission") << UsbPrinterPort::OpenFailure::noPermission << true << true << permission;
    QTest::newRow("busy") << UsbPrinterPort::OpenFailure::busy << true << true
                          << QStringLiteral(
                                 "Cocina at %1 is busy: another program has it open, such as a print "
                                 "spooler queue that uses the same printer; remove that queue or stop "
                                 "the program");
    QTest::newRow("not plugged in") << UsbPrinterPort::OpenFailure::none << false << true
                                    << QStringLiteral(
                                           "Cocina is not plugged in (no device node for SN-Cocina)");
    QTest::newRow("node gone") << UsbPrinterPort::OpenFailure::none << true << false
                               << QStringLiteral("Cocina is not plugged in (%1 is gone)");
}

// One clear line naming the printer and its node, once for the job however often it is tried; nothing
// reached the printer, so the job is tried as often as any failed job, and the journal keeps the line.
void TestUsbPrinting::openFailuresSayWhatToDo() {
    QFETCH(UsbPrinterPort::OpenFailure, openError);
    QFETCH(bool, plugged);
    QFETCH(bool, nodeExists);
    QFETCH(QString, line);
    PtyUsbPrinter device;
    QVERIFY(device.isValid());
    QTemporaryDir folder;
    const QString path = nodeExists ? device.devicePath() : folder.filePath(QStringLiteral("lp7"));
    const auto printer = addPrinter(QStringLiteral("Cocina"), QStringLiteral("519"), device);
    m_directory->plug(QStringLiteral("SN-Cocina"), path);
    if (!plugged)
        m_directory->unplug(QStringLiteral("SN-Cocina"));
    m_port->openError = openError;
    if (line.contains(QLatin1String("%1")))
        line = line.arg(path);
    LogCapture log;

    print(printer, QStringLiteral("1,2"));
    QCOMPARE(log.events().count(line), 1);
    QCOMPARE(log.events().count(QStringLiteral("Printing failed on Cocina")),
             PrintingExecutor::maxRetries + 1);
    QCOMPARE(outcomeOf(m_journal.entries.first()), QStringLiteral("failed"));
    QCOMPARE(m_journal.entries.first().attempts, PrintingExecutor::maxRetries + 1);
    QCOMPARE(m_journal.entries.first().detail, line);
    QCOMPARE(m_webSocket->notices.size(), 1);
    QVERIFY(!printer->isConnected);
    QCoreApplication::processEvents();
    QVERIFY(device.received.isEmpty());
}

void TestUsbPrinting::statusAnswersThroughTheDevice_data() {
    QTest::addColumn<StatusState>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("requests");

    QTest::newRow("ok") << StatusState::ok << QStringLiteral("ready") << statusRequests;
    QTest::newRow("near end") << StatusState::nearEnd << QStringLiteral("paperLow") << statusRequests;
    QTest::newRow("paper end") << StatusState::paperEnd << QStringLiteral("paperOut") << statusRequests;
    QTest::newRow("cover open") << StatusState::coverOpen << QStringLiteral("coverOpen") << statusRequests;
    QTest::newRow("error") << StatusState::error << QStringLiteral("error")
                           << statusRequests + errorCauseRequest;
    // Left unanswered, the first request is the last; a terminal has no port status either.
    QTest::newRow("never") << StatusState::never << QStringLiteral("notAnswering") << statusRequests.first(3);
}

void TestUsbPrinting::statusAnswersThroughTheDevice() {
    QFETCH(StatusState, state);
    QFETCH(QString, status);
    QFETCH(QByteArray, requests);
    PtyUsbPrinter device(answering(state));
    QVERIFY(device.isValid());
    const auto printer = addPrinter(QStringLiteral("Salón"), QStringLiteral("520"), device);
    printer->isConnected = true;

    QVERIFY(finish(monitor().checkAll()));
    QTRY_COMPARE_WITH_TIMEOUT(device.received, requests, 5000);
    QCOMPARE(statusOf(printer), status);
}

// What the printer sent before the requests is read away first and taken for no answer.
void TestUsbPrinting::staleBytesAreNoAnswer() {
    PtyUsbPrinter device(answering(StatusState::nearEnd));
    QVERIFY(device.isValid());
    const auto printer = addPrinter(QStringLiteral("Sótano"), QStringLiteral("521"), device);
    device.say(QByteArray::fromHex("FF12"));

    print(printer, QStringLiteral("5"));
    QCOMPARE(statusOf(printer), QStringLiteral("paperLow"));
}

// A printer whose answers do not come is judged by its port; for a while its jobs go without requests.
void TestUsbPrinting::portStatusWhenAnswersDoNotCome() {
    PtyUsbPrinter device;
    QVERIFY(device.isValid());
    const auto printer = addPrinter(QStringLiteral("Jardín"), QStringLiteral("522"), device);
    m_port->port = UsbPortStatus{.paperOut = true, .selected = true, .error = false};
    LogCapture log;

    print(printer, QStringLiteral("6"));
    QCOMPARE(statusOf(printer), QStringLiteral("paperOut"));
    QVERIFY(log.events().contains(QStringLiteral("Jardín is out of paper")));

    // Paper out on a port that has never shown anything else stops no job: it may be fixed bits.
    QCOMPARE(outcomeOf(m_journal.entries.first()), QStringLiteral("printed"));

    m_port->port = UsbPortStatus{};
    print(printer, QStringLiteral("8"));
    QCOMPARE(statusOf(printer), QStringLiteral("ready"));
    // Unanswered before the first job, the requests are not asked again for a while.
    const QByteArray unanswered = statusRequests.first(3);
    QTRY_COMPARE_WITH_TIMEOUT(
        device.received,
        unanswered + QByteArray("\x06") + feedAndCut + unanswered + QByteArray("\x08") + feedAndCut, 5000);
}

// A printer that answers neither way is asked once, then left alone for the back-off by its jobs and by
// the checks: it costs the queue no wait.
void TestUsbPrinting::silentPrinterCostsNoQueueTime() {
    PtyUsbPrinter device;
    QVERIFY(device.isValid());
    const auto printer = addPrinter(QStringLiteral("Almacén"), QStringLiteral("523"), device);
    const QByteArray job = QByteArray::fromHex("4142") + feedAndCut;

    print(printer, QStringLiteral("65,66"));
    QCOMPARE(statusOf(printer), QStringLiteral("notAnswering"));
    print(printer, QStringLiteral("65,66"));
    const int lookups = m_directory->lookups;
    QVERIFY(printer->isConnected);
    QVERIFY(finish(monitor().checkAll()));
    QCOMPARE(m_directory->lookups, lookups); // the check did not even open the node
    m_statusClockOffset += PrinterStatusMonitor::silenceBackOff;
    print(printer, QStringLiteral("65,66"));
    // The first job asks before and after and finds the printer silent; the back-off of the requests before
    // a job runs on the real clock, so only the check after the third job asks again.
    const QByteArray unanswered = statusRequests.first(3);
    QTRY_COMPARE_WITH_TIMEOUT(device.received, unanswered + job + unanswered + job + job + unanswered, 5000);
}

// The check every 30 seconds opens the node in the printer's turn and asks on it.
void TestUsbPrinting::backgroundCheckAsksThroughTheDevice() {
    PtyUsbPrinter device(answering(StatusState::coverOpen));
    QVERIFY(device.isValid());
    const auto printer = addPrinter(QStringLiteral("Cocina"), QStringLiteral("524"), device);
    printer->isConnected = true;
    LogCapture log;

    QVERIFY(finish(monitor().checkAll()));
    QCOMPARE(device.received, statusRequests);
    QCOMPARE(statusOf(printer), QStringLiteral("coverOpen"));
    QVERIFY(log.events().contains(QStringLiteral("The cover of Cocina is open")));
}

QTEST_GUILESS_MAIN(TestUsbPrinting)
#include "tst_usb_printing.moc"
