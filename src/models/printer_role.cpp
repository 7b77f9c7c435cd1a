/*
 * Gives the label, name and parsed form of a printer role. Both label overloads take their
 * translation key from one switch, so they differ only in where the text is looked up.
 */
#include "printer_role.h"

#include <core/enum_names.h>
#include <core/i18n.h>

namespace {

QString labelKey(PrinterRole role) {
    switch (role) {
    case PrinterRole::orders:
        return QStringLiteral("role_orders");
    case PrinterRole::invoices:
        return QStringLiteral("role_invoices");
    case PrinterRole::both:
        return QStringLiteral("role_both");
    case PrinterRole::na:
        break;
    }
    // Reached for `na`; with no default case, the compiler can warn when a new role lacks a key.
    return QStringLiteral("role_none");
}

} // namespace

QString PrinterRoleExtension::label(PrinterRole role, const I18n& texts) {
    return texts.get(labelKey(role));
}

QString PrinterRoleExtension::label(PrinterRole role, const QObject* context) {
    return i18n(context, labelKey(role));
}

QString PrinterRoleExtension::name(PrinterRole role) {
    return enumName(role);
}

PrinterRole PrinterRoleExtension::parse(const std::optional<QString>& text) {
    return text ? enumFromName<PrinterRole>(*text).value_or(PrinterRole::na) : PrinterRole::na;
}
