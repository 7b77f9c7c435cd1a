#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How a job ended, by the names the job journal stores.
enum class JobOutcome { pending, printed, failed, duplicate, rejected, interrupted };

inline QString jobOutcomeName(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::pending:
        return QStringLiteral("pending");
    case JobOutcome::printed:
        return QStringLiteral("printed");
    case JobOutcome::failed:
        return QStringLiteral("failed");
    case JobOutcome::duplicate:
        return QStringLiteral("duplicate");
    case JobOutcome::rejected:
        return QStringLiteral("rejected");
    case JobOutcome::interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

// A job as it reached the executor.
struct JobArrival {
    QString type; // "order", "invoice", "test", "reprint"
    QString printerId;
    QString printerName;
    std::optional<QString> clientRef;
    QByteArray digest; // raw SHA-256
    QByteArray bytes;
};

// Where the executor tells what happens to its jobs. Calls return at once: a recorder never makes
// printing wait, and a recorder that cannot record says so itself.
class JobRecorder {
public:
    virtual ~JobRecorder() = default;
    // The job's record number, or 0 when it was not recorded.
    virtual qint64 jobArrived(const JobArrival& job) = 0;
    virtual void jobEnded(qint64 id, JobOutcome outcome, int attempts, const QString& detail = {}) = 0;
};
