#pragma once

#include "job_record.h"

#include <services/print_service/job_recorder.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

// Every job the executor handled, in an SQLite file (jobs.sqlite, WAL, schema versioned by user_version), so
// support can tell what happened to a ticket and the user can look at it again or reprint it.
// Writes are queued and go to the file in one transaction on the next turn of the event loop: recording
// never sits between a job and its printer. A file that cannot be opened or written is reported once in
// the event log and the journal stops recording; the hub prints on without it. A corrupt file is renamed
// with a time stamp and a new one is started.
class JobJournal : public QObject, public JobRecorder {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int schemaVersion = 1;
    static constexpr int keepDays = 30;
    static constexpr int keepJobs = 5000;
    static constexpr qsizetype maxStoredBytes = 1024 * 1024;
    static constexpr std::chrono::hours pruneInterval{24};

    explicit JobJournal(QString folder, Clock clock = &QDateTime::currentDateTime, QObject* parent = nullptr);
    ~JobJournal() override;

    // The application data folder.
    static QString defaultFolder();
    QString filePath() const;

    // Opens or creates the file, brings its schema up to date, marks the jobs left "pending" by the
    // previous run "interrupted" and prunes. False (reported) when the journal cannot be used.
    bool open();
    bool isAvailable() const { return m_available; }

    qint64 jobArrived(const JobArrival& job) override;
    void jobEnded(qint64 id, JobOutcome outcome, int attempts, const QString& detail = {}) override;

    // Newest first, without their bytes; outcome filters when given.
    QList<JobRecord> recentJobs(int limit, const std::optional<QString>& outcome = std::nullopt);
    // One job with its bytes.
    std::optional<JobRecord> job(qint64 id);

    // Keeps the last keepDays days and at most keepJobs jobs. Runs at open and every pruneInterval.
    void prune();
    // Writes what is queued now (otherwise done on the next turn of the event loop).
    void flush();

    void setPruneIntervalForTesting(std::chrono::milliseconds interval) {
        m_pruneTimer.setInterval(interval);
    }

Q_SIGNALS:
    // Rows were added or changed.
    void changed();

private:
    struct Insert {
        qint64 id;
        QString receivedAt;
        JobArrival job;
    };
    struct Update {
        qint64 id;
        JobOutcome outcome;
        int attempts;
        QString detail;
        QString finishedAt;
    };

    bool _openFile();
    bool _migrate();
    void _markInterrupted();
    void _setAside();
    void _fail(const QString& what, const QString& error);
    QString _now() const;

    QString m_folder;
    QString m_connection;
    Clock m_clock;
    bool m_available = false;
    bool m_failureReported = false;
    qint64 m_nextId = 1;
    QList<std::variant<Insert, Update>> m_queue;
    QTimer m_flushTimer;
    QTimer m_pruneTimer;
};
