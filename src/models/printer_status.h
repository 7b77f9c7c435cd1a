#pragma once

#include <QObject>
#include <QString>

class I18n;

// The value's name is the status as the screens read it: "unknown", "ready", "paperLow", …
namespace PrinterStatuses {
Q_NAMESPACE

// What a receipt printer last said about itself. Held in memory for the screens only: never stored and never
// sent to the client.
enum class PrinterStatus { unknown, ready, paperLow, paperOut, coverOpen, error, notAnswering };
Q_ENUM_NS(PrinterStatus)

} // namespace PrinterStatuses

using PrinterStatus = PrinterStatuses::PrinterStatus;

struct PrinterStatusExtension {
    // Paper out, cover open and error: the printer will not print until someone sees to it.
    static bool needsAttention(PrinterStatus status) {
        return status == PrinterStatus::paperOut || status == PrinterStatus::coverOpen ||
               status == PrinterStatus::error;
    }
    // The event log line for a change to `status` from `texts`, empty when the change is not told (unknown
    // and not answering are not news to the shop).
    static QString changeLine(PrinterStatus status, const QString& printerName, const I18n& texts);
};
