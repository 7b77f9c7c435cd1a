#include "printer_role.h"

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
    return QStringLiteral("role_none");
}

} // namespace

QString PrinterRoleExtension::label(PrinterRole role, const QObject* context) {
    return context ? i18n(context, labelKey(role)) : I18n::instance()->get(labelKey(role));
}

QString PrinterRoleExtension::name(PrinterRole role) {
    switch (role) {
    case PrinterRole::invoices:
        return QStringLiteral("invoices");
    case PrinterRole::orders:
        return QStringLiteral("orders");
    case PrinterRole::both:
        return QStringLiteral("both");
    case PrinterRole::na:
        break;
    }
    return QStringLiteral("na");
}

PrinterRole PrinterRoleExtension::parse(const std::optional<QString>& text) {
    for (PrinterRole role :
         {PrinterRole::invoices, PrinterRole::orders, PrinterRole::na, PrinterRole::both}) {
        if (text && *text == name(role))
            return role;
    }
    return PrinterRole::na;
}
