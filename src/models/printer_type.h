#pragma once

#include <QString>

#include <optional>

// Interface kind of a printer; the value's name is its stored and wire form.
enum class PrinterType { bluetooth, usb, network };

struct PrinterTypeExtension {
    static QString name(PrinterType type);
    // The value whose name equals `text` exactly; anything else, or none, gives `network`.
    static PrinterType parse(const std::optional<QString>& text);
};
