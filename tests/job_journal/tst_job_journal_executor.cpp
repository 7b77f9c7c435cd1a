/*
 * Checks what the journal holds after jobs went through the executor, and after a process using it
 * was killed or terminated. The in-process tests hand the journal to PrintingTestEnvironment, run
 * jobs, and read the newest row back through recentJobs and job(id), comparing it with what the
 * connector double was sent. The others start the JOURNAL_HOST program with a folder and a mode,
 * follow its standard output until the jobs are queued, stop it, and then look at the file. The
 * journal is declared before the environment that keeps using it, so it is destroyed after it.
 */
#include <printing_test_environment.h>

#include <models/network_printer.h>
#include <services/job_journal/job_journal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

using Scenario = std::function<void(PrintingTestEnvironment&)>;

// The bytes travel as decimal numbers in a comma-separated text: "27,64,10" is three bytes, hence
// the byteCount of 3 in many rows below. The order of the elements matters, as the list has no
// keys.
QJsonArray payload(const QString& deviceID, const QString& bytes = QStringLiteral("27,64,10"),
                   const QString& clientRef = QStringLiteral("ref-1")) {
    return QJsonArray{bytes, deviceID, QJsonValue::Null, false, clientRef, QJsonValue::Null};
}

// A failing QVERIFY returns from this helper, not from the test that called it, so callers have to
// look at QTest::currentTestFailed() where going on would mislead.
void execute(PrintingTestEnvironment& env, PrintingJobType type, const QJsonValue& raw) {
    QVERIFY(finish(env.executor().execute(type, raw)));
}

// The eleven values that the executor adds after a job's own bytes. The journal stores a job
// without them; otherwise a reprint would carry them twice.
const QList<int> feedAndCut{0x1B, 0x64, 0x02, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x1D, 0x56, 0x30};

} // namespace

// Lets a scenario travel through a test data column and QFETCH, which store values in a QVariant.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Scenario)

// Every way a job can end, through the real executor with a connector double; the newest row of the
// journal is compared.
class TestJobJournalExecutor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsEveryOutcome_data();
    void recordsEveryOutcome();
    void reprintSendsTheStoredBytesAgain();
    void pendingJobsAreInterruptedAfterAKill();
    void waitingRowsAreTriedOnceMoreOnSigterm_data();
    void waitingRowsAreTriedOnceMoreOnSigterm();
};

// Two expected values are wildcards: a byteCount of -1 accepts any positive count, and a detail of
// "*" accepts any text that is not empty.
void TestJobJournalExecutor::recordsEveryOutcome_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("printerName");
    QTest::addColumn<QString>("clientRef");
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<QString>("detail");

    QTest::newRow("printed order") << Scenario([](PrintingTestEnvironment& env) {
        execute(env, PrintingJobType::order, payload("aa:07"));
    }) << "order"
                                   << "printed" << 1 << "Cocina"
                                   << "ref-1" << 3 << "";
    QTest::newRow("printed invoice") << Scenario([](PrintingTestEnvironment& env) {
        execute(env, PrintingJobType::invoice, payload("aa:08", "27,64,10,65", "inv-9"));
    }) << "invoice"
                                     << "printed" << 1 << "Caja"
                                     << "inv-9" << 4 << "";
    QTest::newRow("failed after the last retry") << Scenario([](PrintingTestEnvironment& env) {
        env.connector().refusing.insert(QStringLiteral("10.0.0.7"));
        execute(env, PrintingJobType::order, payload("aa:07"));
    }) << "order"
                                                 << "failed" << 4 << "Cocina"
                                                 << "ref-1" << 3 << "";
    // Both calls carry the same bytes, printer and reference. The newest row belongs to the
    // second, which never reached the printer and so has 0 attempts; the first keeps its own row.
    QTest::newRow("duplicate") << Scenario([](PrintingTestEnvironment& env) {
        execute(env, PrintingJobType::order, payload("aa:07"));
        execute(env, PrintingJobType::order, payload("aa:07"));
    }) << "order"
                               << "duplicate" << 0 << "Cocina"
                               << "ref-1" << 3 << "";
    // No printer was found, so its name is empty, yet the reference and the bytes of the payload
    // are still recorded.
    QTest::newRow("rejected: unknown printer") << Scenario([](PrintingTestEnvironment& env) {
        execute(env, PrintingJobType::order, payload("zz:99"));
    }) << "order"
                                               << "rejected" << 0 << ""
                                               << "ref-1" << 3 << "No printer with deviceID: zz:99";
    // aa:07 takes orders only. Unlike the case above the printer is known, so its name is stored
    // with the rejection.
    QTest::newRow("rejected: role not allowed")
        << Scenario(
               [](PrintingTestEnvironment& env) { execute(env, PrintingJobType::invoice, payload("aa:07")); })
        << "invoice"
        << "rejected" << 0 << "Cocina"
        << "ref-1" << 3 << "Printer Cocina has no longer the role to perform this printing task";
    // A text instead of a list: no printer, reference or bytes can be read from it, but the
    // attempt still leaves a row.
    QTest::newRow("rejected: bad payload") << Scenario([](PrintingTestEnvironment& env) {
        execute(env, PrintingJobType::order, QJsonValue(QStringLiteral("not a list")));
    }) << "order"
                                           << "rejected" << 0 << ""
                                           << "" << 0 << "*";
    // Started with the printer itself and no payload, so there is no client reference, and the
    // size of the page is left open with -1.
    QTest::newRow("test page") << Scenario([](PrintingTestEnvironment& env) {
        QVERIFY(finish(env.executor().test(env.controller().getPrinter("aa:07"), std::nullopt)));
    }) << "test"
                               << "printed" << 1 << "Cocina"
                               << "" << -1 << "";
    QTest::newRow("mock printer keeps its job") << Scenario([](PrintingTestEnvironment& env) {
        auto mock = std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.250"), std::nullopt,
                                                     QStringLiteral("mock:1"), QStringLiteral("Mock"));
        mock->isMock = true;
        env.add(mock, PrinterRole::orders);
        execute(env, PrintingJobType::order, payload("mock:1", "27,64,10,66,67"));
        // Nothing went through the connector, and still the job counts as printed with one
        // attempt. A failure here ends the lambda and is picked up by the caller.
        QCOMPARE(env.connector().sent.size(), 0);
    }) << "order"
                                                << "printed" << 1 << "Mock"
                                                << "ref-1" << 5 << "";
}

void TestJobJournalExecutor::recordsEveryOutcome() {
    QFETCH(Scenario, scenario);
    QFETCH(QString, type);
    QFETCH(QString, outcome);
    QFETCH(int, attempts);
    QFETCH(QString, printerName);
    QFETCH(QString, clientRef);
    QFETCH(int, byteCount);
    QFETCH(QString, detail);

    QTemporaryDir dir;
    JobJournal journal(dir.path());
    QVERIFY(journal.open());
    PrintingTestEnvironment env(true, nullptr, &journal);
    // Keeps the case with three retries short; it must be set before the scenario runs.
    env.executor().setRetryDelayForTesting(1ms);
    env.add(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.7"), std::nullopt,
                                             QStringLiteral("aa:07"), QStringLiteral("Cocina")),
            PrinterRole::orders);
    env.add(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.8"), std::nullopt,
                                             QStringLiteral("aa:08"), QStringLiteral("Caja")),
            PrinterRole::invoices);

    scenario(env);
    // Checks that fail inside a scenario leave just the lambda. Without this stop the comparisons
    // below would run on a half-finished scenario and bury the first error.
    if (QTest::currentTestFailed())
        return;

    const QList<JobRecord> records = journal.recentJobs(10);
    QVERIFY(!records.isEmpty());
    // The list gives the newest id, but its records come without the bytes, so the full record is
    // fetched by id.
    const std::optional<JobRecord> record = journal.job(records.first().id);
    QVERIFY(record);
    QCOMPARE(record->type, type);
    QCOMPARE(record->outcome, outcome);
    QCOMPARE(record->attempts, attempts);
    QCOMPARE(record->printerName, printerName);
    // A missing reference and an empty one count as equal here, which lets the data rows use ""
    // for both.
    QCOMPARE(record->clientRef.value_or(QString()), clientRef);
    if (byteCount >= 0) {
        QCOMPARE(record->byteCount, byteCount);
        QCOMPARE(record->bytes.size(), byteCount);
    } else {
        QVERIFY(record->byteCount > 0);
    }
    // 64 hexadecimal characters stand for 32 bytes. A job without bytes, such as the bad payload,
    // is exempt.
    if (byteCount > 0)
        QCOMPARE(record->digest.size(), 64);
    if (detail == QLatin1String("*"))
        QVERIFY(!record->detail.isEmpty());
    else
        QCOMPARE(record->detail, detail);
    QVERIFY(record->receivedAt <= record->finishedAt);
    // Nothing stays pending once the executor is done.
    QVERIFY(journal.recentJobs(10, QStringLiteral("pending")).isEmpty());
}

void TestJobJournalExecutor::reprintSendsTheStoredBytesAgain() {
    QTemporaryDir dir;
    JobJournal journal(dir.path());
    QVERIFY(journal.open());
    PrintingTestEnvironment env(true, nullptr, &journal);
    // An invoice printer: a reprint goes to the same printer whatever its role.
    env.add(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.8"), std::nullopt,
                                             QStringLiteral("aa:08"), QStringLiteral("Caja")),
            PrinterRole::invoices);

    QString bytes;
    // Builds "0,1,2,...,255", one of each byte value, so that zero bytes and those above 127 are
    // shown to survive the trip into the file and back. The last comma is cut off, as it would
    // begin an empty number.
    for (int value = 0; value < 256; ++value)
        bytes += QString::number(value) + QLatin1Char(',');
    bytes.chop(1);
    QVERIFY(finish(env.executor().execute(PrintingJobType::invoice, payload("aa:08", bytes, "inv-1"))));
    const JobRecord original = *journal.job(journal.recentJobs(1).first().id);

    // Twice: a reprint is never dropped as a repeat.
    for (int round = 0; round < 2; ++round) {
        QList<int> stored;
        for (const char byte : original.bytes)
            stored.append(uchar(byte));
        // The record holds the digest as hexadecimal text while reprint() takes raw bytes, hence
        // the conversion; the stored text must come out the same again, as checked below.
        QVERIFY(finish(env.executor().reprint(original.printerId, stored,
                                              QByteArray::fromHex(original.digest.toLatin1()))));
    }

    const QList<QList<int>>& sent = env.connector().sent;
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[1], sent[0]);
    QCOMPARE(sent[2], sent[0]);
    // 256 bytes of the job and the 11 added ones make 267. As both reprints equal this first
    // sending, the addition was made once per printout.
    QCOMPARE(sent[0].size(), 256 + feedAndCut.size());
    const QList<JobRecord> records = journal.recentJobs(10);
    QCOMPARE(records.size(), 3);
    // Newest first: 0 and 1 are the two reprints, 2 is the invoice they were made from.
    for (const int index : {0, 1}) {
        const JobRecord reprint = *journal.job(records[index].id);
        QCOMPARE(reprint.type, QStringLiteral("reprint"));
        QCOMPARE(reprint.outcome, QStringLiteral("printed"));
        QCOMPARE(reprint.printerId, QStringLiteral("aa:08"));
        QCOMPARE(reprint.bytes, original.bytes);
        QCOMPARE(reprint.digest, original.digest);
    }
}

void TestJobJournalExecutor::pendingJobsAreInterruptedAfterAKill() {
    QTemporaryDir dir;
    QProcess host;
    host.start(QStringLiteral(JOURNAL_HOST), {dir.path(), QStringLiteral("queue")});
    QVERIFY(host.waitForStarted());
    QByteArray output;
    // The output is collected over several reads, since the word may arrive in pieces. The second
    // condition ends the wait early if the host dies, and the check that follows then shows what
    // it had printed.
    QTRY_VERIFY_WITH_TIMEOUT((output += host.readAllStandardOutput()).contains("queued") ||
                                 host.state() == QProcess::NotRunning,
                             20000);
    QVERIFY2(host.state() == QProcess::Running, output.constData());
    host.kill(); // SIGKILL: nothing gets to run on the way out
    QVERIFY(host.waitForFinished(10000));
    // A process ended by a signal is reported as a crash; a normal exit would mean the host had
    // time to write or tidy up.
    QCOMPARE(host.exitStatus(), QProcess::CrashExit);

    QProcess restart;
    restart.start(QStringLiteral(JOURNAL_HOST), {dir.path(), QStringLiteral("start")});
    QVERIFY(restart.waitForFinished(20000));
    const QByteArray restartOutput = restart.readAllStandardOutput();
    // The restarted host must send nothing: whether a job came out before the kill is unknown, so
    // printing it again could produce it twice. The three jobs it reports can be counted because
    // their rows were in the file before the kill.
    QVERIFY2(restartOutput.contains("sent 0"), restartOutput.constData());
    QVERIFY2(restartOutput.contains("Job journal: 3 job(s) had not finished when the hub stopped"),
             restartOutput.constData());

    JobJournal journal(dir.path());
    QVERIFY(journal.open());
    const QList<JobRecord> records = journal.recentJobs(10);
    QCOMPARE(records.size(), 3);
    for (const JobRecord& record : records)
        QCOMPARE(record.outcome, QStringLiteral("interrupted"));
}

void TestJobJournalExecutor::waitingRowsAreTriedOnceMoreOnSigterm_data() {
    QTest::addColumn<bool>("lockGoesFirst");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("saved");

    QTest::newRow("lock let go before SIGTERM")
        << true << QByteArray("Job journal written again: 3 waiting rows saved") << 3;
    // Nothing is saved in this case, and the host has to say how many rows were lost.
    QTest::newRow("lock held through SIGTERM")
        << false << QByteArray("Job journal: 3 waiting rows could not be saved before the hub stopped") << 0;
}

// The host's jobs wait while another connection holds the file's lock, and it never tries again by itself:
// only the attempt on the way out can save them.
void TestJobJournalExecutor::waitingRowsAreTriedOnceMoreOnSigterm() {
    QFETCH(bool, lockGoesFirst);
    QFETCH(QByteArray, line);
    QFETCH(int, saved);

    QTemporaryDir dir;
    {
        // Creates the file with its table and closes it again, so that the lock below has
        // something to hold and the final count finds a table even when no row was saved.
        JobJournal journal(dir.path());
        QVERIFY(journal.open());
    }
    const QString holder = QStringLiteral("holder");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        db.setDatabaseName(QDir(dir.path()).filePath(QStringLiteral("jobs.sqlite")));
        QVERIFY(db.open());
        // The transaction stays open after this block: the handle goes away, but the connection
        // stays registered under its name and keeps the lock until letGo.
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }
    const auto letGo = [&holder] {
        {
            // `false` fetches the registered connection without trying to open it. The inner block
            // drops the handle before the connection is removed, and removal makes a second call
            // pointless: the two conditions below let just one happen.
            QSqlDatabase db = QSqlDatabase::database(holder, false);
            QSqlQuery(QStringLiteral("ROLLBACK"), db);
            db.close();
        }
        QSqlDatabase::removeDatabase(holder);
    };

    QProcess host;
    host.start(QStringLiteral(JOURNAL_HOST), {dir.path(), QStringLiteral("exit")});
    QVERIFY(host.waitForStarted());
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += host.readAllStandardOutput()).contains("queued") ||
                                 host.state() == QProcess::NotRunning,
                             20000);
    QVERIFY2(host.state() == QProcess::Running, output.constData());
    // Proves that the lock took effect and the rows are really waiting. Otherwise they might have
    // been saved already and the attempt on the way out would be tested by nothing.
    QVERIFY2(output.contains("Job journal unwritable"), output.constData());
    if (lockGoesFirst)
        letGo();
    host.terminate(); // SIGTERM
    QVERIFY(host.waitForFinished(10000));
    // Released after the host has gone, so its last attempt met the lock; it has to be released
    // before the count below, which could not read the file otherwise.
    if (!lockGoesFirst)
        letGo();
    output += host.readAllStandardOutput();
    // SIGTERM left unhandled would end the process by signal and show as CrashExit, so this
    // confirms that the host left in an orderly way.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(output.contains(line), output.constData());

    // -1 tells a count that could not be read from the 0 expected when the lock was held
    // throughout.
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(QDir(dir.path()).filePath(QStringLiteral("jobs.sqlite")));
        QVERIFY(db.open());
        // Read directly, without a JobJournal, whose open() may change rows. The host's jobs had
        // ended as printed, so saved rows carry their final outcome.
        QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM jobs WHERE outcome = 'printed'"), db);
        if (query.next())
            rows = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    QCOMPARE(rows, saved);
}

QTEST_GUILESS_MAIN(TestJobJournalExecutor)
#include "tst_job_journal_executor.moc"
