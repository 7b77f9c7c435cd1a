#pragma once

#include "job_recorder.h"
#include "serial_task_queue.h"

#include <models/local_printer.h>
#include <models/printing_job_data.h>

#include <QByteArray>
#include <QCoroTask>
#include <QCoroTimer>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class EscPosGenerator;
class LocalConnectionService;
class PrinterStatusMonitor;
class PrintersController;
class Translations;

// Turns print jobs into bytes on a printer: drops jobs already accepted in this run, checks the target
// printer and its role, and sends through one queue for the whole hub (at most one send attempt at a
// time). A failed attempt is retried three times, one second apart, behind the jobs that arrived
// meanwhile; after the last one jobFailed() tells the listeners. An attempt that failed after part of the job
// reached the printer is never retried: the job would print twice from its start. A job for a USB printer
// that another program has taken for a moment waits for it once, outside the queue, and fails when it is
// not given back in time.
class PrintingExecutor : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRetries = 3;
    static constexpr std::chrono::milliseconds retryDelay{1000};
    static constexpr std::chrono::milliseconds disconnectPause{200};

    // A new generator for a printer's paper; throws while there is no capability profile.
    using GeneratorFactory = std::function<EscPosGenerator(const LocalPrinter&)>;

    // The print service passes its printer registry, the door to the printers, the texts of the log lines
    // and its generators. Every job's arrival and end are told to `recorder`, where there is one;
    // `statusMonitor`, where there is one, asks printers for their status after a job's bytes.
    PrintingExecutor(const PrintersController& printers, LocalConnectionService& connection,
                     const Translations& translations, GeneratorFactory createGenerator,
                     JobRecorder* recorder = nullptr, PrinterStatusMonitor* statusMonitor = nullptr,
                     QObject* parent = nullptr);

    // Handles one raw payload from the client: printed, given up or dropped. Reading the payload and the
    // check-and-remember of its digest happen before the first suspension, so two identical payloads that
    // arrive together cannot both pass.
    QCoro::Task<void> execute(PrintingJobType type, QJsonValue raw);
    // Prints the test page on the printer; test pages are never de-duplicated.
    QCoro::Task<void> test(std::shared_ptr<LocalPrinter> printer, std::optional<QString> generationTime);

    // Sends a job's stored bytes again to the same printer as a manual job (never de-duplicated), recorded
    // as a "reprint".
    QCoro::Task<void> reprint(QString deviceID, QByteArray bytes, QByteArray digest);

    // A status check of the printer in its turn on the queue: its own link, opened and closed quietly.
    QCoro::Task<void> checkStatus(std::shared_ptr<LocalPrinter> printer);

    const SerialTaskQueue& queue() const { return m_queue; }
    qsizetype rememberedJobs() const { return m_printedHashes.size(); }

    // Tests: a shorter wait between attempts, and a clock of their own for every wait.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    void setRetryDelayForTesting(std::chrono::milliseconds delay) { m_retryDelay = delay; }
    void setSleepForTesting(Sleep sleep) { m_sleep = std::move(sleep); }

Q_SIGNALS:
    // A job has failed its last attempt on the printer.
    void jobFailed(const LocalPrinter& printer, const PrintingJob& job);

private:
    using Generator = std::shared_ptr<EscPosGenerator>;
    using Job = std::shared_ptr<const PrintingJob>;

    struct Attempt {
        bool printed = false;
        // Bytes that reached the printer before a failure, where the link can tell.
        qint64 bytesWritten = 0;
        // The log line of the failure, where the link tells why.
        QString problem;
    };

    bool _wasAlreadyPrinted(const QByteArray& dataHash) const { return m_printedHashes.contains(dataHash); }
    QCoro::Task<void> _processPrintingJob(PrintingJob job, qint64 record);
    qint64 _recordArrival(const PrintingJob& job, const QString& type);
    void _recordEnd(qint64 record, JobOutcome outcome, int attempts = 0, const QString& detail = {});
    QCoro::Task<bool> _enqueue(std::shared_ptr<LocalPrinter> printer, Generator generator, Job job,
                               int attempt);
    QCoro::Task<Attempt> _sendToPrinter(std::shared_ptr<LocalPrinter> printer, Generator generator, Job job);
    QCoro::Task<void> _checkStatus(std::shared_ptr<LocalPrinter> printer);
    QCoro::Task<bool> _retry(Attempt result, std::shared_ptr<LocalPrinter> printer, Generator generator,
                             Job job, int attempt);

    const PrintersController& m_printers;
    const Translations& m_translations;
    GeneratorFactory m_createGenerator;
    SerialTaskQueue m_queue;
    // Every accepted job's digest, for the whole run.
    QSet<QByteArray> m_printedHashes;
    std::chrono::milliseconds m_retryDelay = retryDelay;
    Sleep m_sleep = [](std::chrono::milliseconds length) { return QCoro::sleepFor(length); };
    JobRecorder* m_recorder = nullptr;
    LocalConnectionService& m_connection;
    PrinterStatusMonitor* m_statusMonitor = nullptr;
    // Send attempts of each job in the queue, for its record.
    QHash<const PrintingJob*, int> m_attempts;
    // The last failure's line of each job in the queue, for its record.
    QHash<const PrintingJob*, QString> m_problems;
    // Jobs that have waited once for a USB printer that another program had taken.
    QSet<const PrintingJob*> m_heldJobs;
};
