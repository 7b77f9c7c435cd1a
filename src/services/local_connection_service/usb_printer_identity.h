#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// How a USB receipt printer is named and identified, from what the system tells of it. Pure functions: the
// platform's adapter reads the attributes, the screens read device names back.
namespace UsbPrinterIdentity {

// The manufacturer and model that an IEEE 1284 device ID gives; empty when it does not say.
struct Ieee1284Id {
    QString manufacturer;
    QString model;

    bool operator==(const Ieee1284Id&) const = default;
};

// "MFG:Acme;CMD:ESC/POS;MDL:RP-80;" → {"Acme", "RP-80"}. Keys are case-insensitive, the long forms
// MANUFACTURER and MODEL count as well, and whatever is not a "key:value" field is skipped.
Ieee1284Id parseIeee1284Id(QByteArrayView text);

// A sysfs identifier, hexadecimal text of at most four digits ("04b8"), as decimal text ("1208"); nothing
// when the text is not such a number.
std::optional<QString> decimalFromHex(QByteArrayView text);

// Text read from the device with surrounding white space and control characters taken out.
QString cleanText(QByteArrayView text);

// The name under which the printer is found again after a replug and after a restart:
// "usb:<vendor>-<product>:serial:<serial number>" when it has a serial number, else
// "usb:<vendor>-<product>:port:<USB port path>" (the port path as the USB device's name, e.g. "1-1.2").
// Vendor and product are the decimal identifiers.
QString deviceName(const QString& vendorId, const QString& productId, const QString& serial,
                   const QString& portPath);

// The serial number within a device name of the serial form; nothing for any other name.
std::optional<QString> serialOf(const QString& deviceName);

// The USB port path within a device name of the port form; nothing for any other name.
std::optional<QString> portOf(const QString& deviceName);

// The name a newly found printer is given: manufacturer and model ("Acme RP-80"; the model alone when it
// already starts with the manufacturer); nothing when the device ID gives neither.
std::optional<QString> printerName(const Ieee1284Id& id);

} // namespace UsbPrinterIdentity
