#pragma once

#include "job_record.h"

#include <services/print_service/job_recorder.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QSqlError;

#include <chrono>
#include <functional>
#include <map>
#include <optional>

// Every job the executor handled, in an SQLite file (jobs.sqlite, WAL, schema versioned by user_version), so
// support can tell what happened to a ticket and the user can look at it again or reprint it.
// Rows wait in memory and go to the file in one transaction on the next turn of the event loop: recording
// never sits between a job and its printer. A file that is locked by another program or on a full disk is
// waited for a few milliseconds at most; its rows keep waiting (bounded, oldest dropped first) and the write
// is tried again after a pause that grows from 1 s to 1 min. A file that cannot be opened, is not a database
// of ours or is written by a newer hub is reported once and the journal stops recording; the hub prints on
// without it. A corrupt file is renamed with a time stamp and a new one is started.
class JobJournal : public QObject, public JobRecorder {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Starts the pause before the next write attempt, which runs flush(). Tests put in their own to move
    // time by hand.
    using RetryScheduler = std::function<void(std::chrono::milliseconds pause)>;

    static constexpr int schemaVersion = 1;
    static constexpr int keepDays = 30;
    static constexpr int keepJobs = 5000;
    static constexpr qsizetype maxStoredBytes = 1024 * 1024;
    static constexpr std::chrono::hours pruneInterval{24};
    // The longest one turn of the event loop waits for another program's lock.
    static constexpr std::chrono::milliseconds busyTimeout{5};
    // The longest the last write attempt delays the exit.
    static constexpr std::chrono::milliseconds exitBusyTimeout{900};
    static constexpr std::chrono::milliseconds firstRetryPause{1000};
    static constexpr std::chrono::milliseconds longestRetryPause{60000};
    static constexpr int maxWaitingRows = 5000;
    static constexpr qsizetype maxWaitingBytes = 64 * 1024 * 1024;

    explicit JobJournal(QString folder, Clock clock = &QDateTime::currentDateTime, QObject* parent = nullptr);
    ~JobJournal() override;

    // The application data folder.
    static QString defaultFolder();
    QString filePath() const;

    // Opens or creates the file, brings its schema up to date, marks the jobs left "pending" by the
    // previous run "interrupted" and prunes. False (reported) when the journal cannot be used.
    bool open();
    bool isAvailable() const { return m_available; }
    // Rows that wait for the file; while any do after a failed write, the journal is unwritable.
    qsizetype waitingRows() const { return qsizetype(m_waiting.size()); }
    bool isUnwritable() const { return m_unwritable; }

    qint64 jobArrived(const JobArrival& job) override;
    void jobEnded(qint64 id, JobOutcome outcome, int attempts, const QString& detail = {}) override;

    // Newest first, without their bytes, waiting rows included (marked not saved); outcome filters when
    // given.
    QList<JobRecord> recentJobs(int limit, const std::optional<QString>& outcome = std::nullopt);
    // One job with its bytes.
    std::optional<JobRecord> job(qint64 id);

    // Keeps the last keepDays days and at most keepJobs jobs. Runs at open and every pruneInterval.
    void prune();
    // Writes what waits now (otherwise done on the next turn of the event loop, or after the pause).
    void flush();
    // The last attempt on the way out (quit, SIGTERM): waits at most exitBusyTimeout for a lock, and says
    // how many rows it could not save.
    void flushBeforeExit();

    void setPruneIntervalForTesting(std::chrono::milliseconds interval) {
        m_pruneTimer.setInterval(interval);
    }
    void setRetrySchedulerForTesting(RetryScheduler scheduler) { m_scheduleRetry = std::move(scheduler); }
    void setWaitingLimitsForTesting(int rows, qsizetype bytes) {
        m_maxWaitingRows = rows;
        m_maxWaitingBytes = bytes;
    }

Q_SIGNALS:
    // Rows were added or changed, in the file or waiting.
    void changed();

private:
    // A job whose row, or only its latest outcome (inFile), has not reached the file yet.
    struct WaitingRow {
        JobRecord record;
        bool inFile = false;
    };
    enum class Attempt { now, retry, last };

    bool _openFile();
    bool _migrate();
    void _setAside();
    bool _write(Attempt attempt);
    bool _handleWriteError(const QSqlError& error, Attempt attempt);
    // True when reading may go on with the waiting rows alone (a transient fault).
    bool _readFailed(const QSqlError& error);
    void _setBusyTimeout(std::chrono::milliseconds timeout);
    void _keepWithinLimits();
    void _reportDropped();
    JobRecord _withWaitingEnding(JobRecord record) const;
    void _fail(const QString& what, const QString& error);
    QString _now() const;

    QString m_folder;
    QString m_connection;
    Clock m_clock;
    bool m_available = false;
    bool m_failureReported = false;
    qint64 m_nextId = 1;
    // Jobs before this id are from an earlier run; still pending, they are marked interrupted.
    qint64 m_firstIdOfRun = 1;
    bool m_interruptedToMark = false;
    std::map<qint64, WaitingRow> m_waiting; // by id: the oldest first
    qsizetype m_waitingBytes = 0;
    int m_maxWaitingRows = maxWaitingRows;
    qsizetype m_maxWaitingBytes = maxWaitingBytes;
    qint64 m_dropped = 0;
    bool m_unwritable = false;
    std::chrono::milliseconds m_nextPause = firstRetryPause;
    QTimer m_flushTimer;
    QTimer m_pruneTimer;
    QTimer m_retryTimer;
    RetryScheduler m_scheduleRetry;
};
