#include "update_printers_state.h"

#include <core/i18n.h>
#include <models/paper_code.h>
#include <models/printer_item.h>

#include <QVariantMap>

namespace {

const QString green = QStringLiteral("#4CAF50");
const QString red = QStringLiteral("#F44336");
const QString amber = QStringLiteral("#FF9800");

QVariantMap row(const QString& caption, const QString& value, const QString& color = QString()) {
    return {{QStringLiteral("caption"), caption},
            {QStringLiteral("value"), value},
            {QStringLiteral("color"), color}};
}

// The printer's status in full, in its colour.
QVariantMap statusRow(const QObject* context, PrinterStatus status) {
    QString key;
    QString color;
    switch (status) {
    case PrinterStatus::unknown:
        key = QStringLiteral("status_unknown_full");
        break;
    case PrinterStatus::ready:
        key = QStringLiteral("status_ready_full");
        color = green;
        break;
    case PrinterStatus::paperLow:
        key = QStringLiteral("status_paper_low_full");
        color = amber;
        break;
    case PrinterStatus::paperOut:
        key = QStringLiteral("status_paper_out_full");
        color = red;
        break;
    case PrinterStatus::coverOpen:
        key = QStringLiteral("status_cover_open_full");
        color = red;
        break;
    case PrinterStatus::error:
        key = QStringLiteral("status_error_full");
        color = red;
        break;
    case PrinterStatus::notAnswering:
        key = QStringLiteral("status_not_answering_full");
        break;
    }
    return row(i18n(context, QStringLiteral("printer_status")), i18n(context, key), color);
}

} // namespace

void UpdatePrintersState::setPrinter(PrinterItem* printer) {
    if (m_printer)
        QObject::disconnect(m_printer, nullptr, this, nullptr);
    m_printer = printer;
    // A status or connection that changes while the dialog is open shows at once.
    if (m_printer) {
        for (const auto changed :
             {&PrinterItem::typePrinterChanged, &PrinterItem::addressChanged, &PrinterItem::macAddressChanged,
              &PrinterItem::deviceNameChanged, &PrinterItem::isConnectedChanged, &PrinterItem::isMockChanged,
              &PrinterItem::statusChanged})
            QObject::connect(m_printer, changed, this, &UpdatePrintersState::infoRowsChanged);
    }
    m_name = printer && printer->hasName() ? std::optional<QString>(printer->name()) : std::nullopt;
    m_paperSize = printer ? printer->paperSize() : PaperCode::wide;
    Q_EMIT printerChanged();
    Q_EMIT infoRowsChanged();
    Q_EMIT pendingChanged();
}

QVariant UpdatePrintersState::name() const {
    return m_name ? QVariant(*m_name) : QVariant::fromValue(nullptr);
}

void UpdatePrintersState::setPendingName(const QString& text) {
    m_name = text.isEmpty() ? std::nullopt : std::optional<QString>(text.left(maxNameLength));
    Q_EMIT pendingChanged();
}

void UpdatePrintersState::updatePaperSize(const QVariant& value) {
    const QString text = value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("2");
    m_paperSize = PaperCode::choice(text.toInt());
    Q_EMIT pendingChanged();
}

QVariantList UpdatePrintersState::infoRows() const {
    if (!m_printer)
        return {};
    const auto& printer = *m_printer->printer();
    const auto orDash = [](const std::optional<QString>& value) {
        return value.value_or(QStringLiteral("-"));
    };
    QVariantList rows;
    const bool network = printer.typePrinter == PrinterType::network;
    rows << row(i18n(this, QStringLiteral("interface")),
                i18n(this, printer.typePrinter == PrinterType::usb ? QStringLiteral("usb")
                                                                   : QStringLiteral("network")));
    if (network) {
        rows << row(i18n(this, QStringLiteral("ip_address")), orDash(printer.address()));
        const std::optional<QString> mac = printer.macAddress();
        rows << row(i18n(this, QStringLiteral("mac_address")), mac ? mac->toUpper() : QStringLiteral("-"));
    } else {
        rows << row(i18n(this, QStringLiteral("device")), orDash(printer.deviceName));
    }
    rows << (printer.isConnected
                 ? row(i18n(this, QStringLiteral("status")), i18n(this, QStringLiteral("online")), green)
                 : row(i18n(this, QStringLiteral("status")), i18n(this, QStringLiteral("offline")), red));
    if (network && !printer.isMock)
        rows << statusRow(this, printer.status);
    return rows;
}
