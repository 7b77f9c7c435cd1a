#pragma once

#include "printer_role.h"
#include "printer_type.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Reads the fields of one printer JSON object with the type rules that both printer kinds share.
// A wrongly typed value throws AppError naming the key; missing keys read as none.
class PrinterJsonReader {
public:
    explicit PrinterJsonReader(const QJsonObject& object) : m_object(object) {}

    // Text or null; any other type is an error.
    std::optional<QString> text(const QString& key) const;
    // An integer as is, a text parsed as a decimal integer; anything else, or a text that does not
    // parse, gives none.
    std::optional<int> integer(const QString& key) const;
    // "paperSize" in millimetres (80 when missing) as a paper size code: 58 gives 1, the rest 2.
    int paperSizeCode() const;
    PrinterRole role() const;
    PrinterType typePrinter() const;
    // The texts of "zoneIDs" in order, other items dropped; null or missing gives an empty list.
    QStringList zoneIDs() const;

private:
    QJsonObject m_object;
};
