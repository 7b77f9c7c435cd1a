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
    enum class Kind { notPresent, noPermission, busy, gone, stalled, failed };

    struct Details {
        Kind kind = Kind::failed;
        QString deviceName;
        // Empty when the printer has no device node now.
        QString devicePath;
        int systemError = 0;
        // Set for failures while writing: how many of the attempt's bytes reached the printer.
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
    // Bytes that reached the printer before the failure; 0 when it failed before writing.
    qint64 bytesWritten() const { return m_details.bytesWritten.value_or(0); }
    // The event log line: names the printer and its device node and says what to do.
    QString line(const QString& printerName) const { return describe(m_details, printerName); }
    static QString describe(const Details& details, const QString& printerName);

    // The kind of failure an errno value of open() or write() stands for.
    static Kind openFailure(int systemError);
    static Kind writeFailure(int systemError);

private:
    Details m_details;
};
