#include "printer_status.h"

#include <core/i18n.h>

QString PrinterStatusExtension::name(PrinterStatus status) {
    switch (status) {
    case PrinterStatus::ready:
        return QStringLiteral("ready");
    case PrinterStatus::paperLow:
        return QStringLiteral("paperLow");
    case PrinterStatus::paperOut:
        return QStringLiteral("paperOut");
    case PrinterStatus::coverOpen:
        return QStringLiteral("coverOpen");
    case PrinterStatus::error:
        return QStringLiteral("error");
    case PrinterStatus::notAnswering:
        return QStringLiteral("notAnswering");
    case PrinterStatus::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString PrinterStatusExtension::changeLine(PrinterStatus status, const QString& printerName) {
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
    case PrinterStatus::unknown:
    case PrinterStatus::notAnswering:
        return {};
    }
    return I18n::instance()->get(key, printerName);
}
