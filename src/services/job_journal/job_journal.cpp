/*
 * Records print jobs in SQLite through a queue in memory. jobArrived and jobEnded change m_waiting
 * and start a zero-length timer; _write moves the whole queue to the file in one transaction. Its
 * result decides the state: success empties the queue, a passing fault sets m_unwritable and
 * usually schedules another attempt, and a lasting one goes through _fail, which clears
 * m_available and discards the queue. Readers first write the queue or, while the file is
 * unwritable, lay the waiting rows over what it holds. open() must succeed before anything is
 * recorded.
 */
#include "job_journal.h"

#include <core/enum_names.h>
#include <services/log_service.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

namespace {

const QString fileName = QStringLiteral("jobs.sqlite");

// Each step brings the schema from version i to i + 1.
const QList<QStringList> migrations{
    {QStringLiteral("CREATE TABLE jobs ("
                    "id INTEGER PRIMARY KEY, "
                    "received_at TEXT NOT NULL, "
                    "type TEXT NOT NULL, "
                    "printer_id TEXT, "
                    "printer_name TEXT, "
                    "client_ref TEXT, "
                    "digest TEXT, "
                    "byte_count INTEGER NOT NULL DEFAULT 0, "
                    "bytes BLOB, "
                    "bytes_truncated INTEGER NOT NULL DEFAULT 0, "
                    "attempts INTEGER NOT NULL DEFAULT 0, "
                    "outcome TEXT NOT NULL, "
                    "finished_at TEXT, "
                    "detail TEXT)"),
     QStringLiteral("CREATE INDEX jobs_received_at ON jobs (received_at)"),
     QStringLiteral("CREATE INDEX jobs_outcome ON jobs (outcome)")},
};

// SQLite's result codes for a file that is not a database or is damaged.
bool isCorruption(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    // The code is compared as text. A check that ran and listed damage leaves no such error code
    // behind; _openFile recognises that case by its own flag.
    return code == QLatin1String("11") || code == QLatin1String("26");
}

// SQLite's result codes for a lock held by another connection, a full disk and I/O errors: they pass, and
// the rows wait for the next attempt.
bool isTransient(const QSqlError& error) {
    bool ok = false;
    // SQLite's extended codes carry the primary code in the low byte: 517 (a kind of busy) & 0xff
    // is 5, and 266 (a read error) gives 10. A code that is not a number leaves ok false, so the
    // fault counts as lasting.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int busy = 5, locked = 6, ioError = 10, full = 13, protocol = 15;
    return ok && (code == busy || code == locked || code == ioError || code == full || code == protocol);
}

QString nullable(const QString& text) {
    // Qt binds a null QString as SQL NULL but an empty one as an empty text. Turning both into
    // null gives a column without a value one form in the file, and readRecord gets an empty text
    // back from it.
    return text.isEmpty() ? QString() : text;
}

// The order is a contract with readRecord, which reads positions 0 to 12. The bytes are left out
// so that a list does not load up to 1 MiB per row; job() appends them as column 13.
const QString listColumns = QStringLiteral(
    "id, received_at, type, printer_id, printer_name, client_ref, digest, byte_count, bytes_truncated, "
    "attempts, outcome, finished_at, detail");

JobRecord readRecord(const QSqlQuery& query) {
    JobRecord record;
    record.id = query.value(0).toLongLong();
    record.receivedAt = query.value(1).toString();
    record.type = query.value(2).toString();
    record.printerId = query.value(3).toString();
    record.printerName = query.value(4).toString();
    // NULL leaves clientRef unset, while a stored empty text sets it: this column keeps the two
    // apart, where the other text columns read both as empty.
    if (!query.value(5).isNull())
        record.clientRef = query.value(5).toString();
    record.digest = query.value(6).toString();
    record.byteCount = query.value(7).toLongLong();
    record.bytesTruncated = query.value(8).toBool();
    record.attempts = query.value(9).toInt();
    record.outcome = query.value(10).toString();
    record.finishedAt = query.value(11).toString();
    record.detail = query.value(12).toString();
    return record;
}

} // namespace

// Qt registers database connections by name for the whole process, so the random part keeps two
// journals from sharing one. The default scheduler starts m_retryTimer.
JobJournal::JobJournal(QString folder, Clock clock, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)),
      m_connection(QStringLiteral("jobs-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_clock(std::move(clock)),
      m_scheduleRetry([this](std::chrono::milliseconds pause) { m_retryTimer.start(pause); }) {
    // A start() while the timer is running restarts it, so ten jobs arriving in one turn lead to
    // one write, not ten.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    // While unwritable, the next turn only tells the screens about the new waiting rows.
    connect(&m_flushTimer, &QTimer::timeout, this, [this] {
        // Writing here on each new job would bypass the growing pause and wait for the lock again
        // every time.
        if (m_unwritable)
            Q_EMIT changed();
        else
            _write(Attempt::now);
    });
    m_pruneTimer.setInterval(pruneInterval);
    connect(&m_pruneTimer, &QTimer::timeout, this, &JobJournal::prune);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { _write(Attempt::retry); });
}

JobJournal::~JobJournal() {
    // As the last attempt it schedules no retry, which would have no journal left to run on.
    _write(Attempt::last);
    if (QSqlDatabase::contains(m_connection)) {
        // The handle is a temporary that is gone at the end of this statement; removeDatabase
        // needs that, because a connection must not be removed while a handle to it is alive.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString JobJournal::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString JobJournal::filePath() const {
    return QDir(m_folder).filePath(fileName);
}

QString JobJournal::_now() const {
    // Starts with the year and has a fixed width, so text order follows date order; prune compares
    // received_at in this form.
    return m_clock().toString(Qt::ISODateWithMs);
}

bool JobJournal::open() {
    if (!QDir().mkpath(m_folder)) {
        _fail(QStringLiteral("cannot create the folder ") + m_folder, QString());
        return false;
    }
    if (!_openFile())
        return false;
    // Set before _write, which discards the queue and returns at once while the journal is
    // unavailable.
    m_available = true;
    // Marked in the first write, so a lock held at start delays the marking instead of losing it.
    m_firstIdOfRun = m_nextId;
    // If the highest id in the file is 41, this run starts at 42, and only pending rows below 42
    // are marked.
    m_interruptedToMark = true;
    _write(Attempt::now);
    prune();
    if (m_available)
        m_pruneTimer.start();
    // A passing fault in the first write leaves m_available set, so open() can succeed with the
    // journal unwritable. A lasting fault has cleared it through _fail.
    return m_available;
}

bool JobJournal::_openFile() {
    // The second round exists for the new file: when the first finds damage and sets the file
    // aside, the second opens an empty one at the same path. Damage found again in the second
    // round is reported instead.
    for (int round = 0; round < 2; ++round) {
        QSqlDatabase db = QSqlDatabase::contains(m_connection)
                              ? QSqlDatabase::database(m_connection, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(filePath());
        // Qt's default waits 5 s for a lock, all that time on the one event loop.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout.count()));
        if (!db.open()) {
            _fail(QStringLiteral("cannot open ") + filePath(), db.lastError().text());
            return false;
        }
        // SQLite reads nothing until the first statement, so db.open() succeeds even on a file
        // that is not a database. The check is what finds out.
        QSqlQuery check(db);
        const bool checked = check.exec(QStringLiteral("PRAGMA quick_check")) && check.next();
        if (checked && check.value(0).toString() == QLatin1String("ok")) {
            // An unfinished statement would keep its read lock while _migrate changes the journal
            // mode.
            check.finish();
            return _migrate();
        }
        const QSqlError error = check.lastError();
        check.finish();
        db.close();
        // Damage shows in two ways: the check runs but answers something other than "ok", or it
        // fails with a corruption code. Other errors leave the file where it is and end the
        // opening.
        if (checked || isCorruption(error)) {
            if (round == 0) {
                _setAside();
                continue;
            }
        }
        _fail(QStringLiteral("cannot read ") + filePath(), error.text());
        return false;
    }
    return false;
}

// A damaged file is kept for whoever wants to look at it, under a name with the time it was found.
void JobJournal::_setAside() {
    const QString stamp = m_clock().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = filePath() + QStringLiteral(".corrupt-") + stamp;
    if (!QFile::rename(filePath(), aside)) {
        _fail(QStringLiteral("cannot set aside the damaged ") + filePath(), QString());
        return;
    }
    // The side files belong to the damaged database and must leave with it, or SQLite could take
    // the old log for the new file's. They may not exist, so the results are not looked at.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::rename(filePath() + suffix, aside + suffix);
    LogService::log(QStringLiteral("Job journal: the file was damaged; kept as ") + aside +
                    QStringLiteral(" and a new one started"));
}

bool JobJournal::_migrate() {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // WAL: readers never block the writer, and a commit costs no fsync with synchronous=NORMAL.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        _fail(QStringLiteral("cannot prepare ") + filePath(), query.lastError().text());
        return false;
    }
    int version = query.value(0).toInt();
    query.finish();
    // The tables of a later schema are unknown here, so the file is left unchanged rather than
    // written with the wrong columns.
    if (version > schemaVersion) {
        _fail(filePath() + QStringLiteral(" was written by a newer version of the hub"), QString());
        return false;
    }
    // A new file has user_version 0 and runs migrations.at(0), which ends at version 1. Raising
    // schemaVersion needs one more entry in migrations, as the index must exist for each version
    // below it. The number is changed in the same transaction as the tables, so an interrupted
    // step leaves both old.
    for (; version < schemaVersion; ++version) {
        db.transaction();
        bool ok = true;
        for (const QString& statement : migrations.at(version))
            ok = ok && query.exec(statement);
        ok = ok && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        if (!ok || !db.commit()) {
            // A failed statement leaves its error in the query, a failed commit in the database.
            // The text is taken before the rollback, which may set an error of its own.
            const QString error =
                query.lastError().isValid() ? query.lastError().text() : db.lastError().text();
            db.rollback();
            _fail(QStringLiteral("cannot update the schema of ") + filePath(), error);
            return false;
        }
    }
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM jobs")) || !query.next()) {
        _fail(QStringLiteral("cannot read ") + filePath(), query.lastError().text());
        return false;
    }
    // An empty table gives 0, so the first id is 1. Ids are counted in memory from here on, which
    // lets jobArrived return one before the row is in the file.
    m_nextId = query.value(0).toLongLong() + 1;
    return true;
}

qint64 JobJournal::jobArrived(const JobArrival& job) {
    // 0 is never a job's id, and jobEnded ignores it, so a caller can pass it back without asking
    // whether the journal works.
    if (!m_available)
        return 0;
    const qint64 id = m_nextId++;
    JobRecord record;
    record.id = id;
    record.receivedAt = _now();
    record.type = job.type;
    record.printerId = job.printerId;
    record.printerName = job.printerName;
    record.clientRef = job.clientRef;
    record.digest = QString::fromLatin1(job.digest.toHex());
    record.byteCount = job.bytes.size();
    // byteCount keeps the full size while the stored bytes are cut: a job of 1,500,000 bytes keeps
    // its first 1,048,576 and is marked truncated. One of exactly 1,048,576 bytes is not.
    record.bytes = job.bytes.left(maxStoredBytes);
    record.bytesTruncated = job.bytes.size() > maxStoredBytes;
    record.outcome = enumName(JobOutcome::pending);
    record.saved = false;
    // Counted before the record is moved into the map, since the moved-from bytes no longer tell
    // their size.
    m_waitingBytes += record.bytes.size();
    m_waiting.insert_or_assign(id, WaitingRow{std::move(record), false});
    _keepWithinLimits();
    m_flushTimer.start();
    return id;
}

// An outcome amends the row while it waits: each job is written once, with its latest outcome.
void JobJournal::jobEnded(qint64 id, JobOutcome outcome, int attempts, const QString& detail) {
    if (!m_available || id <= 0)
        return;
    auto waiting = m_waiting.find(id);
    // No waiting row means the arrival has left the queue, so only an ending is queued, with
    // inFile set. _write turns it into an UPDATE of four columns, and the fields left empty here
    // never reach the file. A job that ends while its arrival still waits stays a single INSERT.
    if (waiting == m_waiting.end()) {
        JobRecord ending;
        ending.id = id;
        waiting = m_waiting.emplace(id, WaitingRow{std::move(ending), true}).first;
    }
    JobRecord& record = waiting->second.record;
    record.outcome = enumName(outcome);
    record.attempts = attempts;
    record.detail = detail;
    record.finishedAt = _now();
    record.saved = false;
    // This may erase the row that record refers to, so record must not be used after it.
    _keepWithinLimits();
    m_flushTimer.start();
}

void JobJournal::flush() {
    _write(Attempt::now);
}

void JobJournal::flushBeforeExit() {
    if (!m_available || (m_waiting.empty() && !m_interruptedToMark))
        return;
    // Counted before the write, which empties the queue when it succeeds.
    const qsizetype waiting = waitingRows();
    _setBusyTimeout(exitBusyTimeout);
    const bool written = _write(Attempt::last);
    _setBusyTimeout(busyTimeout);
    // A lasting fault has already been logged by _fail and has cleared m_available, so only a
    // passing one is reported here.
    if (!written && m_available && waiting > 0)
        LogService::log(
            QStringLiteral("Job journal: %1 waiting rows could not be saved before the hub stopped")
                .arg(waiting));
}

void JobJournal::_setBusyTimeout(std::chrono::milliseconds timeout) {
    // The connect options apply only when a connection is opened; on an open one the timeout is
    // changed by this statement, which the QSqlQuery constructor runs at once.
    QSqlQuery(QStringLiteral("PRAGMA busy_timeout = %1").arg(timeout.count()),
              QSqlDatabase::database(m_connection, false));
}

// Writes every waiting row in one transaction. On a transient fault nothing is lost: the rows keep waiting
// and, unless this is the last attempt, the next one is scheduled.
bool JobJournal::_write(Attempt attempt) {
    // Whatever the pending turn would have written is handled now.
    m_flushTimer.stop();
    if (!m_available) {
        m_waiting.clear();
        m_waitingBytes = 0;
        return false;
    }
    _reportDropped();
    if (m_waiting.empty() && !m_interruptedToMark)
        return true;

    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery control(db);
    QSqlQuery mark(db);
    QSqlQuery insert(db);
    QSqlQuery update(db);
    QSqlError error;
    // Used as "exec() || failed(query)": it keeps the error and yields false. Later steps are
    // skipped once ok is false, so error holds the first fault and the ROLLBACK cannot overwrite
    // it.
    const auto failed = [&error](const QSqlQuery& query) {
        error = query.lastError();
        return false;
    };
    // IMMEDIATE: a lock held elsewhere shows at once, before any statement ran.
    bool ok = control.exec(QStringLiteral("BEGIN IMMEDIATE")) || failed(control);
    int interrupted = 0;
    // Jobs still waiting when the previous run stopped are never printed again by themselves: a kitchen
    // ticket from yesterday must not come out after a restart.
    if (ok && m_interruptedToMark) {
        mark.prepare(QStringLiteral(
            "UPDATE jobs SET outcome = 'interrupted', finished_at = ? WHERE outcome = 'pending' AND id < ?"));
        mark.addBindValue(_now());
        mark.addBindValue(m_firstIdOfRun);
        ok = mark.exec() || failed(mark);
        // Logged only after the commit, since a rollback undoes the marking and the next attempt
        // repeats it.
        interrupted = ok ? mark.numRowsAffected() : 0;
    }
    // OR REPLACE: a commit reported as failed that reached the file after all is written over, not doubled.
    ok = ok &&
         (insert.prepare(
              QStringLiteral("INSERT OR REPLACE INTO jobs (id, received_at, type, printer_id, printer_name, "
                             "client_ref, digest, "
                             "byte_count, bytes, bytes_truncated, attempts, outcome, finished_at, detail) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) ||
          failed(insert)) &&
         (update.prepare(QStringLiteral(
              "UPDATE jobs SET outcome = ?, attempts = ?, detail = ?, finished_at = ? WHERE id = ?")) ||
          failed(update));
    for (const auto& [id, row] : m_waiting) {
        if (!ok)
            break;
        const JobRecord& record = row.record;
        if (row.inFile) {
            update.addBindValue(record.outcome);
            update.addBindValue(record.attempts);
            update.addBindValue(nullable(record.detail));
            update.addBindValue(nullable(record.finishedAt));
            update.addBindValue(id);
            ok = update.exec() || failed(update);
            continue;
        }
        // Values are bound by position, so this order must match the column list of the INSERT
        // above.
        insert.addBindValue(id);
        insert.addBindValue(record.receivedAt);
        insert.addBindValue(record.type);
        insert.addBindValue(nullable(record.printerId));
        insert.addBindValue(nullable(record.printerName));
        insert.addBindValue(record.clientRef ? *record.clientRef : QString());
        insert.addBindValue(nullable(record.digest));
        insert.addBindValue(record.byteCount);
        insert.addBindValue(record.bytes);
        insert.addBindValue(record.bytesTruncated);
        insert.addBindValue(record.attempts);
        insert.addBindValue(record.outcome);
        insert.addBindValue(nullable(record.finishedAt));
        insert.addBindValue(nullable(record.detail));
        ok = insert.exec() || failed(insert);
    }
    // Resets the statements so that none is still active when the transaction ends.
    mark.finish();
    insert.finish();
    update.finish();
    ok = ok && (control.exec(QStringLiteral("COMMIT")) || failed(control));
    if (!ok) {
        // Harmless when SQLite already rolled back by itself.
        QSqlQuery(QStringLiteral("ROLLBACK"), db);
        return _handleWriteError(error, attempt);
    }

    const qsizetype saved = waitingRows();
    // The queue is emptied only after the COMMIT; every earlier exit on an error leaves the rows
    // for the next attempt.
    m_waiting.clear();
    m_waitingBytes = 0;
    // A flush() may succeed before the scheduled retry comes. The retry is then not needed, and
    // the next fault starts again from the shortest pause.
    m_retryTimer.stop();
    m_nextPause = firstRetryPause;
    if (m_interruptedToMark) {
        m_interruptedToMark = false;
        if (interrupted > 0)
            LogService::log(QStringLiteral("Job journal: %1 job(s) had not finished when the hub stopped; "
                                           "marked interrupted, not printed again")
                                .arg(interrupted));
    }
    if (m_unwritable) {
        m_unwritable = false;
        LogService::log(QStringLiteral("Job journal written again: %1 waiting rows saved").arg(saved));
    }
    // Sent after the state is settled: a receiver that calls recentJobs() enters _write again and
    // finds nothing waiting.
    if (saved > 0 || interrupted > 0)
        Q_EMIT changed();
    return true;
}

bool JobJournal::_handleWriteError(const QSqlError& error, Attempt attempt) {
    if (!isTransient(error)) {
        _fail(QStringLiteral("cannot write ") + filePath(), error.text());
        return false;
    }
    // Logged on the change to unwritable, not at each failed attempt. The flag is set before
    // _keepWithinLimits, which does nothing without it, so the logged count is the one after
    // dropping.
    if (!m_unwritable) {
        m_unwritable = true;
        _keepWithinLimits();
        LogService::log(
            QStringLiteral("Job journal unwritable for now: cannot write %1 (%2); %3 rows waiting, "
                           "tried again later")
                .arg(filePath(), error.text())
                .arg(waitingRows()));
    }
    if (attempt != Attempt::last) {
        // The screens list the waiting rows, which may have changed since the last attempt.
        Q_EMIT changed();
        // The pauses run 1, 2, 4, 8, 16, 32 and then 60 s, because doubling 32 would give 64.
        m_scheduleRetry(m_nextPause);
        m_nextPause = std::min(m_nextPause * 2, longestRetryPause);
    }
    return false;
}

// Only while unwritable: otherwise the rows reach the file on the next turn anyway.
void JobJournal::_keepWithinLimits() {
    if (!m_unwritable)
        return;
    // The last row stays even if it alone exceeds the byte limit, so a very low limit cannot empty
    // the queue. With the default limits, rows holding 1 MiB each reach the byte limit first: 64
    // fit, and the 65th drops the oldest.
    while (m_waiting.size() > 1 &&
           (qsizetype(m_waiting.size()) > m_maxWaitingRows || m_waitingBytes > m_maxWaitingBytes)) {
        const auto oldest = m_waiting.begin();
        m_waitingBytes -= oldest->second.record.bytes.size();
        m_waiting.erase(oldest);
        ++m_dropped;
    }
}

// One line per attempt at most, however many rows went since the last one.
void JobJournal::_reportDropped() {
    if (m_dropped == 0)
        return;
    LogService::log(
        QStringLiteral("Job journal: %1 waiting rows dropped, the oldest first (at most %2 rows or "
                       "%3 MB wait for the file)")
            .arg(m_dropped)
            .arg(m_maxWaitingRows)
            .arg(m_maxWaitingBytes / (1024 * 1024)));
    m_dropped = 0;
}

JobRecord JobJournal::_withWaitingEnding(JobRecord record) const {
    const auto waiting = m_waiting.find(record.id);
    // Only an inFile entry is laid over a row read from the file. It carries just these four
    // fields, so the others must come from the file.
    if (waiting != m_waiting.end() && waiting->second.inFile) {
        const JobRecord& ending = waiting->second.record;
        record.outcome = ending.outcome;
        record.attempts = ending.attempts;
        record.detail = ending.detail;
        record.finishedAt = ending.finishedAt;
        record.saved = false;
    }
    return record;
}

bool JobJournal::_readFailed(const QSqlError& error) {
    if (isTransient(error))
        return true;
    _fail(QStringLiteral("cannot read ") + filePath(), error.text());
    return false;
}

void JobJournal::prune() {
    // The queue goes first, so the limits below also count the newest jobs. While unwritable,
    // pruning is skipped and the attempts are left to the retry.
    if (!m_unwritable)
        _write(Attempt::now);
    if (!m_available || m_unwritable)
        return;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("DELETE FROM jobs WHERE received_at < ?"));
    query.addBindValue(m_clock().addDays(-keepDays).toString(Qt::ISODateWithMs));
    bool ok = query.exec();
    const int old = ok ? query.numRowsAffected() : 0;
    // Keeps the highest ids: of 5003 rows, the three lowest go. The first count was saved in old
    // because running the query again replaces it.
    ok = ok && query.exec(QStringLiteral("DELETE FROM jobs WHERE id NOT IN "
                                         "(SELECT id FROM jobs ORDER BY id DESC LIMIT %1)")
                              .arg(keepJobs));
    if (!ok) {
        // A lock or a full disk: the next round prunes.
        if (!isTransient(query.lastError()))
            _fail(QStringLiteral("cannot prune ") + filePath(), query.lastError().text());
        return;
    }
    if (old + query.numRowsAffected() > 0)
        Q_EMIT changed();
}

QList<JobRecord> JobJournal::recentJobs(int limit, const std::optional<QString>& outcome) {
    // If this succeeds, nothing waits and the file alone answers. The merging below matters when
    // it meets a passing fault or the journal was already unwritable.
    if (!m_unwritable)
        _write(Attempt::now);
    QList<JobRecord> records;
    if (!m_available)
        return records;
    // Rows in the file whose latest outcome waits are read whatever the filter says, then filtered by it.
    QStringList endingIds;
    for (const auto& [id, row] : m_waiting) {
        if (row.inFile)
            endingIds.append(QString::number(id));
    }
    QString where;
    if (outcome) {
        where = QStringLiteral("WHERE outcome = ? ");
        // The file may still say pending for a job whose waiting outcome is the one asked for; the
        // filter alone would miss it.
        if (!endingIds.isEmpty())
            where += QStringLiteral("OR id IN (") + endingIds.join(QLatin1Char(',')) + QStringLiteral(") ");
    }
    const auto wanted = [&outcome](const JobRecord& record) {
        return !outcome || record.outcome == *outcome;
    };
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + listColumns + QStringLiteral(" FROM jobs ") + where +
                  QStringLiteral("ORDER BY id DESC LIMIT ?"));
    if (outcome)
        query.addBindValue(*outcome);
    // Each waiting ending can make one row read from the file fail the filter. With a limit of 10
    // and 3 endings, 13 rows are read, so 10 matching ones still remain if they exist.
    query.addBindValue(limit + endingIds.size());
    if (query.exec()) {
        while (query.next()) {
            JobRecord record = _withWaitingEnding(readRecord(query));
            if (wanted(record))
                records.append(std::move(record));
        }
    } else if (!_readFailed(query.lastError())) {
        return records;
    }
    for (const auto& [id, row] : m_waiting) {
        if (!row.inFile && wanted(row.record)) {
            JobRecord record = row.record;
            // Rows from the file come without bytes, so waiting ones are returned the same way.
            record.bytes.clear();
            records.append(std::move(record));
        }
    }
    // The waiting rows were appended after those of the file and oldest first, so the order must
    // be restored before the list is cut to the limit.
    std::sort(records.begin(), records.end(),
              [](const JobRecord& a, const JobRecord& b) { return a.id > b.id; });
    if (records.size() > limit)
        records.resize(limit);
    return records;
}

std::optional<JobRecord> JobJournal::job(qint64 id) {
    if (!m_unwritable)
        _write(Attempt::now);
    if (!m_available)
        return std::nullopt;
    // A row not yet in the file is complete in memory, bytes included. An entry with inFile set
    // holds only the outcome and is merged below.
    if (const auto waiting = m_waiting.find(id); waiting != m_waiting.end() && !waiting->second.inFile)
        return waiting->second.record;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT ") + listColumns + QStringLiteral(", bytes FROM jobs WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        // Either kind of fault gives no job here; the call is made so that a lasting one disables
        // the journal.
        _readFailed(query.lastError());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    JobRecord record = _withWaitingEnding(readRecord(query));
    record.bytes = query.value(13).toByteArray();
    return record;
}

// Reported once; from then on the journal records nothing and printing goes on. Only for faults that
// do not pass by themselves: a transient one leaves the rows waiting (_handleWriteError).
void JobJournal::_fail(const QString& what, const QString& error) {
    // Sets every part of the state back, so that no timer or waiting row acts on the journal
    // afterwards. Clearing m_unwritable matters too, since that flag stands for a fault that is
    // expected to pass.
    m_available = false;
    m_unwritable = false;
    m_waiting.clear();
    m_waitingBytes = 0;
    m_interruptedToMark = false;
    m_pruneTimer.stop();
    m_retryTimer.stop();
    if (m_failureReported)
        return;
    m_failureReported = true;
    LogService::log(QStringLiteral("Job journal unavailable, printing goes on without it: ") + what +
                    (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QLatin1Char(')')));
}
