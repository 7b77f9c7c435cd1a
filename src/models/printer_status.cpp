/*
 * Chooses a translation key for a printer's new status and fills the printer's name into the
 * translated line.
 */
#include "printer_status.h"

#include <core/i18n.h>

QString PrinterStatusExtension::changeLine(PrinterStatus status, const QString& printerName,
                                           const I18n& texts) {
    QString key;
    switch (status) {
    case PrinterStatus::ready:
        key = QStringLiteral("log_status_ready");
        break;
    case PrinterStatus::paperLow:
        key = QStringLiteral("log_status_paper_low");
        break;
    case PrinterStatus::paperOut:
        key = QStringLiteral("log_status_paper_out");
        break;
    case PrinterStatus::coverOpen:
        key = QStringLiteral("log_status_cover_open");
        break;
    case PrinterStatus::error:
        key = QStringLiteral("log_status_error");
        break;
    // Leaves before the lookup, since there is no key for these two; an empty result means there
    // is no line to log.
    case PrinterStatus::unknown:
    case PrinterStatus::notAnswering:
        return {};
    }
    return texts.get(key, printerName);
}
