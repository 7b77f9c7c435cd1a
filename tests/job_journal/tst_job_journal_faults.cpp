// The journal against faults that pass: another connection holding the file's lock, a full disk. SQLite
// runs on a file layer of the test's own (FaultyVfs) that fills the disk on demand and adds up every wait
// for a lock, so that "never holds a turn of the event loop longer than the busy time-out" is checked by
// what SQLite did, not by a clock.
#include "faulty_vfs.h"

#include <log_capture.h>
#include <printing_test_environment.h>

#include <models/network_printer.h>
#include <services/job_journal/job_journal.h>

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

enum class Fault { lock, fullDisk };

// Turns a fault on and off: a second connection holding an exclusive lock, as a support session's
// careless query or a backup tool does, or a disk without room.
class FaultSwitch {
public:
    FaultSwitch(Fault fault, FaultyVfs& vfs, const QString& path)
        : m_fault(fault), m_vfs(vfs), m_path(path) {}
    ~FaultSwitch() { end(); }

    void begin() {
        if (m_fault == Fault::fullDisk) {
            m_vfs.setDiskFull(true);
            return;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(m_path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(query.lastError().text()));
        m_holding = true;
    }

    void end() {
        m_vfs.setDiskFull(false);
        if (!m_holding)
            return;
        m_holding = false;
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("holder"), false);
            QSqlQuery(QStringLiteral("ROLLBACK"), db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

private:
    Fault m_fault;
    FaultyVfs& m_vfs;
    QString m_path;
    bool m_holding = false;
};

// Counts the turns of the event loop and keeps the longest time SQLite waited for a lock within one turn.
class TurnProbe {
public:
    explicit TurnProbe(FaultyVfs& vfs) : m_vfs(vfs) {
        m_vfs.takeSleptMicroseconds();
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { endTurn(); });
        m_timer.start();
    }
    void endTurn() {
        const long long slept = m_vfs.takeSleptMicroseconds();
        ++turns;
        totalWait += std::chrono::microseconds(slept);
        longestWait = std::max(longestWait, std::chrono::microseconds(slept));
    }

    int turns = 0;
    std::chrono::microseconds longestWait{0};
    std::chrono::microseconds totalWait{0};

private:
    FaultyVfs& m_vfs;
    QTimer m_timer;
};

struct StoredRow {
    qint64 id = 0;
    QString clientRef;
    QString outcome;
    int attempts = 0;
};

// The rows as another reader of the file sees them, oldest first.
QList<StoredRow> storedRows(const QString& path) {
    QList<StoredRow> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT id, client_ref, outcome, attempts FROM jobs ORDER BY id"),
                            db);
            while (query.next())
                result.append({query.value(0).toLongLong(), query.value(1).toString(),
                               query.value(2).toString(), query.value(3).toInt()});
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return result;
}

QStringList outcomesOf(const QList<StoredRow>& rows) {
    QStringList outcomes;
    for (const StoredRow& row : rows)
        outcomes.append(row.outcome);
    return outcomes;
}

JobArrival order(const QString& ref, qsizetype size = 5) {
    return JobArrival{.type = QStringLiteral("order"),
                      .printerId = QStringLiteral("aa:07"),
                      .printerName = QStringLiteral("Cocina"),
                      .clientRef = ref,
                      .digest = QByteArray::fromHex("00ff"),
                      .bytes = QByteArray(size, 'x')};
}

QJsonArray payload(const QString& bytes, const QString& clientRef) {
    return QJsonArray{bytes, QStringLiteral("aa:07"), QJsonValue::Null, false, clientRef, QJsonValue::Null};
}

// The pauses the journal asked for, kept instead of waited for: the test runs the next attempt itself.
struct RecordedPauses {
    QList<std::chrono::milliseconds> pauses;
    JobJournal::RetryScheduler scheduler() {
        return [this](std::chrono::milliseconds pause) { pauses.append(pause); };
    }
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestJobJournalFaults : public QObject {
    Q_OBJECT
    // Before any connection opens, after the last one closed.
    FaultyVfs m_vfs;

private Q_SLOTS:
    void faultThatPassesLosesNoJob_data();
    void faultThatPassesLosesNoJob();
    void outcomeOfASavedRowWaitsAsAnUpdate();
    void pausesGrowToAMinute();
    void boundedWhileUnwritable_data();
    void boundedWhileUnwritable();
    void lockHeldAtOpenDelaysTheInterruptedMarks();
    void exitTriesOnceMore_data();
    void exitTriesOnceMore();
};

void TestJobJournalFaults::faultThatPassesLosesNoJob_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("locked by another connection") << Fault::lock << "database is locked";
    QTest::newRow("full disk") << Fault::fullDisk << "database or disk is full";
}

// Jobs printed while the file cannot be written reach it once it can, with their final outcomes; the
// printing side and the client were served throughout and no turn waited longer than the busy time-out.
void TestJobJournalFaults::faultThatPassesLosesNoJob() {
    QFETCH(Fault, fault);
    QFETCH(QString, error);

    QTemporaryDir dir;
    RecordedPauses retries;
    JobJournal journal(dir.path());
    journal.setRetrySchedulerForTesting(retries.scheduler());
    QVERIFY(journal.open());
    PrintingTestEnvironment env(true, nullptr, &journal);
    env.executor().setRetryDelayForTesting(1ms);
    env.add(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.7"), std::nullopt,
                                             QStringLiteral("aa:07"), QStringLiteral("Cocina")),
            PrinterRole::orders);
    LogCapture log;
    TurnProbe probe(m_vfs);
    FaultSwitch faultSwitch(fault, m_vfs, journal.filePath());
    faultSwitch.begin();

    // Printed, failed after its retries, dropped as a repeat.
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("27,64,65", "mesa-1"))));
    env.connector().refusing.insert(QStringLiteral("10.0.0.7"));
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("27,64,66", "mesa-2"))));
    env.connector().refusing.clear();
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("27,64,65", "mesa-1"))));
    QTRY_VERIFY(journal.isUnwritable());
    QCOMPARE(env.connector().sent.size(), 1);
    QCOMPARE(env.webSocket().notices.size(), 1); // the client heard of the failed job at once

    // Each job waits once, its outcome amending its row; the screens see them, not saved yet.
    QCOMPARE(journal.waitingRows(), 3);
    QVERIFY(storedRows(journal.filePath()).isEmpty());
    const QList<JobRecord> shown = journal.recentJobs(10);
    QCOMPARE(shown.size(), 3);
    QStringList shownOutcomes;
    for (const JobRecord& record : shown) {
        shownOutcomes.append(record.outcome);
        QVERIFY(!record.saved);
    }
    QCOMPARE(shownOutcomes, (QStringList{"duplicate", "failed", "printed"}));
    QCOMPARE(journal.job(shown.last().id)->bytes.size(), 3);

    journal.flush(); // the retry, while the fault lasts
    QVERIFY(journal.isUnwritable());
    faultSwitch.end();
    journal.flush(); // the next retry
    QVERIFY(!journal.isUnwritable());
    QCOMPARE(retries.pauses, (QList<std::chrono::milliseconds>{1s, 2s}));

    // Written on the next turn again, as before the fault.
    QVERIFY(finish(env.executor().execute(PrintingJobType::order, payload("27,64,67", "mesa-3"))));
    QTRY_COMPARE(outcomesOf(storedRows(journal.filePath())),
                 (QStringList{"printed", "failed", "duplicate", "printed"}));
    const QList<StoredRow> stored = storedRows(journal.filePath());
    QCOMPARE(stored[1].attempts, 4);
    QCOMPARE(stored[3].clientRef, QStringLiteral("mesa-3"));
    for (const JobRecord& record : journal.recentJobs(10))
        QVERIFY(record.saved);

    const QStringList unwritable = log.events().filter(QStringLiteral("Job journal unwritable"));
    QCOMPARE(unwritable.size(), 1);
    QVERIFY2(unwritable[0].contains(error) && unwritable[0].contains(QStringLiteral("rows waiting")),
             qPrintable(unwritable[0]));
    QCOMPARE(log.events().filter(QStringLiteral("Job journal written again")),
             QStringList{QStringLiteral("Job journal written again: 3 waiting rows saved")});
    QVERIFY(log.events().filter(QStringLiteral("unavailable")).isEmpty());

    probe.endTurn();
    QVERIFY(probe.turns > 0);
    QVERIFY2(probe.longestWait <= JobJournal::busyTimeout,
             qPrintable(QStringLiteral("one turn waited %1 µs for the lock").arg(probe.longestWait.count())));
    if (fault == Fault::lock)
        QVERIFY(probe.totalWait > 0us); // the probe saw the waits it bounds
}

void TestJobJournalFaults::outcomeOfASavedRowWaitsAsAnUpdate() {
    QTemporaryDir dir;
    RecordedPauses retries;
    JobJournal journal(dir.path());
    journal.setRetrySchedulerForTesting(retries.scheduler());
    QVERIFY(journal.open());
    const qint64 first = journal.jobArrived(order(QStringLiteral("a")));
    const qint64 second = journal.jobArrived(order(QStringLiteral("b")));
    journal.flush();
    QCOMPARE(outcomesOf(storedRows(journal.filePath())), (QStringList{"pending", "pending"}));

    FaultSwitch lock(Fault::lock, m_vfs, journal.filePath());
    lock.begin();
    journal.jobEnded(first, JobOutcome::printed, 1);
    journal.flush();
    QVERIFY(journal.isUnwritable());
    journal.jobEnded(first, JobOutcome::failed, 4, QStringLiteral("Connection failed")); // the latest counts
    QCOMPARE(journal.waitingRows(), 1);

    // The file's row with the waiting outcome, whichever way it is looked up.
    const std::optional<JobRecord> record = journal.job(first);
    QVERIFY(record);
    QCOMPARE(record->outcome, QStringLiteral("failed"));
    QCOMPARE(record->bytes.size(), 5);
    QVERIFY(!record->saved);
    QCOMPARE(journal.recentJobs(10, QStringLiteral("failed")).size(), 1);
    QCOMPARE(journal.recentJobs(10, QStringLiteral("pending")).size(), 1);
    QCOMPARE(journal.recentJobs(10, QStringLiteral("pending")).first().id, second);
    QVERIFY(journal.job(second)->saved);

    lock.end();
    journal.flush();
    const QList<StoredRow> stored = storedRows(journal.filePath());
    QCOMPARE(outcomesOf(stored), (QStringList{"failed", "pending"}));
    QCOMPARE(stored[0].attempts, 4);
}

void TestJobJournalFaults::pausesGrowToAMinute() {
    QTemporaryDir dir;
    RecordedPauses retries;
    JobJournal journal(dir.path());
    journal.setRetrySchedulerForTesting(retries.scheduler());
    QVERIFY(journal.open());
    LogCapture log;
    m_vfs.setDiskFull(true);
    journal.jobArrived(order(QStringLiteral("a")));
    for (int attempt = 0; attempt < 9; ++attempt)
        journal.flush();
    m_vfs.setDiskFull(false);
    QCOMPARE(retries.pauses, (QList<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
    QCOMPARE(log.events().filter(QStringLiteral("Job journal unwritable")).size(), 1);

    // Written again: the next fault starts from the shortest pause.
    journal.flush();
    m_vfs.setDiskFull(true);
    journal.jobArrived(order(QStringLiteral("b")));
    journal.flush();
    m_vfs.setDiskFull(false);
    QCOMPARE(retries.pauses.last(), 1s);
}

void TestJobJournalFaults::boundedWhileUnwritable_data() {
    QTest::addColumn<int>("rowLimit");
    QTest::addColumn<qsizetype>("byteLimit");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("jobBytes");
    QTest::addColumn<int>("kept");

    QTest::newRow("more rows than the bound")
        << JobJournal::maxWaitingRows << JobJournal::maxWaitingBytes << JobJournal::maxWaitingRows + 10 << 5
        << JobJournal::maxWaitingRows;
    QTest::newRow("more bytes than the bound") << 100 << qsizetype(10 * 1024) << 25 << 1024 << 10;
}

void TestJobJournalFaults::boundedWhileUnwritable() {
    QFETCH(int, rowLimit);
    QFETCH(qsizetype, byteLimit);
    QFETCH(int, jobs);
    QFETCH(int, jobBytes);
    QFETCH(int, kept);

    QTemporaryDir dir;
    RecordedPauses retries;
    JobJournal journal(dir.path());
    journal.setRetrySchedulerForTesting(retries.scheduler());
    journal.setWaitingLimitsForTesting(rowLimit, byteLimit);
    QVERIFY(journal.open());
    LogCapture log;
    FaultSwitch lock(Fault::lock, m_vfs, journal.filePath());
    lock.begin();
    journal.jobArrived(order(QStringLiteral("job 1"), jobBytes));
    journal.flush();
    QVERIFY(journal.isUnwritable());
    for (int job = 2; job <= jobs; ++job)
        journal.jobArrived(order(QStringLiteral("job %1").arg(job), jobBytes));
    QCOMPARE(journal.waitingRows(), kept);

    lock.end();
    journal.flush();
    const QList<StoredRow> stored = storedRows(journal.filePath());
    QCOMPARE(stored.size(), kept);
    QCOMPARE(stored.first().clientRef, QStringLiteral("job %1").arg(jobs - kept + 1)); // the oldest went
    QCOMPARE(stored.last().clientRef, QStringLiteral("job %1").arg(jobs));
    const QStringList dropped = log.events().filter(QStringLiteral("dropped"));
    QCOMPARE(dropped.size(), 1);
    QVERIFY2(dropped[0].startsWith(QStringLiteral("Job journal: %1 waiting rows dropped").arg(jobs - kept)),
             qPrintable(dropped[0]));
    QCOMPARE(log.events().filter(QStringLiteral("written again")),
             QStringList{QStringLiteral("Job journal written again: %1 waiting rows saved").arg(kept)});
}

// Jobs left pending by the previous run are still marked interrupted once the lock goes; this run's are not.
void TestJobJournalFaults::lockHeldAtOpenDelaysTheInterruptedMarks() {
    QTemporaryDir dir;
    {
        JobJournal previous(dir.path());
        QVERIFY(previous.open());
        previous.jobArrived(order(QStringLiteral("left 1")));
        previous.jobArrived(order(QStringLiteral("left 2")));
    }
    LogCapture log;
    RecordedPauses retries;
    JobJournal journal(dir.path());
    journal.setRetrySchedulerForTesting(retries.scheduler());
    FaultSwitch lock(Fault::lock, m_vfs, journal.filePath());
    lock.begin();
    QVERIFY(journal.open());
    QVERIFY(journal.isUnwritable());
    const qint64 id = journal.jobArrived(order(QStringLiteral("new")));
    QCOMPARE(id, 3);
    lock.end();
    journal.flush();

    QCOMPARE(outcomesOf(storedRows(journal.filePath())),
             (QStringList{"interrupted", "interrupted", "pending"}));
    QCOMPARE(log.events().filter(QStringLiteral("had not finished")).size(), 1);
    QCOMPARE(log.events().filter(QStringLiteral("written again")).size(), 1);
}

void TestJobJournalFaults::exitTriesOnceMore_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("endsBeforeExit");

    QTest::newRow("lock let go before the exit") << Fault::lock << true;
    QTest::newRow("lock held through the exit") << Fault::lock << false;
    QTest::newRow("disk still full at the exit") << Fault::fullDisk << false;
}

// Quit and SIGTERM both end in flushBeforeExit: one more attempt that waits for a lock at most
// exitBusyTimeout, whatever pause the retries had reached.
void TestJobJournalFaults::exitTriesOnceMore() {
    QFETCH(Fault, fault);
    QFETCH(bool, endsBeforeExit);

    QTemporaryDir dir;
    RecordedPauses retries;
    JobJournal journal(dir.path());
    journal.setRetrySchedulerForTesting(retries.scheduler());
    QVERIFY(journal.open());
    LogCapture log;
    FaultSwitch faultSwitch(fault, m_vfs, journal.filePath());
    faultSwitch.begin();
    journal.jobEnded(journal.jobArrived(order(QStringLiteral("a"))), JobOutcome::printed, 1);
    journal.jobArrived(order(QStringLiteral("b")));
    journal.flush();
    QVERIFY(journal.isUnwritable());
    if (endsBeforeExit)
        faultSwitch.end();

    m_vfs.takeSleptMicroseconds();
    journal.flushBeforeExit();
    const std::chrono::microseconds waited(m_vfs.takeSleptMicroseconds());
    QVERIFY2(waited <= JobJournal::exitBusyTimeout, qPrintable(QString::number(waited.count())));
    QCOMPARE(retries.pauses.size(), 1); // no retry after the last attempt
    const QStringList lost = log.events().filter(QStringLiteral("could not be saved"));
    if (endsBeforeExit) {
        QCOMPARE(outcomesOf(storedRows(journal.filePath())), (QStringList{"printed", "pending"}));
        QVERIFY(lost.isEmpty());
        return;
    }
    if (fault == Fault::lock)
        QVERIFY(waited > JobJournal::busyTimeout); // it waited longer than a turn may
    QCOMPARE(lost, QStringList{QStringLiteral(
                       "Job journal: 2 waiting rows could not be saved before the hub stopped")});
    faultSwitch.end();
    QVERIFY(storedRows(journal.filePath()).isEmpty());
}

QTEST_GUILESS_MAIN(TestJobJournalFaults)
#include "tst_job_journal_faults.moc"
