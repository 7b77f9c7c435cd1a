/*
 * Shows a shared printer object to QML by reading it afresh on each call, with no values cached
 * here. The printer therefore has to be changed before update() is called, because the signals
 * make bindings read the properties again at once.
 */
#include "printer_item.h"

#include <services/local_connection_service/usb_printer_identity.h>

#include <QQmlEngine>

PrinterItem::PrinterItem(std::shared_ptr<LocalPrinter> printer, QObject* parent)
    : QObject(parent), m_printer(std::move(printer)) {
    // Owned by its list model, never by a QML engine's garbage collector.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QString PrinterItem::typePrinter() const {
    return PrinterTypeExtension::name(m_printer->typePrinter);
}

// The device name is optional, so it is checked before use. Printers of other types, and names
// with no serial number in them, give an empty string.
QString PrinterItem::usbSerial() const {
    if (m_printer->typePrinter != PrinterType::usb || !m_printer->deviceName)
        return {};
    return UsbPrinterIdentity::serialOf(*m_printer->deviceName).value_or(QString());
}

QString PrinterItem::usbPort() const {
    if (m_printer->typePrinter != PrinterType::usb || !m_printer->deviceName)
        return {};
    return UsbPrinterIdentity::portOf(*m_printer->deviceName).value_or(QString());
}

QString PrinterItem::role() const {
    return PrinterRoleExtension::name(m_printer->role);
}

void PrinterItem::update(PrintersController::PrinterChanges changes) {
    using Change = PrintersController::PrinterChange;
    // Either flag calls for this signal, and testing both together sends it just once when both
    // are set.
    if (changes.testAnyFlags(Change::name | Change::link))
        Q_EMIT displayNameChanged();
    if (changes.testFlag(Change::name)) {
        Q_EMIT nameChanged();
        Q_EMIT hasNameChanged();
    }
    // A link change alone signals the display name above and these eight properties, but not the
    // name.
    if (changes.testFlag(Change::link)) {
        Q_EMIT deviceIDChanged();
        Q_EMIT deviceNameChanged();
        Q_EMIT addressChanged();
        Q_EMIT macAddressChanged();
        Q_EMIT vendorIdChanged();
        Q_EMIT productIdChanged();
        Q_EMIT usbSerialChanged();
        Q_EMIT usbPortChanged();
    }
    // The width is worked out from the paper size, so the two are signalled together.
    if (changes.testFlag(Change::paperSize)) {
        Q_EMIT paperSizeChanged();
        Q_EMIT paperWidthMmChanged();
    }
    if (changes.testFlag(Change::role))
        Q_EMIT roleChanged();
    if (changes.testFlag(Change::connected))
        Q_EMIT isConnectedChanged();
    if (changes.testFlag(Change::status))
        Q_EMIT statusChanged();
}
