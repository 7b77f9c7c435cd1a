/*
 * Writes printers as JSON, reads them back and keeps the role rules that both printer kinds share.
 * Writing takes a JsonFields snapshot through the virtual getters and turns it into ordered JSON,
 * so each kind's defaults end up in the text. Reading goes the other way: decode() unpacks the
 * client's list, readPrinterJson() picks the kind, and that class's fromJson() builds the object.
 */
#include "local_printer.h"

#include "network_printer.h"
#include "paper_code.h"
#include "printer_json_reader.h"
#include "usb_printer.h"

#include <core/app_error.h>
#include <core/error_log.h>
#include <stack_trace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// A missing text becomes an explicit null, so its key is still written; an empty text stays "".
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The reported offset counts UTF-8 bytes, not characters. Callers must still check whether they
// got a list or an object.
QJsonDocument parseJsonText(const QString& text) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(
            QStringLiteral("Not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    return document;
}

} // namespace

// Fields without a parameter, such as zoneIDs and byAddress, keep their header defaults until the
// caller sets them.
LocalPrinter::LocalPrinter(PrinterType type, std::optional<QString> deviceName,
                           std::optional<QString> address, std::optional<QString> macAddress,
                           std::optional<int> port, std::optional<QString> vendorId,
                           std::optional<QString> productId, int paperSize, PrinterRole role,
                           std::optional<QString> name)
    : deviceName(std::move(deviceName)), paperSize(paperSize), role(role), typePrinter(type),
      name(std::move(name)), m_address(std::move(address)), m_macAddress(std::move(macAddress)), m_port(port),
      m_vendorId(std::move(vendorId)), m_productId(std::move(productId)) {}

void LocalPrinter::setRole(PrinterRole newRole) {
    // A single role given to a printer that has both replaces it. From na, orders gives orders,
    // then invoices gives both, then orders again gives orders.
    if (role == PrinterRole::na || role == PrinterRole::both || newRole == PrinterRole::na ||
        newRole == PrinterRole::both)
        role = newRole;
    else if (role != newRole)
        role = PrinterRole::both;
}

// Taking one role from both leaves the other. A single role goes only when it equals the removed
// one, so removing both from an orders printer changes nothing.
void LocalPrinter::removeRole(PrinterRole removed) {
    if (role == PrinterRole::both) {
        if (removed == PrinterRole::invoices)
            role = PrinterRole::orders;
        else if (removed == PrinterRole::orders)
            role = PrinterRole::invoices;
        else if (removed == PrinterRole::both)
            role = PrinterRole::na;
    } else if (role == removed) {
        role = PrinterRole::na;
    }
}

LocalPrinter::JsonFields LocalPrinter::jsonFields() const {
    // Filled by position, so the order must match the JsonFields declaration: neighbours of the
    // same type, such as vendorId and productId, would swap without a compile error.
    return {deviceID(),  deviceName, address(), macAddress(), port(),  vendorId(), productId(),
            typePrinter, isBle,      paperSize, role,         zoneIDs, name,       byAddress};
}

OrderedJsonObject LocalPrinter::toJson() const {
    return toJson(jsonFields());
}

// Works from the snapshot alone. A value read from elsewhere could change without
// EncodedPrinterList noticing, and its kept text would go stale.
OrderedJsonObject LocalPrinter::toJson(const JsonFields& fields) {
    OrderedJsonObject json;
    json.insert(QStringLiteral("deviceID"), fields.deviceID);
    json.insert(QStringLiteral("deviceName"), optionalText(fields.deviceName));
    json.insert(QStringLiteral("address"), optionalText(fields.address));
    json.insert(QStringLiteral("macAddress"), optionalText(fields.macAddress));
    json.insert(QStringLiteral("port"),
                fields.port ? QJsonValue(*fields.port) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("vendorId"), optionalText(fields.vendorId));
    json.insert(QStringLiteral("productId"), optionalText(fields.productId));
    json.insert(QStringLiteral("typePrinter"), PrinterTypeExtension::name(fields.typePrinter));
    json.insert(QStringLiteral("isBle"), fields.isBle);
    // The JSON holds the width, not the code: 1 is written as 58, 2 and 3 as 80. PrinterJsonReader
    // turns 80 into 2, so code 3 does not survive a round trip.
    json.insert(QStringLiteral("paperSize"), PaperCode::widthMm(fields.paperSize));
    json.insert(QStringLiteral("role"), PrinterRoleExtension::name(fields.role));
    json.insert(QStringLiteral("zoneIDs"), QJsonArray::fromStringList(fields.zoneIDs));
    json.insert(QStringLiteral("name"), optionalText(fields.name));
    if (fields.byAddress)
        json.insert(QStringLiteral("byAddress"), true);
    return json;
}

std::shared_ptr<LocalPrinter> LocalPrinter::readPrinterJson(const QJsonObject& object) {
    if (PrinterJsonReader(object).typePrinter() == PrinterType::network)
        return NetworkPrinter::fromJson(object);
    return UsbPrinter::fromJson(object);
}

// The list must not hold null pointers, as each one is dereferenced.
QByteArray LocalPrinter::encode(const QList<std::shared_ptr<LocalPrinter>>& printers) {
    QList<OrderedJsonObject> objects;
    objects.reserve(printers.size());
    for (const auto& printer : printers)
        objects.append(printer->toJson());
    return toCompactJsonArray(objects);
}

QList<std::shared_ptr<LocalPrinter>> LocalPrinter::decode(const QJsonValue& data) {
    QList<std::shared_ptr<LocalPrinter>> printers;
    try {
        QJsonArray elements;
        if (data.isString()) {
            const QJsonDocument document = parseJsonText(data.toString());
            if (!document.isArray())
                throw AppError(QStringLiteral("The printer data is not a JSON list"));
            elements = document.array();
        } else if (data.isArray()) {
            elements = data.toArray();
        } else {
            // Null and other types give an empty list without a report.
            return printers;
        }

        for (const QJsonValue& element : std::as_const(elements)) {
            if (!element.isString() && !element.isObject())
                continue;
            // One try per element keeps the rest of the list: if the second of three is broken,
            // the first and third are still returned.
            try {
                QJsonObject object;
                if (element.isString()) {
                    const QJsonDocument document = parseJsonText(element.toString());
                    if (!document.isObject())
                        throw AppError(QStringLiteral("The printer element is not a JSON object"));
                    object = document.object();
                } else {
                    object = element.toObject();
                }
                printers.append(readPrinterJson(object));
            } catch (const std::exception& e) {
                ErrorLog::report(QStringLiteral("Error decoding individual printer: ") + errorText(e), e,
                                 StackTrace::current());
            }
        }
    } catch (const std::exception& e) {
        // A text that is not a JSON list ends here, before an element was read, so the result is
        // empty.
        ErrorLog::report(QStringLiteral("Critical error in LocalPrinter.decode: ") + errorText(e), e,
                         StackTrace::current());
    }
    return printers;
}
