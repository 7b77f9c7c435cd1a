#include "printing_executor.h"

#include "printer_status_monitor.h"
#include "printers_controller.h"

#include <core/app_error.h>
#include <core/enum_names.h>
#include <core/translations.h>
#include <escpos_generator.h>
#include <models/local_printer.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/printer_by_address.h>
#include <services/local_connection_service/usb_printer_error.h>
#include <services/log_service.h>
#include <stack_trace.h>

#include <QCoroTimer>

// GCC 12 destroys temporaries that are created inside a co_await expression twice (a lambda with captures,
// a prvalue argument of a coroutine). Arguments of awaited coroutines are therefore named variables here.

namespace {

const QString executeFailure = QStringLiteral("Error at PrintingExecutor.execute");
const QString testFailure = QStringLiteral("Error at PrintingExecutor.test");

void reportUnknown(const QString& message) {
    LogService::error(message, QStringLiteral("Unknown failure"), StackTrace::current());
}

} // namespace

PrintingExecutor::PrintingExecutor(const PrintersController& printers, LocalConnectionService& connection,
                                   const Translations& translations, GeneratorFactory createGenerator,
                                   JobRecorder* recorder, PrinterStatusMonitor* statusMonitor,
                                   QObject* parent)
    : QObject(parent), m_printers(printers), m_translations(translations),
      m_createGenerator(std::move(createGenerator)), m_recorder(recorder), m_connection(connection),
      m_statusMonitor(statusMonitor) {}

QCoro::Task<void> PrintingExecutor::execute(PrintingJobType type, QJsonValue raw) {
    std::optional<PrintingJob> job;
    try {
        job = PrintingJob::fromRawData(type, raw);
    } catch (const std::exception& e) {
        LogService::error(executeFailure, e, StackTrace::current());
        if (m_recorder) {
            JobArrival arrival;
            arrival.type = enumName(type);
            _recordEnd(m_recorder->jobArrived(arrival), JobOutcome::rejected, 0, errorText(e));
        }
        co_return;
    }
    const qint64 record = _recordArrival(*job, enumName(type));
    if (!job->isManualJob && _wasAlreadyPrinted(job->dataHash)) {
        _recordEnd(record, JobOutcome::duplicate);
        co_return;
    }
    // Remembered before printing, so a repeat is dropped even while the first waits or after it failed.
    m_printedHashes.insert(job->dataHash);

    try {
        co_await _processPrintingJob(std::move(*job), record);
    } catch (const std::exception& e) {
        LogService::error(executeFailure, e, StackTrace::current());
        _recordEnd(record, JobOutcome::failed, 0, errorText(e));
    } catch (...) {
        reportUnknown(executeFailure);
        _recordEnd(record, JobOutcome::failed);
    }
}

QCoro::Task<void> PrintingExecutor::reprint(QString deviceID, QByteArray bytes, QByteArray digest) {
    PrintingJob job;
    job.bytes = std::move(bytes);
    job.deviceID = std::move(deviceID);
    job.dataHash = std::move(digest);
    job.isManualJob = true;
    job.type = PrintingJobType::test; // any printer role may print it, like a test page
    const qint64 record = _recordArrival(job, QStringLiteral("reprint"));
    try {
        co_await _processPrintingJob(std::move(job), record);
    } catch (const std::exception& e) {
        LogService::error(executeFailure, e, StackTrace::current());
        _recordEnd(record, JobOutcome::failed, 0, errorText(e));
    }
}

qint64 PrintingExecutor::_recordArrival(const PrintingJob& job, const QString& type) {
    if (!m_recorder)
        return 0;
    const std::shared_ptr<LocalPrinter> printer = m_printers.getPrinter(job.deviceID);
    return m_recorder->jobArrived(JobArrival{
        .type = type,
        .printerId = job.deviceID,
        .printerName = printer ? printer->displayName() : QString(),
        .clientRef = job.metadata ? std::optional<QString>(job.metadata->clientRef) : std::nullopt,
        .digest = job.dataHash,
        .bytes = job.bytes,
    });
}

void PrintingExecutor::_recordEnd(qint64 record, JobOutcome outcome, int attempts, const QString& detail) {
    if (m_recorder && record > 0)
        m_recorder->jobEnded(record, outcome, attempts, detail);
}

QCoro::Task<void> PrintingExecutor::test(std::shared_ptr<LocalPrinter> printer,
                                         std::optional<QString> generationTime) {
    try {
        EscPosGenerator generator = m_createGenerator(*printer);
        PrintingJob job = PrintingJob::createTest(generator, *printer, generationTime);
        const qint64 record = _recordArrival(job, enumName(job.type));
        co_await _processPrintingJob(std::move(job), record);
    } catch (const std::exception& e) {
        LogService::error(testFailure, e, StackTrace::current());
    } catch (...) {
        reportUnknown(testFailure);
    }
}

QCoro::Task<void> PrintingExecutor::_processPrintingJob(PrintingJob job, qint64 record) {
    const std::shared_ptr<LocalPrinter> printer = m_printers.getPrinter(job.deviceID);
    if (!printer) {
        const QString message = QStringLiteral("No printer with deviceID: ") + job.deviceID;
        LogService::log(message);
        _recordEnd(record, JobOutcome::rejected, 0, message);
        co_return;
    }
    if (!job.printerValidator(printer->role)) {
        const QString message = QStringLiteral("Printer ") + printer->displayName() +
                                QStringLiteral(" has no longer the role to perform this printing task");
        LogService::log(message);
        _recordEnd(record, JobOutcome::rejected, 0, message);
        co_return;
    }
    const auto generator = std::make_shared<EscPosGenerator>(m_createGenerator(*printer));
    if (job.type == PrintingJobType::test)
        job.setTestData(*generator, *printer);
    if (job.bytes.isEmpty()) {
        const QString message = QStringLiteral("Print job bytes are empty");
        LogService::log(message);
        _recordEnd(record, JobOutcome::rejected, 0, message);
        co_return;
    }
    const Job queued = std::make_shared<const PrintingJob>(std::move(job));
    bool printed = false;
    try {
        printed = co_await _enqueue(printer, generator, queued, 0);
    } catch (...) {
        m_attempts.remove(queued.get());
        m_problems.remove(queued.get());
        m_heldJobs.remove(queued.get());
        throw;
    }
    m_heldJobs.remove(queued.get());
    const QString problem = m_problems.take(queued.get());
    _recordEnd(record, printed ? JobOutcome::printed : JobOutcome::failed, m_attempts.take(queued.get()),
               printed ? QString() : problem);
}

QCoro::Task<bool> PrintingExecutor::_enqueue(std::shared_ptr<LocalPrinter> printer, Generator generator,
                                             Job job, int attempt) {
    // A USB printer that another program has taken for a moment: the job waits for it outside the queue,
    // once, instead of spending its retries while the printer is away.
    if (m_connection.isBorrowed(*printer) && !m_heldJobs.contains(job.get())) {
        m_heldJobs.insert(job.get());
        QCoro::Task<std::optional<QString>> waiting = m_connection.waitWhileBorrowed(printer);
        if (const std::optional<QString> problem = co_await std::move(waiting)) {
            LogService::log(*problem);
            m_problems.insert(job.get(), *problem);
            LogService::log(m_translations.get(QStringLiteral("log_print_failed"), printer->displayName()));
            Q_EMIT jobFailed(*printer, *job);
            co_return false;
        }
    }
    auto sendAttempt = [this, printer, generator, job] { return _sendToPrinter(printer, generator, job); };
    QCoro::Task<Attempt> queued = m_queue.add(std::move(sendAttempt));
    Attempt result = co_await std::move(queued);
    // Outside the queue: the next job goes ahead while this one waits for its retry.
    co_return co_await _retry(std::move(result), printer, generator, job, attempt);
}

QCoro::Task<PrintingExecutor::Attempt> PrintingExecutor::_sendToPrinter(std::shared_ptr<LocalPrinter> printer,
                                                                        Generator generator, Job job) {
    ++m_attempts[job.get()];
    if (printer->isMock) {
        LogService::log(QStringLiteral("Mock print ok for ") + printer->displayName());
        Attempt mock;
        mock.printed = true;
        co_return mock;
    }

    LocalConnectionService& connection = m_connection;
    Attempt result;
    try {
        // A new array each attempt: the job's own bytes stay as they are.
        QByteArray bytes = job->bytes;
        if (printer->typePrinter != PrinterType::bluetooth)
            bytes += generator->feed(2);
        bytes += generator->cut();
        co_await connection.connectToPrinter(printer);
        co_await connection.send(printer, std::move(bytes));
        result.printed = true;
        // On the same link, after the job's bytes; never changes the job's outcome.
        if (m_statusMonitor && m_statusMonitor->shouldAsk(*printer))
            co_await m_statusMonitor->ask(printer, connection);
    } catch (const UsbPrinterError& e) {
        // Says what went wrong and what to do: one line for the shop, no error report.
        result.problem = e.line(printer->displayName());
        result.bytesWritten = e.bytesWritten();
        // Once per job: each retry that fails the same way would only repeat it.
        if (m_problems.value(job.get()) != result.problem)
            LogService::log(result.problem);
        m_problems.insert(job.get(), result.problem);
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error with ") + printer->displayName() + QStringLiteral(": ") +
                              errorText(e),
                          e, StackTrace::current());
    } catch (...) {
        reportUnknown(QStringLiteral("Error with ") + printer->displayName() + QStringLiteral(": "));
    }

    QCoro::Task<void> pause = m_sleep(disconnectPause);
    co_await std::move(pause);
    co_await connection.disconnect(printer);
    co_return result;
}

QCoro::Task<void> PrintingExecutor::checkStatus(std::shared_ptr<LocalPrinter> printer) {
    auto check = [this, printer] { return _checkStatus(printer); };
    QCoro::Task<void> queued = m_queue.add(std::move(check));
    co_await std::move(queued);
}

QCoro::Task<void> PrintingExecutor::_checkStatus(std::shared_ptr<LocalPrinter> printer) {
    // Asked again in its turn: a job that ran meanwhile may have asked already. A printer added by address
    // is connected to even when it is not asked: the link tells whether it is online.
    const bool ask = m_statusMonitor && m_statusMonitor->shouldAsk(*printer);
    if (!ask && !PrinterByAddress::onlineFromConnecting(*printer))
        co_return;
    LocalConnectionService& connection = m_connection;
    const bool open = co_await connection.openStatusLink(printer);
    if (open && ask)
        co_await m_statusMonitor->ask(printer, connection);
    co_await connection.closeStatusLink(printer);
}

QCoro::Task<bool> PrintingExecutor::_retry(Attempt result, std::shared_ptr<LocalPrinter> printer,
                                           Generator generator, Job job, int attempt) {
    if (result.printed)
        co_return true;
    // Taken by another program as the attempt began, before any byte: waits for it without a retry.
    if (result.bytesWritten == 0 && m_connection.isBorrowed(*printer) && !m_heldJobs.contains(job.get()))
        co_return co_await _enqueue(printer, generator, job, attempt);
    LogService::log(m_translations.get(QStringLiteral("log_print_failed"), printer->displayName()));
    // Part of it is on paper: sent again from its start it would print twice. Someone decides (reprint).
    if (attempt >= maxRetries || result.bytesWritten > 0) {
        Q_EMIT jobFailed(*printer, *job);
        co_return false;
    }
    LogService::log(m_translations.get(QStringLiteral("log_print_retry"), QStringLiteral("1")));
    QCoro::Task<void> wait = m_sleep(m_retryDelay);
    co_await std::move(wait);
    LogService::log(m_translations.getMulti(QStringLiteral("log_print_retry_attempt"),
                                            {QString::number(attempt + 1), QString::number(maxRetries)}));
    co_return co_await _enqueue(printer, generator, job, attempt + 1);
}
