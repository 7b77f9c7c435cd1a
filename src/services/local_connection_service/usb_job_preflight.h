#pragma once

#include <models/printer_status.h>

#include <QCoroTask>

#include <chrono>
#include <optional>

class UsbPrinterLink;
class UsbStatusKnowledge;

// Before the first byte of a job on a USB printer: what the printer says of itself. The real-time status
// requests where it answers them, else its port status. A printer out of paper or with its cover open would
// take part of the job and then stall: the attempt fails before writing instead, and is retried as usual.
// Only a report the printer has shown to mean something stops a job (see UsbStatusKnowledge); no answer,
// a bad answer or a port that has never changed lets the job go.
class UsbJobPreflight {
public:
    // How long the printer has to answer each request; answering printers take a few milliseconds.
    static constexpr std::chrono::milliseconds answerWait{300};

    // The status that stops the job, or none. Never fails.
    static QCoro::Task<std::optional<PrinterStatus>> check(UsbPrinterLink& link,
                                                           UsbStatusKnowledge& knowledge);
};
