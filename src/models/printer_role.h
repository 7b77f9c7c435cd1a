#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace PrinterRoles {
Q_NAMESPACE

// What a printer prints for the client; the value's name is its stored and wire form.
enum class PrinterRole { invoices, orders, na, both };
Q_ENUM_NS(PrinterRole)

} // namespace PrinterRoles

using PrinterRole = PrinterRoles::PrinterRole;

struct PrinterRoleExtension {
    static bool canPrintOrders(PrinterRole role) {
        return role == PrinterRole::orders || role == PrinterRole::both;
    }
    static bool canPrintInvoices(PrinterRole role) {
        return role == PrinterRole::invoices || role == PrinterRole::both;
    }
    // The localised role name: through the screen's localisation when `context` is given, else the global
    // one.
    static QString label(PrinterRole role, const QObject* context = nullptr);
    static QString name(PrinterRole role);
    // The value whose name equals `text` exactly; anything else, or none, gives `na`.
    static PrinterRole parse(const std::optional<QString>& text);
};
