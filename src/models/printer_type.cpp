/*
 * Converts a printer type to its name and back, with `network` as the fallback.
 */
#include "printer_type.h"

#include <core/enum_names.h>

QString PrinterTypeExtension::name(PrinterType type) {
    return enumName(type);
}

PrinterType PrinterTypeExtension::parse(const std::optional<QString>& text) {
    return text ? enumFromName<PrinterType>(*text).value_or(PrinterType::network) : PrinterType::network;
}
