#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// The value's name is the outcome's name in the job journal.
namespace JobOutcomes {
Q_NAMESPACE

// How a job ended.
enum class JobOutcome { pending, printed, failed, duplicate, rejected, interrupted };
Q_ENUM_NS(JobOutcome)

} // namespace JobOutcomes

using JobOutcome = JobOutcomes::JobOutcome;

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
