/*
 * Drives JobJournal directly against an SQLite file in a temporary folder and checks it from two
 * sides: what its own methods answer, and what a second connection reads from the file. A job
 * enters through jobArrived, whose id is then handed to jobEnded; the row reaches the file at
 * flush(), on a later turn of the event loop or when the journal is destroyed. ManualClock
 * supplies the time where dates matter and LogCapture the log lines. A restart is played by
 * opening another journal on the same folder.
 */
#include <log_capture.h>
#include <services/job_journal/job_journal.h>

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Expected texts are worked out from this moment: received_at reads 2026-12-15T10:00:00.000, and a
// damaged file is set aside with the suffix 20261215-100000. Changing it means changing those
// literals too.
const QDateTime start(QDate(2026, 12, 15), QTime(10, 0));

// A clock the test moves by hand.
struct ManualClock {
    QDateTime now = start;
    // The returned function reads `now` through `this`, so a later change of `now` is seen by a
    // journal already open. The clock must therefore outlive the journal and stay where it is; the
    // tests declare it first.
    JobJournal::Clock function() {
        return [this] { return now; };
    }
};

// The default bytes are five: the escape character, @, h, i and a line feed, hence the byte_count
// of 5 checked below. The digest is a fixed pair of bytes, not computed from the content; its
// leading zero byte shows up as "00" in the stored hex text.
JobArrival order(const QString& ref = QStringLiteral("ref-1"), const QByteArray& bytes = "\x1b@hi\n") {
    return JobArrival{.type = QStringLiteral("order"),
                      .printerId = QStringLiteral("aa:07"),
                      .printerName = QStringLiteral("Cocina"),
                      .clientRef = ref,
                      .digest = QByteArray::fromHex("00ff"),
                      .bytes = bytes};
}

// Reads the file as support staff would, by the fixed column names.
QList<QVariantMap> rows(const QString& path) {
    QList<QVariantMap> result;
    {
        // The inner block destroys the query and the connection handle before removeDatabase runs;
        // Qt complains about a connection still in use otherwise, and the same name is registered
        // again at the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(path);
        if (!db.open())
            return result;
        QSqlQuery query(db);
        // If a column is renamed or missing the statement fails and the list comes back empty, so
        // the size checks of the callers catch it.
        query.exec(
            QStringLiteral("SELECT id, received_at, type, printer_id, printer_name, client_ref, digest, "
                           "byte_count, bytes, bytes_truncated, attempts, outcome, finished_at, detail "
                           "FROM jobs ORDER BY id"));
        while (query.next()) {
            QVariantMap row;
            // 14 is the number of columns in the SELECT above; change both together. The keys are
            // the column names.
            for (int i = 0; i < 14; ++i)
                row.insert(query.record().fieldName(i), query.value(i));
            result.append(row);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return result;
}

int userVersion(const QString& path) {
    // Stays -1 when the version cannot be read, which differs from the 0 that SQLite reports for a
    // file whose version was never set.
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(QStringLiteral("PRAGMA user_version"), db);
        if (query.next())
            version = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("version"));
    return version;
}

} // namespace

class TestJobJournal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsArrivalThenEnd();
    void writesOnTheNextTurnInOneGo();
    void keepsTheFirstMegabyte();
    void pendingBecomesInterruptedAtOpen();
    void retention_data();
    void retention();
    void prunesOncePerInterval();
    void unwritableFolderIsReportedOnce();
    void corruptFileIsKeptAside();
    void newerSchemaIsLeftAlone();
    void filtersByOutcome();
};

void TestJobJournal::recordsArrivalThenEnd() {
    QTemporaryDir dir;
    ManualClock clock;
    JobJournal journal(dir.path(), clock.function());
    QVERIFY(journal.open());
    QCOMPARE(userVersion(journal.filePath()), JobJournal::schemaVersion);

    // The id is known before the row is written: the flush comes afterwards, and the file then
    // holds the row still pending and without an end time.
    const qint64 id = journal.jobArrived(order());
    QCOMPARE(id, 1);
    journal.flush();
    QList<QVariantMap> stored = rows(journal.filePath());
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].value("outcome").toString(), QStringLiteral("pending"));
    QCOMPARE(stored[0].value("received_at").toString(), QStringLiteral("2026-12-15T10:00:00.000"));
    QVERIFY(stored[0].value("finished_at").isNull());

    // 1500 ms after 10:00:00.000 gives the finished_at of 10:00:01.500 expected below, so a column
    // that dropped the milliseconds would fail.
    clock.now = start.addMSecs(1500);
    journal.jobEnded(id, JobOutcome::failed, 4, QStringLiteral("Connection failed"));
    journal.flush();
    stored = rows(journal.filePath());
    const QVariantMap& row = stored[0];
    QCOMPARE(row.value("type").toString(), QStringLiteral("order"));
    QCOMPARE(row.value("printer_id").toString(), QStringLiteral("aa:07"));
    QCOMPARE(row.value("printer_name").toString(), QStringLiteral("Cocina"));
    QCOMPARE(row.value("client_ref").toString(), QStringLiteral("ref-1"));
    QCOMPARE(row.value("digest").toString(), QStringLiteral("00ff"));
    QCOMPARE(row.value("byte_count").toInt(), 5);
    QCOMPARE(row.value("bytes").toByteArray(), QByteArray("\x1b@hi\n"));
    QCOMPARE(row.value("bytes_truncated").toInt(), 0);
    QCOMPARE(row.value("attempts").toInt(), 4);
    QCOMPARE(row.value("outcome").toString(), QStringLiteral("failed"));
    QCOMPARE(row.value("finished_at").toString(), QStringLiteral("2026-12-15T10:00:01.500"));
    QCOMPARE(row.value("detail").toString(), QStringLiteral("Connection failed"));

    // A job without a reference keeps a null, and ids go on after a reopen.
    journal.jobArrived(order(QString()));
    journal.flush();
    QVERIFY(rows(journal.filePath()).at(1).value("client_ref").toString().isEmpty());
    // Opened while the first journal still has the same file open. Ids 1 and 2 are stored by now,
    // so the next one has to be 3.
    JobJournal reopened(dir.path(), clock.function());
    QVERIFY(reopened.open());
    QCOMPARE(reopened.jobArrived(order()), 3);
}

void TestJobJournal::writesOnTheNextTurnInOneGo() {
    QTemporaryDir dir;
    JobJournal journal(dir.path());
    QVERIFY(journal.open());
    QSignalSpy changed(&journal, &JobJournal::changed);
    const qint64 id = journal.jobArrived(order());
    journal.jobEnded(id, JobOutcome::printed, 1);
    QCOMPARE(rows(journal.filePath()).size(), 0); // nothing written inside the caller's turn
    // Nothing above lets the event loop run, so the write can happen no earlier than this wait;
    // 5000 ms is just its upper limit. The arrival and the end of the job share one write, hence
    // one signal and a row that is already "printed".
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rows(journal.filePath()).value(0).value("outcome").toString(), QStringLiteral("printed"));
}

void TestJobJournal::keepsTheFirstMegabyte() {
    QTemporaryDir dir;
    JobJournal journal(dir.path());
    QVERIFY(journal.open());
    // Ten bytes over the limit: the record must report the full length while keeping the limit's
    // worth of bytes, with the truncated mark telling the two cases apart.
    const QByteArray big(JobJournal::maxStoredBytes + 10, 'x');
    const qint64 id = journal.jobArrived(order(QStringLiteral("big"), big));
    // Asked without a flush, so the journal has to answer for a job whose row may not be in the
    // file yet.
    const std::optional<JobRecord> record = journal.job(id);
    QVERIFY(record);
    QCOMPARE(record->byteCount, big.size());
    QCOMPARE(record->bytes.size(), JobJournal::maxStoredBytes);
    QVERIFY(record->bytesTruncated);
}

void TestJobJournal::pendingBecomesInterruptedAtOpen() {
    QTemporaryDir dir;
    {
        JobJournal journal(dir.path());
        QVERIFY(journal.open());
        // One finished job beside two pending ones, to show that opening the file leaves finished
        // rows as they are. No flush follows; the end of the block destroys the journal, which
        // must write what is waiting.
        journal.jobEnded(journal.jobArrived(order()), JobOutcome::printed, 1);
        journal.jobArrived(order());
        journal.jobArrived(order());
    }
    LogCapture log;
    JobJournal journal(dir.path());
    QVERIFY(journal.open());
    const QList<QVariantMap> stored = rows(journal.filePath());
    QStringList outcomes;
    for (const QVariantMap& row : stored)
        outcomes.append(row.value("outcome").toString());
    QCOMPARE(outcomes, (QStringList{"printed", "interrupted", "interrupted"}));
    QVERIFY(!stored[1].value("finished_at").isNull());
    QCOMPARE(log.events().filter(QStringLiteral("Job journal")),
             QStringList{QStringLiteral("Job journal: 2 job(s) had not finished when the hub stopped; marked "
                                        "interrupted, not printed again")});

    // Nothing left to mark: no line.
    LogCapture quiet;
    // The two rows were changed to "interrupted" by the previous open, so this one finds nothing
    // pending and must stay silent.
    JobJournal again(dir.path());
    QVERIFY(again.open());
    QVERIFY(quiet.events().filter(QStringLiteral("Job journal")).isEmpty());
}

// Jobs of given ages are written, the journal is opened at `start` and the survivors are counted.
void TestJobJournal::retention_data() {
    QTest::addColumn<QList<int>>("ageDays");
    QTest::addColumn<int>("extraNewJobs");
    QTest::addColumn<int>("kept");

    // 45 and 31 days are past the limit and go; 29, 1 and 0 stay, which makes 3.
    QTest::newRow("older than 30 days go") << QList<int>{45, 31, 29, 1, 0} << 0 << 3;
    // 5002 jobs, none too old: the count limit removes the two oldest and leaves 5000.
    QTest::newRow("more than 5000 jobs: the oldest go") << QList<int>{2, 1} << 5000 << 5000;
    // 5003 jobs: age removes the two of 40 days, leaving 5001, and the count limit then takes one
    // of the two that are a day old.
    QTest::newRow("both limits: whichever keeps fewer") << QList<int>{40, 40, 1, 1} << 4999 << 5000;
}

void TestJobJournal::retention() {
    QFETCH(QList<int>, ageDays);
    QFETCH(int, extraNewJobs);
    QFETCH(int, kept);

    QTemporaryDir dir;
    ManualClock clock;
    {
        JobJournal journal(dir.path(), clock.function());
        QVERIFY(journal.open());
        // The ages are listed from oldest to newest, so ids rise with the arrival time and the
        // oldest jobs also have the lowest ids.
        for (const int age : ageDays) {
            clock.now = start.addDays(-age);
            journal.jobArrived(order(QStringLiteral("age %1").arg(age)));
        }
        clock.now = start;
        for (int i = 0; i < extraNewJobs; ++i)
            journal.jobArrived(order(QStringLiteral("new")));
        journal.flush();
    }
    clock.now = start;
    JobJournal journal(dir.path(), clock.function());
    QVERIFY(journal.open());
    const QList<QVariantMap> stored = rows(journal.filePath());
    QCOMPARE(stored.size(), kept);
    // Comparing texts works because the ISO form has a fixed width, so alphabetical order is time
    // order. The cut-off here is 2026-11-15T10:00:00.000.
    for (const QVariantMap& row : stored)
        QVERIFY(row.value("received_at").toString() >= start.addDays(-30).toString(Qt::ISODateWithMs));
    // The newest job is always kept.
    QCOMPARE(stored.last().value("id").toLongLong(), qint64(ageDays.size() + extraNewJobs));
}

void TestJobJournal::prunesOncePerInterval() {
    QTemporaryDir dir;
    ManualClock clock;
    JobJournal journal(dir.path(), clock.function());
    journal.setPruneIntervalForTesting(20ms);
    QVERIFY(journal.open());
    journal.jobArrived(order());
    // Puts the row in the file first. Without this the count of 0 awaited below could be met
    // before anything had been written.
    journal.flush();
    clock.now = start.addDays(31); // a month later, without a restart
    // Runs the event loop while polling, which lets the 20 ms interval elapse. The job never
    // ended, so its age alone is enough to remove it, pending or not.
    QTRY_COMPARE(rows(journal.filePath()).size(), 0);
}

void TestJobJournal::unwritableFolderIsReportedOnce() {
    QTemporaryDir dir;
    // Also for root: a folder cannot be made under a plain file.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    LogCapture log;
    JobJournal journal(plain.fileName() + QStringLiteral("/Tesmor"));
    QVERIFY(!journal.open());
    QVERIFY(!journal.isAvailable());
    // 0 stands for "not recorded", as real ids start at 1. The calls that follow must also be
    // harmless without a file, since printing goes on regardless.
    QCOMPARE(journal.jobArrived(order()), 0);
    journal.jobEnded(1, JobOutcome::printed, 1);
    QVERIFY(journal.recentJobs(10).isEmpty());
    // A second attempt fails as well but adds no second report, which the count below confirms.
    QVERIFY(!journal.open());
    const QStringList reports = log.events().filter(QStringLiteral("Job journal unavailable"));
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(QStringLiteral("cannot create the folder")), qPrintable(reports[0]));
}

void TestJobJournal::corruptFileIsKeptAside() {
    QTemporaryDir dir;
    const QByteArray garbage = QByteArray("this is not a database, it is ") + QByteArray(5000, '\x5a');
    QFile file(dir.filePath(QStringLiteral("jobs.sqlite")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    ManualClock clock;
    LogCapture log;
    JobJournal journal(dir.path(), clock.function());
    // Opening succeeds although the existing file is no database: its content is kept under
    // another name, byte for byte, and a new file takes its place.
    QVERIFY(journal.open());
    const QString aside = dir.filePath(QStringLiteral("jobs.sqlite.corrupt-20261215-100000"));
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    QCOMPARE(log.events().filter(QStringLiteral("damaged")).size(), 1);
    // A new file that works.
    journal.jobArrived(order());
    QCOMPARE(journal.recentJobs(10).size(), 1);
}

void TestJobJournal::newerSchemaIsLeftAlone() {
    QTemporaryDir dir;
    {
        JobJournal journal(dir.path());
        QVERIFY(journal.open());
        journal.jobArrived(order());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bump"));
        db.setDatabaseName(dir.filePath(QStringLiteral("jobs.sqlite")));
        QVERIFY(db.open());
        // The temporary query runs the statement in its constructor and is gone at the end of the
        // line, so nothing holds the connection when it is removed. 99 has to stay above
        // JobJournal::schemaVersion for the test to mean anything.
        QSqlQuery(QStringLiteral("PRAGMA user_version = 99"), db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bump"));

    LogCapture log;
    JobJournal journal(dir.path());
    QVERIFY(!journal.open());
    QCOMPARE(log.events().filter(QStringLiteral("newer version")).size(), 1);
    // A refused open must change nothing: the row and the version 99 are still there. filePath()
    // has to answer even though open() failed.
    QCOMPARE(rows(journal.filePath()).size(), 1);
    QCOMPARE(userVersion(journal.filePath()), 99);
}

void TestJobJournal::filtersByOutcome() {
    QTemporaryDir dir;
    JobJournal journal(dir.path());
    QVERIFY(journal.open());
    journal.jobEnded(journal.jobArrived(order(QStringLiteral("a"))), JobOutcome::printed, 1);
    journal.jobEnded(journal.jobArrived(order(QStringLiteral("b"))), JobOutcome::failed, 4);
    journal.jobEnded(journal.jobArrived(order(QStringLiteral("c"))), JobOutcome::printed, 1);

    QList<JobRecord> all = journal.recentJobs(10);
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.first().clientRef, std::optional<QString>(QStringLiteral("c"))); // newest first
    // Lists leave the bytes out, although this job has five; job(id) is the call that returns
    // them.
    QVERIFY(all.first().bytes.isEmpty());
    const QList<JobRecord> printed = journal.recentJobs(10, QStringLiteral("printed"));
    QCOMPARE(printed.size(), 2);
    QCOMPARE(journal.recentJobs(1).size(), 1);
}

// Provides a QCoreApplication without a GUI; the event loop behind the waits and the timers needs
// one.
QTEST_GUILESS_MAIN(TestJobJournal)
#include "tst_job_journal.moc"
