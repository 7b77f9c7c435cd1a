/*
 * Keeps the known printers in one ordered map and turns edits into signals and stored preferences.
 * Apart from setConnected, an edit takes a snapshot of the printer, changes the object in place
 * and passes the difference to _tellChanged, which emits printerChanged under the registry key.
 * Edits of the configuration also rewrite both role lists through _savePrinters. Restored and mock
 * printers enter through addPrinter, which decides between a new entry and a merge into a known
 * one. The key is fixed at insertion while the deviceID may change later, so the two need not
 * agree.
 */
#include "printers_controller.h"

#include <core/translations.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>
#include <services/log_service.h>
#include <services/preference_service.h>

#include <QSet>

namespace {

LocalPrinterList withoutMocks(const LocalPrinterList& printers) {
    LocalPrinterList real;
    for (const auto& printer : printers) {
        if (!printer->isMock)
            real.append(printer);
    }
    return real;
}

// The order matters to the log texts: the role's label first, then the printer's name, with the
// word "null" standing in for a missing name.
QStringList roleLogArguments(const LocalPrinter& printer, PrinterRole role, const I18n& texts) {
    return {PrinterRoleExtension::label(role, texts), printer.name.value_or(QStringLiteral("null"))};
}

// A printer's fields before a change, to tell afterwards what the change touched.
struct Reading {
    LocalPrinter::JsonFields fields;
    bool connected = false;
};

Reading reading(const LocalPrinter& printer) {
    return {printer.jsonFields(), printer.isConnected};
}

// `before` must be taken before the edit, since the printer is changed in place and its old values
// are gone afterwards. A new name together with a new paper size gives 0x01 | 0x02 = 0x03; an edit
// that writes the same values again gives no flags, and _tellChanged then stays silent.
PrintersController::PrinterChanges changesSince(const Reading& before, const LocalPrinter& printer) {
    using Change = PrintersController::PrinterChange;
    const Reading after = reading(printer);
    const LocalPrinter::JsonFields& was = before.fields;
    const LocalPrinter::JsonFields& is = after.fields;
    PrintersController::PrinterChanges changes;
    changes.setFlag(Change::name, was.name != is.name);
    changes.setFlag(Change::paperSize, was.paperSize != is.paperSize);
    changes.setFlag(Change::role, was.role != is.role);
    changes.setFlag(Change::zones, was.zoneIDs != is.zoneIDs);
    // The connection fields share one flag, so a change of port alone and a change of port and
    // address both report just `link`.
    changes.setFlag(Change::link, was.deviceID != is.deviceID || was.deviceName != is.deviceName ||
                                      was.address != is.address || was.macAddress != is.macAddress ||
                                      was.port != is.port || was.vendorId != is.vendorId ||
                                      was.productId != is.productId || was.isBle != is.isBle);
    changes.setFlag(Change::connected, before.connected != after.connected);
    return changes;
}

} // namespace

PrintersController::PrintersController(PreferenceService& preferences, const Translations& translations,
                                       QObject* parent)
    : QObject(parent), m_preferences(preferences), m_translations(translations) {}

LocalPrinterList PrintersController::printers() const {
    return m_printersById.values();
}

// Offline and mock printers count too; _savePrinters takes the mocks out itself.
LocalPrinterList PrintersController::orderPrinters() const {
    LocalPrinterList result;
    for (const auto& printer : m_printersById.values()) {
        if (PrinterRoleExtension::canPrintOrders(printer->role))
            result.append(printer);
    }
    return result;
}

LocalPrinterList PrintersController::invoicePrinters() const {
    LocalPrinterList result;
    for (const auto& printer : m_printersById.values()) {
        if (PrinterRoleExtension::canPrintInvoices(printer->role))
            result.append(printer);
    }
    return result;
}

// Each pass covers the whole registry before the next begins, so a key match on the last printer
// wins over an address match on the first. Null when nothing matches.
std::shared_ptr<LocalPrinter> PrintersController::getPrinter(const QString& id) const {
    if (auto printer = m_printersById.value(id))
        return printer;
    const LocalPrinterList all = m_printersById.values();
    for (const auto& printer : all) {
        if (printer->address() == id)
            return printer;
    }
    for (const auto& printer : all) {
        if (printer->deviceName == id)
            return printer;
    }
    // One "0" is enough here: a USB printer with vendor "0" and product "12" is found under "0-0"
    // as well. With several such printers the first in registry order is returned.
    if (id == QLatin1String("0-0")) {
        for (const auto& printer : all) {
            if (dynamic_cast<const UsbPrinter*>(printer.get()) &&
                (printer->vendorId() == QLatin1String("0") || printer->productId() == QLatin1String("0")))
                return printer;
        }
    }
    return nullptr;
}

LocalPrinterList PrintersController::getPrintersToAssignToRole(PrinterType kind, PrinterRole role) const {
    LocalPrinterList result;
    for (const auto& printer : m_printersById.values()) {
        if (printer->typePrinter != kind || !printer->isConnected)
            continue;
        // Any role other than `invoices` is tested as an order role. Mock printers are not
        // filtered out here, unlike in getDevicesIDsByType.
        const bool hasRole = role == PrinterRole::invoices
                                 ? PrinterRoleExtension::canPrintInvoices(printer->role)
                                 : PrinterRoleExtension::canPrintOrders(printer->role);
        if (!hasRole)
            result.append(printer);
    }
    return result;
}

// Gives the current deviceIDs, which can differ from the registry keys.
QStringList PrintersController::getDevicesIDsByType(PrinterType kind) const {
    QStringList ids;
    for (const auto& printer : m_printersById.values()) {
        if (printer->typePrinter == kind && !printer->isMock)
            ids.append(printer->deviceID());
    }
    return ids;
}

QString PrintersController::freeUsbDeviceID(const QString& vendorId, const QString& productId) const {
    // Both the key and the current deviceID of a printer count as taken. With the deviceID alone,
    // a new printer could be given an old key and replace or collide with the entry kept under it.
    QSet<QString> taken;
    for (const QString& key : m_printersById.keys()) {
        taken.insert(key);
        taken.insert(m_printersById.value(key)->deviceID());
    }
    const QString model = vendorId + QLatin1Char('-') + productId;
    if (!taken.contains(model))
        return model;
    // Ends because the registry is finite and each n gives another ID. With "12-34" and "12-34-2"
    // taken, n = 2 is refused and n = 3 returns "12-34-3".
    for (int n = 2;; ++n) {
        const QString id = UsbPrinter::distinctDeviceID(vendorId, productId, n);
        if (!taken.contains(id))
            return id;
    }
}

// After a merge the registry keeps its own object and not the one passed in, so a caller that goes
// on working with the printer must fetch it through getPrinter, as _addRecoveredPrinters does.
void PrintersController::addPrinter(const std::shared_ptr<LocalPrinter>& printer) {
    QString id = printer->deviceID();
    std::shared_ptr<LocalPrinter> known = getPrinter(id);
    auto* usb = dynamic_cast<UsbPrinter*>(printer.get());
    // Both device names must be present and different to make this a second printer; if either is
    // missing, the two are merged. setDistinctDeviceID comes last because it changes the printer,
    // which must happen only once the other conditions hold. If it returns false, the merge goes
    // ahead.
    if (known && usb && !known->isMock && known->typePrinter == PrinterType::usb && known->deviceName &&
        printer->deviceName && *known->deviceName != *printer->deviceName &&
        usb->setDistinctDeviceID(freeUsbDeviceID(*usb->vendorId(), *usb->productId()))) {
        // The ID is read again because it becomes the key, and clearing `known` leads into the
        // branch that inserts.
        id = usb->deviceID();
        known = nullptr;
    }
    if (!known) {
        LogService::log(m_translations.get(QStringLiteral("new_device_found"), printer->displayName()));
        // Inserted before the signal, so that a slot can already look the printer up by `id`.
        m_printersById.insert(id, printer);
        Q_EMIT printerAdded(id);
        return;
    }
    // Mock printers are never merged into; a real one keeps its name, role, paper size and zones.
    if (known->isMock)
        return;
    const Reading before = reading(*known);
    known->updateDataFromLocalLink(*printer);
    _tellChanged(*known, changesSince(before, *known));
}

// A change of address alone is told but not stored here; only another device name leads to a save.
void PrintersController::updateFoundPrinter(LocalPrinter& known, const LocalPrinter& found) {
    const Reading before = reading(known);
    known.updateDataFromLocalLink(found);
    _tellChanged(known, changesSince(before, known));
    // A configured printer now found under another name (a replacement, another port) is stored under it,
    // so that a restart finds the same one.
    if (known.deviceName != before.fields.deviceName && known.role != PrinterRole::na && !known.isMock)
        _savePrinters();
}

void PrintersController::assignPrinter(LocalPrinter& printer, PrinterRole role) {
    const Reading before = reading(printer);
    printer.setRole(role);
    // Holding the table keeps it alive and makes the role's label and the log line come from the
    // same one.
    const std::shared_ptr<const I18n> texts = m_translations.table();
    LogService::log(texts->getMulti(QStringLiteral("role_added"), roleLogArguments(printer, role, *texts)));
    _tellChanged(printer, changesSince(before, printer));
    Q_EMIT printersChanged();
    _savePrinters();
}

// Only the role goes: the printer object stays in the registry, so references to it remain valid.
void PrintersController::removePrinter(LocalPrinter& printer, PrinterRole role) {
    const Reading before = reading(printer);
    printer.removeRole(role);
    const std::shared_ptr<const I18n> texts = m_translations.table();
    LogService::log(texts->getMulti(QStringLiteral("role_removed"), roleLogArguments(printer, role, *texts)));
    _tellChanged(printer, changesSince(before, printer));
    _savePrinters();
    Q_EMIT printersChanged();
}

// Both fields are overwritten, so a caller changing one must pass the other's present value;
// nullopt clears the name.
void PrintersController::updatePrinterData(LocalPrinter& printer, const std::optional<QString>& name,
                                           int paperSize, Edit edit) {
    const Reading before = reading(printer);
    printer.name = name;
    printer.paperSize = paperSize;
    _tellChanged(printer, changesSince(before, printer));
    // A draft still emits printerChanged, so views follow it. Its values stay on the object, and
    // the next _savePrinters writes them if the printer has a role by then.
    if (edit == Edit::draft)
        return;
    _savePrinters();
    Q_EMIT printersChanged();
}

// Only the zones are taken from the decoded printers. An unknown ID is logged and skipped without
// stopping the rest, and the lists are stored once, after the loop.
void PrintersController::updateFromWebSocket(const LocalPrinterList& printers) {
    for (const auto& decoded : printers) {
        const QString id = decoded->deviceID();
        const std::shared_ptr<LocalPrinter> known = getPrinter(id);
        if (!known) {
            LogService::log(QStringLiteral("Error at updatePrintersData for printer with device id: ") + id);
            continue;
        }
        const Reading before = reading(*known);
        known->zoneIDs = decoded->zoneIDs;
        _tellChanged(*known, changesSince(before, *known));
    }
    _savePrinters();
}

void PrintersController::disconnectByID(const QStringList& ids) {
    for (const QString& id : ids) {
        // getPrinter also accepts an address or a device name here; an ID that matches nothing is
        // skipped.
        if (const auto printer = getPrinter(id))
            setConnected(*printer, false);
    }
}

void PrintersController::setConnected(LocalPrinter& printer, bool connected) {
    // Repeated reports of the same state end here, so listeners hear only real transitions.
    if (printer.isConnected == connected)
        return;
    printer.isConnected = connected;
    _tellChanged(printer, PrinterChange::connected);
}

// Both lists are read before either is added, so a failure while reading leaves the registry as it
// was.
void PrintersController::recoverSavedPrinters() {
    const LocalPrinterList invoices = m_preferences.getSavedPrinters(PreferenceKey::invoicePrinters).values();
    const LocalPrinterList orders = m_preferences.getSavedPrinters(PreferenceKey::orderPrinters).values();
    _addRecoveredPrinters(invoices, PrinterRole::invoices);
    _addRecoveredPrinters(orders, PrinterRole::orders);
}

void PrintersController::_addRecoveredPrinters(const LocalPrinterList& printers, PrinterRole role) {
    for (const auto& printer : printers) {
        addPrinter(printer);
        // Looked up again because addPrinter may have merged the stored copy into another object.
        // The ID is read after that call, since addPrinter may also have given the printer a new
        // one.
        const std::shared_ptr<LocalPrinter> found = getPrinter(printer->deviceID());
        if (!found)
            continue;
        const Reading before = reading(*found);
        // A printer stored in both lists ends with `both`.
        found->setRole(role);
        // An entry without zones does not erase those already there: for a printer stored in both
        // lists, the invoice entry's zones survive an order entry that has none.
        if (!printer->zoneIDs.isEmpty())
            found->zoneIDs = printer->zoneIDs;
        _tellChanged(*found, changesSince(before, *found));
    }
}

// There is no way back within a run, and a second call adds nothing and emits nothing.
void PrintersController::enableDevMode() {
    if (m_isDevMode)
        return;
    m_isDevMode = true;

    auto usb = std::make_shared<UsbPrinter>(QStringLiteral("USB-MOCK-001"),
                                            QStringLiteral("Mock USB Invoice"), QStringLiteral("MOCK-P"),
                                            PrinterRole::invoices, QStringLiteral("MOCK-V"), 2);
    // Marked before addPrinter, which may emit printerAdded at once; slots then already see a
    // connected mock.
    usb->isMock = true;
    usb->isConnected = true;
    addPrinter(usb);

    for (int n = 1; n <= 3; ++n) {
        const QString number = QString::number(n);
        auto network = std::make_shared<NetworkPrinter>(
            QStringLiteral("192.168.1.10") + number, QStringLiteral("NET-MOCK-00") + number,
            QStringLiteral("00:00:00:00:00:0") + number, QStringLiteral("Mock Network Order ") + number, 2,
            std::nullopt, PrinterRole::orders);
        network->isMock = true;
        network->isConnected = true;
        addPrinter(network);
    }

    Q_EMIT devModeChanged();
    Q_EMIT printersChanged();
}

// Rewrites both lists from the registry. A printer that can print for both roles goes into both,
// and one that can print for neither is left out, which is how a removed role reaches the store.
void PrintersController::_savePrinters() {
    m_preferences.setPrinters(PreferenceKey::invoicePrinters, withoutMocks(invoicePrinters()));
    m_preferences.setPrinters(PreferenceKey::orderPrinters, withoutMocks(orderPrinters()));
}

// Compares object identity instead of deviceIDs, because an edit may have changed the deviceID
// since the printer was inserted.
QString PrintersController::_keyOf(const LocalPrinter& printer) const {
    for (const QString& key : m_printersById.keys()) {
        if (m_printersById.value(key).get() == &printer)
            return key;
    }
    return {};
}

void PrintersController::_tellChanged(const LocalPrinter& printer, PrinterChanges changes) {
    if (!changes)
        return;
    // The signal carries the registry key, so listeners can find the printer even when the change
    // touched its deviceID.
    const QString key = _keyOf(printer);
    if (!key.isEmpty())
        Q_EMIT printerChanged(key, changes);
}
