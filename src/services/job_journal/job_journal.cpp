#include "job_journal.h"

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
    return code == QLatin1String("11") || code == QLatin1String("26");
}

QString nullable(const QString& text) {
    return text.isEmpty() ? QString() : text;
}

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

JobJournal::JobJournal(QString folder, Clock clock, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)),
      m_connection(QStringLiteral("jobs-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_clock(std::move(clock)) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &JobJournal::flush);
    m_pruneTimer.setInterval(pruneInterval);
    connect(&m_pruneTimer, &QTimer::timeout, this, &JobJournal::prune);
}

JobJournal::~JobJournal() {
    flush();
    if (QSqlDatabase::contains(m_connection)) {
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
    return m_clock().toString(Qt::ISODateWithMs);
}

bool JobJournal::open() {
    if (!QDir().mkpath(m_folder)) {
        _fail(QStringLiteral("cannot create the folder ") + m_folder, QString());
        return false;
    }
    if (!_openFile())
        return false;
    m_available = true;
    _markInterrupted();
    prune();
    m_pruneTimer.start();
    return m_available;
}

bool JobJournal::_openFile() {
    for (int round = 0; round < 2; ++round) {
        QSqlDatabase db = QSqlDatabase::contains(m_connection)
                              ? QSqlDatabase::database(m_connection, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(filePath());
        if (!db.open()) {
            _fail(QStringLiteral("cannot open ") + filePath(), db.lastError().text());
            return false;
        }
        QSqlQuery check(db);
        const bool checked = check.exec(QStringLiteral("PRAGMA quick_check")) && check.next();
        if (checked && check.value(0).toString() == QLatin1String("ok")) {
            check.finish();
            return _migrate();
        }
        const QSqlError error = check.lastError();
        check.finish();
        db.close();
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
    if (version > schemaVersion) {
        _fail(filePath() + QStringLiteral(" was written by a newer version of the hub"), QString());
        return false;
    }
    for (; version < schemaVersion; ++version) {
        db.transaction();
        bool ok = true;
        for (const QString& statement : migrations.at(version))
            ok = ok && query.exec(statement);
        ok = ok && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        if (!ok || !db.commit()) {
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
    m_nextId = query.value(0).toLongLong() + 1;
    return true;
}

// Jobs still waiting when the previous run stopped are never printed again by themselves: a kitchen
// ticket from yesterday must not come out after a restart.
void JobJournal::_markInterrupted() {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(
        QStringLiteral("UPDATE jobs SET outcome = 'interrupted', finished_at = ? WHERE outcome = 'pending'"));
    query.addBindValue(_now());
    if (!query.exec()) {
        _fail(QStringLiteral("cannot write ") + filePath(), query.lastError().text());
        return;
    }
    if (const int count = query.numRowsAffected(); count > 0)
        LogService::log(QStringLiteral("Job journal: %1 job(s) had not finished when the hub stopped; "
                                       "marked interrupted, not printed again")
                            .arg(count));
}

qint64 JobJournal::jobArrived(const JobArrival& job) {
    if (!m_available)
        return 0;
    const qint64 id = m_nextId++;
    m_queue.append(Insert{id, _now(), job});
    m_flushTimer.start();
    return id;
}

void JobJournal::jobEnded(qint64 id, JobOutcome outcome, int attempts, const QString& detail) {
    if (!m_available || id <= 0)
        return;
    m_queue.append(Update{id, outcome, attempts, detail, _now()});
    m_flushTimer.start();
}

void JobJournal::flush() {
    m_flushTimer.stop();
    if (!m_available || m_queue.isEmpty()) {
        m_queue.clear();
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery insert(db);
    QSqlQuery update(db);
    bool ok =
        db.transaction() &&
        insert.prepare(QStringLiteral(
            "INSERT INTO jobs (id, received_at, type, printer_id, printer_name, client_ref, digest, "
            "byte_count, bytes, bytes_truncated, attempts, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, "
            "'pending')")) &&
        update.prepare(QStringLiteral(
            "UPDATE jobs SET outcome = ?, attempts = ?, detail = ?, finished_at = ? WHERE id = ?"));
    for (const auto& entry : std::as_const(m_queue)) {
        if (!ok)
            break;
        if (const auto* row = std::get_if<Insert>(&entry)) {
            const JobArrival& job = row->job;
            insert.addBindValue(row->id);
            insert.addBindValue(row->receivedAt);
            insert.addBindValue(job.type);
            insert.addBindValue(nullable(job.printerId));
            insert.addBindValue(nullable(job.printerName));
            insert.addBindValue(job.clientRef ? *job.clientRef : QString());
            insert.addBindValue(job.digest.isEmpty() ? QString() : QString::fromLatin1(job.digest.toHex()));
            insert.addBindValue(job.bytes.size());
            insert.addBindValue(job.bytes.left(maxStoredBytes));
            insert.addBindValue(job.bytes.size() > maxStoredBytes);
            ok = insert.exec();
        } else {
            const auto& change = std::get<Update>(entry);
            update.addBindValue(jobOutcomeName(change.outcome));
            update.addBindValue(change.attempts);
            update.addBindValue(nullable(change.detail));
            update.addBindValue(change.finishedAt);
            update.addBindValue(change.id);
            ok = update.exec();
        }
    }
    m_queue.clear();
    if (!ok || !db.commit()) {
        const QString error = insert.lastError().isValid()   ? insert.lastError().text()
                              : update.lastError().isValid() ? update.lastError().text()
                                                             : db.lastError().text();
        db.rollback();
        _fail(QStringLiteral("cannot write ") + filePath(), error);
        return;
    }
    Q_EMIT changed();
}

void JobJournal::prune() {
    flush();
    if (!m_available)
        return;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("DELETE FROM jobs WHERE received_at < ?"));
    query.addBindValue(m_clock().addDays(-keepDays).toString(Qt::ISODateWithMs));
    bool ok = query.exec();
    const int old = ok ? query.numRowsAffected() : 0;
    ok = ok && query.exec(QStringLiteral("DELETE FROM jobs WHERE id NOT IN "
                                         "(SELECT id FROM jobs ORDER BY id DESC LIMIT %1)")
                              .arg(keepJobs));
    if (!ok) {
        _fail(QStringLiteral("cannot prune ") + filePath(), query.lastError().text());
        return;
    }
    if (old + query.numRowsAffected() > 0)
        Q_EMIT changed();
}

QList<JobRecord> JobJournal::recentJobs(int limit, const std::optional<QString>& outcome) {
    flush();
    QList<JobRecord> records;
    if (!m_available)
        return records;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + listColumns + QStringLiteral(" FROM jobs ") +
                  (outcome ? QStringLiteral("WHERE outcome = ? ") : QString()) +
                  QStringLiteral("ORDER BY id DESC LIMIT ?"));
    if (outcome)
        query.addBindValue(*outcome);
    query.addBindValue(limit);
    if (!query.exec()) {
        _fail(QStringLiteral("cannot read ") + filePath(), query.lastError().text());
        return records;
    }
    while (query.next())
        records.append(readRecord(query));
    return records;
}

std::optional<JobRecord> JobJournal::job(qint64 id) {
    flush();
    if (!m_available)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT ") + listColumns + QStringLiteral(", bytes FROM jobs WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        _fail(QStringLiteral("cannot read ") + filePath(), query.lastError().text());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    JobRecord record = readRecord(query);
    record.bytes = query.value(13).toByteArray();
    return record;
}

// Reported once; from then on the journal records nothing and printing goes on.
void JobJournal::_fail(const QString& what, const QString& error) {
    m_available = false;
    m_queue.clear();
    m_pruneTimer.stop();
    if (m_failureReported)
        return;
    m_failureReported = true;
    LogService::log(QStringLiteral("Job journal unavailable, printing goes on without it: ") + what +
                    (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QLatin1Char(')')));
}
