#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace PrinterTypes {
Q_NAMESPACE

// Interface kind of a printer; the value's name is its stored and wire form.
enum class PrinterType { bluetooth, usb, network };
Q_ENUM_NS(PrinterType)

} // namespace PrinterTypes

using PrinterType = PrinterTypes::PrinterType;

struct PrinterTypeExtension {
    static QString name(PrinterType type);
    // The value whose name equals `text` exactly; anything else, or none, gives `network`.
    static PrinterType parse(const std::optional<QString>& text);
};
