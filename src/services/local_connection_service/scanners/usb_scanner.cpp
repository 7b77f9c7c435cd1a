/*
 * Brings the registry up to date along two paths: discover reads the directory's whole list, while
 * its plugged, unplugged and borrowed signals are handled one printer at a time. Both paths look a
 * printer up by device name and share _take for what is plugged in. Borrows live in m_borrowed:
 * _onBorrowed adds an entry and starts a timer, and a plug, an unplug or that timer, whichever
 * comes first, removes it and emits borrowEnded, which wakes the jobs in waitUntilGivenBack.
 */
#include "usb_scanner.h"

#include <core/detached_task.h>
#include <models/usb_printer.h>
#include <platform/usb_printer_directory.h>
#include <services/local_connection_service/usb_printer_identity.h>
#include <services/log_service.h>
#include <services/print_service/printers_controller.h>

#include <QCoroSignal>
#include <QCoroTimer>
#include <QSet>

namespace {

// Role na is what _take and printersChanged read as "not configured", so a printer added from here
// counts as unconfigured until it is given a role.
std::shared_ptr<UsbPrinter> printerFor(const UsbPrinterDevice& device) {
    auto printer = std::make_shared<UsbPrinter>(
        device.deviceName, UsbPrinterIdentity::printerName({device.manufacturer, device.model}),
        device.productId, PrinterRole::na, device.vendorId);
    printer->isConnected = true;
    return printer;
}

// Lookup by name, matching by model and the missing list all filter through this, which is what
// keeps a mock from being matched or disconnected.
bool isRealUsb(const LocalPrinter& printer) {
    return printer.typePrinter == PrinterType::usb && !printer.isMock;
}

QSet<QString> namesOf(const QList<UsbPrinterDevice>& devices) {
    QSet<QString> names;
    for (const UsbPrinterDevice& device : devices)
        names.insert(device.deviceName);
    return names;
}

QString namesText(const LocalPrinterList& printers) {
    QStringList names;
    for (const auto& printer : printers)
        names.append(printer->displayName());
    return names.join(QStringLiteral(", "));
}

qint64 seconds(std::chrono::milliseconds length) {
    return std::chrono::duration_cast<std::chrono::seconds>(length).count();
}

} // namespace

UsbScanner::UsbScanner(PrintersController& printers, UsbPrinterDirectory* directory, QObject* parent)
    : QObject(parent), m_directory(directory), m_printers(printers),
      m_sleep([](std::chrono::milliseconds length) { return QCoro::sleepFor(length); }) {
    // With a null directory no signal is connected, and discover returns before it touches the
    // registry.
    if (!m_directory)
        return;
    connect(m_directory, &UsbPrinterDirectory::plugged, this, &UsbScanner::_onPlugged);
    connect(m_directory, &UsbPrinterDirectory::unplugged, this, &UsbScanner::_onUnplugged);
    connect(m_directory, &UsbPrinterDirectory::borrowed, this, &UsbScanner::_onBorrowed);
}

// Nothing is awaited in here, so no plug event is handled between reading the present list and the
// disconnect at the end.
QCoro::Task<void> UsbScanner::discover(PrintersController& printers) {
    if (!m_directory)
        co_return;
    const QList<UsbPrinterDevice> present = m_directory->present();
    const QSet<QString> presentNames = namesOf(present);
    // Holds addresses for comparison only; they are not dereferenced.
    QSet<const LocalPrinter*> found;
    // Every printer found under its own name first, so that only what is left is matched by model.
    QList<UsbPrinterDevice> unnamed;
    for (const UsbPrinterDevice& device : present) {
        if (const std::shared_ptr<LocalPrinter> known = _byName(printers, device.deviceName)) {
            printers.updateFoundPrinter(*known, *printerFor(device));
            found.insert(known.get());
        } else {
            unnamed.append(device);
        }
    }
    for (const UsbPrinterDevice& device : unnamed)
        found.insert(_take(printers, device, presentNames).get());
    QStringList missing;
    // Collected by device ID, because that is what disconnectByID takes.
    for (const auto& printer : printers.printers()) {
        if (isRealUsb(*printer) && !found.contains(printer.get()))
            missing.append(printer->deviceID());
    }
    // Not there now, yet not gone: its jobs wait for it.
    for (const Borrow& borrow : std::as_const(m_borrowed)) {
        // removeOne does nothing for an ID that is not in the list, so a borrowed printer that was
        // found after all does no harm here.
        if (const std::shared_ptr<LocalPrinter> printer = _byName(printers, borrow.device.deviceName))
            missing.removeOne(printer->deviceID());
    }
    printers.disconnectByID(missing);
}

std::shared_ptr<LocalPrinter> UsbScanner::_byName(const PrintersController& printers,
                                                  const QString& deviceName) {
    for (const auto& printer : printers.printers()) {
        // A printer without a device name equals no text, so it is not found here; it can still be
        // matched by model in _take.
        if (isRealUsb(*printer) && printer->deviceName == deviceName)
            return printer;
    }
    return nullptr;
}

std::shared_ptr<LocalPrinter> UsbScanner::_take(PrintersController& printers, const UsbPrinterDevice& device,
                                                const QSet<QString>& presentNames) {
    const std::shared_ptr<UsbPrinter> fresh = printerFor(device);
    // Plug events come straight here without discover's first pass, so the name has to be tried
    // before the model.
    if (const std::shared_ptr<LocalPrinter> known = _byName(printers, device.deviceName)) {
        printers.updateFoundPrinter(*known, *fresh);
        return known;
    }
    // A known printer of the model whose own device is not plugged in may be this one, replaced by another
    // of its model or moved to another port; the configured ones are asked first.
    LocalPrinterList configured;
    LocalPrinterList unconfigured;
    for (const auto& printer : printers.printers()) {
        // A candidate is a real USB printer with the same vendor and product whose device name is
        // unset or not among those plugged in.
        if (!isRealUsb(*printer) || printer->vendorId() != device.vendorId ||
            printer->productId() != device.productId ||
            (printer->deviceName && presentNames.contains(*printer->deviceName)))
            continue;
        (printer->role == PrinterRole::na ? unconfigured : configured).append(printer);
    }
    // One configured and two unconfigured candidates leave just the configured one, which is
    // taken; two configured ones stay ambiguous, however many unconfigured there are.
    const LocalPrinterList& candidates = configured.isEmpty() ? unconfigured : configured;
    if (candidates.size() == 1) {
        printers.updateFoundPrinter(*candidates.first(), *fresh);
        return candidates.first();
    }
    if (candidates.size() > 1)
        LogService::log(
            QStringLiteral("The USB printer at %1 (%2) could be any of %3, none of which is plugged "
                           "in: it is listed as a new printer rather than guessed; give it the "
                           "role of the one it stands for")
                .arg(device.devicePath, device.deviceName, namesText(candidates)));
    // Set before the printer joins the registry: discover disconnects by device ID, so two
    // printers of a model must not share one.
    fresh->setDistinctDeviceID(printers.freeUsbDeviceID(device.vendorId, device.productId));
    printers.addPrinter(fresh);
    return fresh;
}

// The name is taken by value because the coroutine outlives the caller's expression. Nothing
// suspends between the check and the first wait, so the end of the borrow cannot slip by in
// between.
QCoro::Task<UsbScanner::BorrowEnd> UsbScanner::waitUntilGivenBack(QString deviceName) {
    if (!isBorrowed(deviceName))
        co_return BorrowEnd::notBorrowed;
    while (true) {
        // The signal is shared by all borrows, so the end of another printer's borrow only starts
        // the next wait.
        const auto [name, end] = co_await qCoro(this, &UsbScanner::borrowEnded);
        if (name == deviceName)
            co_return end;
    }
}

// Falls back from the registry's display name to the name in the device ID, then to the bare
// device name, so a log line has something to call the printer.
QString UsbScanner::_nameOf(const UsbPrinterDevice& device) const {
    if (const std::shared_ptr<LocalPrinter> printer = _byName(m_printers, device.deviceName))
        return printer->displayName();
    return UsbPrinterIdentity::printerName({device.manufacturer, device.model}).value_or(device.deviceName);
}

void UsbScanner::_onPlugged(const UsbPrinterDevice& device) {
    const std::shared_ptr<LocalPrinter> printer =
        _take(m_printers, device, namesOf(m_directory ? m_directory->present() : QList{device}));
    // Removed before borrowEnded is emitted, so that a woken job sees isBorrowed as false and the
    // timer still running finds no entry.
    if (m_borrowed.remove(device.deviceName) > 0) {
        // Nothing changed for the client: it was never told the printer had gone.
        LogService::log(QStringLiteral("USB printer %1 was given back (%2)")
                            .arg(printer->displayName(), device.devicePath));
        Q_EMIT borrowEnded(device.deviceName, BorrowEnd::givenBack);
        return;
    }
    LogService::log(
        QStringLiteral("USB printer %1 plugged in (%2)").arg(printer->displayName(), device.devicePath));
    Q_EMIT printersChanged(printer->role != PrinterRole::na);
}

void UsbScanner::_onUnplugged(const UsbPrinterDevice& device) {
    // The entry goes first and the registry is updated next; waiting jobs are woken last, when the
    // printer is already marked not connected.
    const bool wasBorrowed = m_borrowed.remove(device.deviceName) > 0;
    _markUnplugged(device, QStringLiteral("USB printer %1 unplugged"));
    if (wasBorrowed)
        Q_EMIT borrowEnded(device.deviceName, BorrowEnd::unplugged);
}

// `line` carries a %1 for the display name. On false nothing was logged or emitted, which lets
// _expire write its own line instead.
bool UsbScanner::_markUnplugged(const UsbPrinterDevice& device, const QString& line) {
    const std::shared_ptr<LocalPrinter> printer = _byName(m_printers, device.deviceName);
    if (!printer)
        return false;
    m_printers.setConnected(*printer, false);
    LogService::log(line.arg(printer->displayName()));
    Q_EMIT printersChanged(printer->role != PrinterRole::na);
    return true;
}

void UsbScanner::_onBorrowed(const UsbPrinterDevice& device) {
    // A repeated report neither logs again nor restarts the bound, which runs from the first one.
    if (isBorrowed(device.deviceName))
        return;
    // Borrowed at 0 s as number 1, given back at 10 s and borrowed at 20 s as number 2: the first
    // timer ends at 60 s, finds number 2 and leaves it, and the second ends at 80 s.
    const quint64 number = ++m_borrows;
    m_borrowed.insert(device.deviceName, Borrow{device, number});
    LogService::log(QStringLiteral("USB printer %1 at %2 was taken by another program, most likely a print "
                                   "spooler queue for the same printer: its jobs wait until it is given "
                                   "back, at most %3 s")
                        .arg(_nameOf(device), device.devicePath)
                        .arg(seconds(borrowBound)));
    startDetached(_expire(device.deviceName, number));
}

QCoro::Task<void> UsbScanner::_expire(QString deviceName, quint64 number) {
    // The scanner may be destroyed during the wait, so no member is touched after it until this
    // pointer has been checked. The sleep function is copied into the coroutine for the same
    // reason.
    const QPointer<UsbScanner> self(this);
    const Sleep sleep = m_sleep;
    QCoro::Task<void> waiting = sleep(borrowBound);
    co_await std::move(waiting);
    if (!self)
        co_return;
    const auto borrow = m_borrowed.constFind(deviceName);
    if (borrow == m_borrowed.constEnd() || borrow->number != number)
        co_return;
    // Copied out because erasing the entry ends the life of what the iterator points to.
    const UsbPrinterDevice device = borrow->device;
    m_borrowed.erase(borrow);
    // Joined with + because arg() would put the number into %1, which is kept for the printer's
    // name.
    const QString keptAway = QStringLiteral("USB printer %1 was not given back within ") +
                             QString::number(seconds(borrowBound)) + QStringLiteral(" s");
    if (!_markUnplugged(device, keptAway + QStringLiteral(": it counts as unplugged")))
        LogService::log(keptAway.arg(_nameOf(device)));
    Q_EMIT borrowEnded(deviceName, BorrowEnd::keptAway);
}
