/*
 * Decides before a job whether the printer's own report should stop it. Status requests are tried
 * first, and only complete silence leads on to the port status. Both outcomes are noted in
 * UsbStatusKnowledge, which says whether to ask and whether the port status means anything.
 */
#include "usb_job_preflight.h"

#include "printer_status_reader.h"
#include "usb_printer_link.h"
#include "usb_status_knowledge.h"

namespace {

// Any other status, even one that reports trouble, lets the job go.
std::optional<PrinterStatus> stopping(PrinterStatus status) {
    if (status == PrinterStatus::paperOut || status == PrinterStatus::coverOpen)
        return status;
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<PrinterStatus>> UsbJobPreflight::check(UsbPrinterLink& link,
                                                                 UsbStatusKnowledge& knowledge) {
    const QString& printer = link.deviceName();
    if (link.isReadable() && knowledge.shouldAsk(printer)) {
        QCoro::Task<QByteArray> asking = link.query(PrinterStatusReader::firstRequests(),
                                                    PrinterStatusReader::firstAnswerLength, answerWait);
        const QByteArray answers = co_await std::move(asking);
        const PrinterStatusReader::Reading reading = PrinterStatusReader::read(answers);
        if (reading.status) {
            knowledge.noteAnswered(printer);
            co_return stopping(*reading.status);
        }
        if (!answers.isEmpty())
            co_return std::nullopt; // an answer that is none: nothing to go by
        // Noted so that shouldAsk can take the silence into account for later jobs.
        knowledge.noteUnanswered(printer);
    }
    const std::optional<UsbPortStatus> port = link.portStatus();
    if (!port)
        co_return std::nullopt;
    // Noted on every pass that gets here, paper out or not, since the knowledge is built from
    // these reports.
    const bool meaningful = knowledge.notePortStatus(printer, *port);
    if (meaningful && port->paperOut)
        co_return PrinterStatus::paperOut;
    co_return std::nullopt;
}
