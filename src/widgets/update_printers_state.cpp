/*
 * Holds the pending name and paper size of the printer configuration dialog and builds the rows
 * that describe its printer. setPrinter() loads the pending values and follows the printer's
 * signals, while the editing methods change only the values held here. The information rows are
 * not stored: infoRows() builds them from the printer at each call, and infoRowsChanged asks the
 * screen to read them again. For USB printers they combine the stored identity with what the USB
 * directory finds plugged in now.
 */
#include "update_printers_state.h"

#include <core/enum_names.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <models/paper_code.h>
#include <platform/usb_printer_directory.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/usb_printer_identity.h>
#include <widgets/printer_item.h>

#include <QVariantMap>

#include <utility>

namespace {

// `status` names what the value says, for the screen to colour it: a printer status name, "online" or
// "offline"; empty for a plain value.
QVariantMap row(const QString& caption, const QString& value, const QString& status = QString()) {
    return {{QStringLiteral("caption"), caption},
            {QStringLiteral("value"), value},
            {QStringLiteral("status"), status}};
}

// The printer's status in full.
QVariantMap statusRow(const QObject* context, PrinterStatus status) {
    QString key;
    switch (status) {
    case PrinterStatus::unknown:
        key = QStringLiteral("status_unknown_full");
        break;
    case PrinterStatus::ready:
        key = QStringLiteral("status_ready_full");
        break;
    case PrinterStatus::paperLow:
        key = QStringLiteral("status_paper_low_full");
        break;
    case PrinterStatus::paperOut:
        key = QStringLiteral("status_paper_out_full");
        break;
    case PrinterStatus::coverOpen:
        key = QStringLiteral("status_cover_open_full");
        break;
    case PrinterStatus::error:
        key = QStringLiteral("status_error_full");
        break;
    case PrinterStatus::notAnswering:
        key = QStringLiteral("status_not_answering_full");
        break;
    }
    // The last value is the enum's own name, not a translation, so the screen can pick a colour in
    // any language.
    return row(i18n(context, QStringLiteral("printer_status")), i18n(context, key), enumName(status));
}

// A USB identifier as support compares it with the system's listings: "1208 (04b8)".
QString usbIdentifier(const std::optional<QString>& decimal) {
    bool ok = false;
    const uint value = decimal ? decimal->toUInt(&ok) : 0;
    // Text that is not a number, or does not fit in 16 bits such as "70000", is shown as it
    // stands, and a missing identifier as a dash.
    if (!ok || value > 0xffff)
        return decimal.value_or(QStringLiteral("-"));
    // A printer restored without identifiers carries "0".
    if (value == 0)
        return QStringLiteral("-");
    // The hexadecimal part is padded to four digits, so "514" becomes "514 (0202)".
    return QStringLiteral("%1 (%2)").arg(*decimal, QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')));
}

// The printer as it is plugged in now, when it is.
std::optional<UsbPrinterDevice> pluggedDevice(const LocalPrinter& printer) {
    // The lookup needs a device name, and the service is asked for only once it is known to be
    // registered.
    if (!printer.deviceName || !ServiceLocator::instance().isRegistered<LocalConnectionService>())
        return std::nullopt;
    UsbPrinterDirectory* directory = sl<LocalConnectionService>().usbScanner().directory();
    return directory ? directory->find(*printer.deviceName) : std::nullopt;
}

} // namespace

void UpdatePrintersState::setPrinter(PrinterItem* printer) {
    // Compared before m_printer is replaced, because the signals further down depend on it.
    const bool otherPrinter = printer != m_printer;
    if (otherPrinter) {
        // Without this the previous printer would go on announcing row changes for a dialog that
        // no longer shows it.
        if (m_printer)
            QObject::disconnect(m_printer, nullptr, this, nullptr);
        m_printer = printer;
        // A status or connection that changes while the dialog is open shows at once.
        if (m_printer) {
            // Each of these properties feeds infoRows(), so they all lead to the same signal. A
            // property newly shown there has to be added here.
            for (const auto changed :
                 {&PrinterItem::typePrinterChanged, &PrinterItem::addressChanged,
                  &PrinterItem::macAddressChanged, &PrinterItem::deviceNameChanged,
                  &PrinterItem::isConnectedChanged, &PrinterItem::isMockChanged, &PrinterItem::statusChanged})
                QObject::connect(m_printer, changed, this, &UpdatePrintersState::infoRowsChanged);
        }
    }
    // The pending values start again from the printer, also when it is the same one; all of them are in
    // place before any change is told, for a handler that reads another.
    const std::optional<QString> previousName = std::exchange(
        m_name, printer && printer->hasName() ? std::optional<QString>(printer->name()) : std::nullopt);
    // Follows the name loaded just above, so the order matters. setPendingName() changes m_name
    // alone and leaves this text as it was loaded.
    const QString previousNameText = std::exchange(m_nameText, m_name.value_or(QString()));
    const int previousPaperSize =
        std::exchange(m_paperSize, printer ? printer->paperSize() : PaperCode::wide);
    if (otherPrinter) {
        Q_EMIT printerChanged();
        Q_EMIT infoRowsChanged();
    }
    if (m_name != previousName)
        Q_EMIT nameChanged();
    if (m_nameText != previousNameText)
        Q_EMIT nameTextChanged();
    _tellPaperSizeChange(previousPaperSize);
}

QVariant UpdatePrintersState::name() const {
    // QML receives null for a missing name, where an invalid QVariant would arrive as undefined.
    return m_name ? QVariant(*m_name) : QVariant::fromValue(nullptr);
}

void UpdatePrintersState::setPendingName(const QString& text) {
    // Empty text means no name. The text is cut before the comparison, so typing past the limit,
    // which gives the same cut name, tells nothing.
    const std::optional<QString> name =
        text.isEmpty() ? std::nullopt : std::optional<QString>(text.left(maxNameLength));
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void UpdatePrintersState::updatePaperSize(const QVariant& value) {
    // An undefined or null value is read as "2", and text that is not a number becomes 0. Both
    // then pass through PaperCode::choice() like any other value.
    const QString text = value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("2");
    // The exchange stores the new size first and hands the old one on for comparison.
    _tellPaperSizeChange(std::exchange(m_paperSize, PaperCode::choice(text.toInt())));
}

void UpdatePrintersState::_tellPaperSizeChange(int previous) {
    if (m_paperSize == previous)
        return;
    Q_EMIT paperSizeChanged();
    // The index is derived from the size and compared separately, since a new size need not move
    // the selector. setPrinter() stores the printer's size as it is, without PaperCode::choice().
    if (paperChoiceIndex() != choiceIndexOf(previous))
        Q_EMIT paperChoiceIndexChanged();
}

QVariantList UpdatePrintersState::infoRows() const {
    if (!m_printer)
        return {};
    const auto& printer = *m_printer->printer();
    const auto orDash = [](const std::optional<QString>& value) {
        return value.value_or(QStringLiteral("-"));
    };
    // The number of rows depends on the printer. A real network printer gives five: interface, IP
    // address, MAC address, connection and full status. A real USB printer gives seven, with four
    // identity rows after the device. Mocks give four for network and three for USB.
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
    if (printer.typePrinter == PrinterType::usb && !printer.isMock) {
        const std::optional<UsbPrinterDevice> plugged = pluggedDevice(printer);
        // The serial the plugged device reports comes first. Otherwise it is taken from the stored
        // device name, so a printer that is unplugged can still show one.
        std::optional<QString> serial =
            plugged && !plugged->serial.isEmpty() ? std::optional<QString>(plugged->serial) : std::nullopt;
        if (!serial && printer.deviceName)
            serial = UsbPrinterIdentity::serialOf(*printer.deviceName);
        // The vendor and product come from the stored printer and stay visible when it is
        // unplugged, while the device node then shows a dash.
        rows << row(i18n(this, QStringLiteral("usb_vendor")), usbIdentifier(printer.vendorId()))
             << row(i18n(this, QStringLiteral("usb_product")), usbIdentifier(printer.productId()))
             << row(i18n(this, QStringLiteral("serial_number")), orDash(serial))
             << row(i18n(this, QStringLiteral("device_node")),
                    plugged ? plugged->devicePath : QStringLiteral("-"));
    }
    // The same word is both the translation key and the status name the screen colours by.
    const QString connection = printer.isConnected ? QStringLiteral("online") : QStringLiteral("offline");
    rows << row(i18n(this, QStringLiteral("status")), i18n(this, connection), connection);
    // The detailed status is listed for real network printers only, so USB printers and mocks end
    // with the connection row.
    if (network && !printer.isMock)
        rows << statusRow(this, printer.status);
    return rows;
}
