#include "printer_type.h"

QString PrinterTypeExtension::name(PrinterType type) {
    switch (type) {
    case PrinterType::bluetooth:
        return QStringLiteral("bluetooth");
    case PrinterType::usb:
        return QStringLiteral("usb");
    case PrinterType::network:
        return QStringLiteral("network");
    }
    return QStringLiteral("network");
}

PrinterType PrinterTypeExtension::parse(const std::optional<QString>& text) {
    for (PrinterType type : {PrinterType::bluetooth, PrinterType::usb, PrinterType::network}) {
        if (text && *text == name(type))
            return type;
    }
    return PrinterType::network;
}
