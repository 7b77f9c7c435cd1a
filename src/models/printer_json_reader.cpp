/*
 * Reads typed values out of one printer's JSON object. Texts and the zone list are strict: missing
 * or null counts as absent, and another type throws AppError. Numbers are lenient: what does not
 * give a whole int counts as absent. Paper size, role and printer type are built on these readers.
 */
#include "printer_json_reader.h"

#include <core/app_error.h>

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace {

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

} // namespace

// An empty text counts as present and is returned as it is.
std::optional<QString> PrinterJsonReader::text(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw AppError(
            QStringLiteral("Printer JSON \"%1\" must be a text or null, not %2").arg(key, typeName(value)));
    return value.toString();
}

std::optional<int> PrinterJsonReader::integer(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range is checked before the cast, because casting a double that does not fit an int
        // is undefined behaviour. 9100.0 gives 9100, while 9100.5 gives no value.
        if (std::trunc(number) == number && number >= std::numeric_limits<int>::min() &&
            number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        return ok ? std::optional<int>(number) : std::nullopt;
    }
    return std::nullopt;
}

int PrinterJsonReader::paperSizeCode() const {
    // Turns the width in mm into a paper code: 58 or "58" gives 1; 80, a missing key or an
    // unreadable value gives 2.
    return integer(QStringLiteral("paperSize")).value_or(80) == 58 ? 1 : 2;
}

PrinterRole PrinterJsonReader::role() const {
    return PrinterRoleExtension::parse(text(QStringLiteral("role")));
}

PrinterType PrinterJsonReader::typePrinter() const {
    return PrinterTypeExtension::parse(text(QStringLiteral("typePrinter")));
}

QStringList PrinterJsonReader::zoneIDs() const {
    const QJsonValue value = m_object.value(QStringLiteral("zoneIDs"));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw AppError(
            QStringLiteral("Printer JSON \"zoneIDs\" must be a list or null, not %1").arg(typeName(value)));
    QStringList ids;
    for (const QJsonValue& item : value.toArray()) {
        // Elements that are not texts are dropped silently: ["a", 5, "b"] gives a and b.
        if (item.isString())
            ids.append(item.toString());
    }
    return ids;
}
