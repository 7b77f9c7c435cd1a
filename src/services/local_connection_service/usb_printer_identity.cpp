/*
 * Builds and reads the text that identifies a USB printer. Raw attributes are cleaned and parsed
 * into decimal identifiers and a manufacturer and model; deviceName joins the identifiers with a
 * serial number or port path, and serialOf and portOf take that last part out again. Both
 * directions share the two form constants, so a change to one alters names that are already
 * stored.
 */
#include "usb_printer_identity.h"

#include <QList>

#include <cctype>

namespace UsbPrinterIdentity {

namespace {

const QLatin1String serialForm(":serial:");
const QLatin1String portForm(":port:");

// The text after `form` in a device name "usb:<vendor>-<product><form><text>"; nothing for another shape.
std::optional<QString> partAfter(const QString& deviceName, QLatin1String form) {
    if (!deviceName.startsWith(QLatin1String("usb:")))
        return std::nullopt;
    // In "usb:1208-514:serial:A:port:1" the port form is found at 21, but the first colon after
    // the prefix is at 12, so the name is not taken for a port name.
    const qsizetype at = deviceName.indexOf(form);
    if (at < 0)
        return std::nullopt;
    // The identifiers before the form hold no colon; a serial number may.
    if (deviceName.indexOf(QLatin1Char(':'), 4) != at)
        return std::nullopt;
    const QString part = deviceName.mid(at + form.size());
    if (part.isEmpty())
        return std::nullopt;
    return part;
}

} // namespace

QString cleanText(QByteArrayView text) {
    QString decoded = QString::fromUtf8(text);
    // Control characters go before the trim, so that a blank in front of a trailing NUL is trimmed
    // as well. Tabs and line breaks inside the text vanish too, without leaving a space.
    decoded.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return decoded.trimmed();
}

Ieee1284Id parseIeee1284Id(QByteArrayView text) {
    Ieee1284Id id;
    const QString decoded = cleanText(text);
    for (const QString& field : decoded.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = field.indexOf(QLatin1Char(':'));
        // Skips a field without a colon and one with an empty key.
        if (colon <= 0)
            continue;
        const QString key = field.left(colon).trimmed().toUpper();
        const QString value = field.mid(colon + 1).trimmed();
        // An empty value does not use up its kind: "MDL:;MODEL:RP-80;" still gives RP-80.
        if (value.isEmpty())
            continue;
        // The first field of each kind counts, short or long form alike.
        if ((key == QLatin1String("MFG") || key == QLatin1String("MANUFACTURER")) &&
            id.manufacturer.isEmpty())
            id.manufacturer = value;
        else if ((key == QLatin1String("MDL") || key == QLatin1String("MODEL")) && id.model.isEmpty())
            id.model = value;
    }
    return id;
}

std::optional<QString> decimalFromHex(QByteArrayView text) {
    const QByteArray trimmed = text.toByteArray().trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 4)
        return std::nullopt;
    for (const char c : trimmed) {
        // toUInt in base 16 would also accept a prefix, as in "0x4b", so each character is checked
        // first. The cast is needed because isxdigit is undefined for negative values.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    bool ok = false;
    const uint value = trimmed.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QString::number(value);
}

QString deviceName(const QString& vendorId, const QString& productId, const QString& serial,
                   const QString& portPath) {
    const QString model = QStringLiteral("usb:") + vendorId + QLatin1Char('-') + productId;
    // The serial number comes first because it stays with the printer, whereas a port path changes
    // when the printer is moved to another port.
    if (!serial.isEmpty())
        return model + serialForm + serial;
    return model + portForm + portPath;
}

std::optional<QString> serialOf(const QString& deviceName) {
    return partAfter(deviceName, serialForm);
}

std::optional<QString> portOf(const QString& deviceName) {
    return partAfter(deviceName, portForm);
}

std::optional<QString> printerName(const Ieee1284Id& id) {
    if (id.model.isEmpty())
        return id.manufacturer.isEmpty() ? std::nullopt : std::optional<QString>(id.manufacturer);
    // Compared without regard to case: "Acme" with "ACME RP-80" gives "ACME RP-80", not the maker
    // twice.
    if (id.manufacturer.isEmpty() || id.model.startsWith(id.manufacturer, Qt::CaseInsensitive))
        return id.model;
    return id.manufacturer + QLatin1Char(' ') + id.model;
}

} // namespace UsbPrinterIdentity
