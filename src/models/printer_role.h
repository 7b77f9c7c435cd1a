#pragma once

#include <QObject>
#include <QString>

#include <optional>

class I18n;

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
    // The localised role name from `texts`.
    static QString label(PrinterRole role, const I18n& texts);
    // The localised role name as the screen of `context` shows it.
    static QString label(PrinterRole role, const QObject* context);
    static QString name(PrinterRole role);
    // The value whose name equals `text` exactly; anything else, or none, gives `na`.
    static PrinterRole parse(const std::optional<QString>& text);
};
