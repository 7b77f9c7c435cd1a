#pragma once

#include "printer_connector.h"

#include <platform/usb_printer_access.h>

#include <QString>

#include <chrono>
#include <optional>

// Why an attempt on a USB printer failed, with what the user needs to set it right. Thrown by the
// connector, which does not know the printer's name: line() puts it in.
class UsbPrinterError : public PrinterConnectorError {
public:
    enum class Kind {
        notPresent,
        noPermission,
        busy,
        // Unplugged or switched off while the job's bytes were on their way.
        gone,
        stalled,
        // The driver reported a failed transfer to the printer.
        transferFailed,
        // Said by the printer before the first byte of the job.
        paperOut,
        coverOpen,
        failed
    };

    struct Details {
        Kind kind = Kind::failed;
        QString deviceName;
        // Empty when the printer has no device node now.
        QString devicePath;
        // The system's words, where it gave some.
        QString reason;
        // Set for failures while writing: how many of the attempt's bytes the driver took, so that at most
        // those reached the printer.
        std::optional<qint64> bytesWritten;
        qint64 bytesTotal = 0;
        // The no-progress bound a stalled write ran out.
        std::chrono::milliseconds stallBound{0};
        // For a refused open: what the system tells of the session's access, which picks the advice.
        UsbPrinterAccess access;
    };

    explicit UsbPrinterError(Details details);

    const Details& details() const { return m_details; }
    Kind kind() const { return m_details.kind; }
    // Bytes that may have reached the printer before the failure; 0 when it failed before writing.
    qint64 bytesWritten() const { return m_details.bytesWritten.value_or(0); }
    // The event log line: names the printer and its device node and says what to do.
    QString line(const QString& printerName) const { return describe(m_details, printerName); }
    static QString describe(const Details& details, const QString& printerName);

    // The kind of failure a failed open stands for.
    static Kind openFailure(UsbPrinterPort::OpenFailure failure);

private:
    Details m_details;
};
