/*
 * Lists the printers behind the kernel driver's nodes through libudev and tells when they come and
 * go. _nodes() makes a full listing and _receive() handles single events; both read a device with
 * _read() and share m_known, which holds each printer under its node's sysfs path with the name it
 * goes by. When a node goes but its USB device stays, the printer moves to m_settling and, after a
 * delay, to m_borrowed, until the node returns or the USB device goes. The maps have no lock, so
 * calls belong on the event loop's thread.
 */
#include "udev_usb_printer_directory.h"

#include "logind_usb_printer_access.h"

#include <services/local_connection_service/usb_printer_identity.h>
#include <services/log_service.h>

#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

namespace {

// Other USB drivers put their nodes into this subsystem as well, hence the tests for a name that
// starts with "lp".
const char* const printerSubsystem = "usbmisc";

// The view points into memory that libudev keeps with `device`, so it must not be used once that
// is released. A null device gives an empty view, just as a missing attribute does, so a parent
// that was not found can be passed in.
QByteArrayView attribute(udev_device* device, const char* name) {
    const char* value = device ? udev_device_get_sysattr_value(device, name) : nullptr;
    return value ? QByteArrayView(value) : QByteArrayView();
}

QString text(const char* value) {
    return value ? QString::fromUtf8(value) : QString();
}

bool isPrinterNode(udev_device* device) {
    const char* name = udev_device_get_sysname(device);
    return name && QByteArrayView(name).startsWith("lp");
}

// A whole USB device, not one of its interfaces, which share the subsystem but have the type
// "usb_interface".
bool isUsbDevice(udev_device* device) {
    const char* subsystem = udev_device_get_subsystem(device);
    const char* type = udev_device_get_devtype(device);
    return subsystem && type && QByteArrayView(subsystem) == "usb" && QByteArrayView(type) == "usb_device";
}

// The driver bound to `device`, empty for none: the sysfs link, else what its uevent says.
QString driverOf(udev_device* device) {
    if (const char* driver = udev_device_get_driver(device))
        return text(driver);
    return text(udev_device_get_property_value(device, "DRIVER"));
}

// An interface the kernel's printer driver takes: printer class 07, subclass 01, protocol 1 to 3 (4 is
// IPP over USB, which the driver leaves alone). Where sysfs does not tell subclass or protocol, the class
// decides.
bool isDriverPrinterInterface(udev_device* printerInterface) {
    const QByteArrayView subclass = attribute(printerInterface, "bInterfaceSubClass");
    const QByteArrayView protocol = attribute(printerInterface, "bInterfaceProtocol");
    if (!subclass.isEmpty() && subclass.trimmed() != "01")
        return false;
    return protocol.isEmpty() || protocol.trimmed() == "01" || protocol.trimmed() == "02" ||
           protocol.trimmed() == "03";
}

// The printer on USB device `usb`, without its node; nothing when its vendor and product identifiers are not
// usable, `problem` then says why. `printerInterface` may be null.
std::optional<UsbPrinterDevice> identify(udev_device* usb, udev_device* printerInterface, QString& problem) {
    const QByteArrayView vendorText = attribute(usb, "idVendor");
    const QByteArrayView productText = attribute(usb, "idProduct");
    const std::optional<QString> vendorId = UsbPrinterIdentity::decimalFromHex(vendorText);
    const std::optional<QString> productId = UsbPrinterIdentity::decimalFromHex(productText);
    // The device name is built from both identifiers, so a printer that lacks one is refused
    // rather than listed under half a name.
    if (!vendorId || !productId) {
        problem =
            QStringLiteral("its USB vendor and product identifiers are not usable (\"%1\", \"%2\")")
                .arg(UsbPrinterIdentity::cleanText(vendorText), UsbPrinterIdentity::cleanText(productText));
        return std::nullopt;
    }
    const QString serial = UsbPrinterIdentity::cleanText(attribute(usb, "serial"));
    const QString portPath = text(udev_device_get_sysname(usb));

    UsbPrinterIdentity::Ieee1284Id id =
        UsbPrinterIdentity::parseIeee1284Id(attribute(printerInterface, "ieee1284_id"));
    // The USB string descriptors stand in for what the device ID does not say.
    if (id.manufacturer.isEmpty())
        id.manufacturer = UsbPrinterIdentity::cleanText(attribute(usb, "manufacturer"));
    // Each of the two is filled in on its own: a device ID that gives only the model keeps it and
    // takes just the manufacturer from the descriptors.
    if (id.model.isEmpty())
        id.model = UsbPrinterIdentity::cleanText(attribute(usb, "product"));

    // The empty text is the device path, which _read() fills in. The name is a first proposal:
    // _nameApart() may replace it by one made without the serial number.
    return UsbPrinterDevice{UsbPrinterIdentity::deviceName(*vendorId, *productId, serial, portPath),
                            QString(),
                            *vendorId,
                            *productId,
                            serial,
                            id.manufacturer,
                            id.model};
}

// What to do about a printer interface without a node, from the driver bound to it (none: empty).
QString withoutNodeAdvice(const QString& driver) {
    if (driver.isEmpty())
        return QStringLiteral(
            "no printer driver serves it. Load the kernel's USB printer driver (sudo modprobe usblp) and "
            "make "
            "sure that no file in /etc/modprobe.d blacklists usblp; the printer is found at the next "
            "discovery run");
    // This driver name shows while a program in user space has claimed the interface, as those
    // built on libusb do.
    if (driver == QLatin1String("usbfs"))
        return QStringLiteral(
            "another program holds it, most likely a print spooler queue for the same printer. Remove "
            "that queue or stop the program; the printer is found once it is given back");
    // One arg() call fills every %1, so the driver's name appears three times.
    return QStringLiteral("the driver %1 serves it instead of the kernel's USB printer driver (usblp). "
                          "Unbind %1 from it or remove what installed %1, then plug the printer in again")
        .arg(driver);
}

} // namespace

UdevUsbPrinterDirectory::UdevUsbPrinterDirectory(QObject* parent) : UsbPrinterDirectory(parent) {
    m_udev = udev_new();
    // The object stays usable without udev: listings come out empty, and no monitor is opened.
    if (!m_udev) {
        LogService::log(QStringLiteral("USB printers cannot be listed: udev is not available"));
        return;
    }
    // Opened before the first listing, so that a printer plugged in between the two is not missed.
    // If it shows up in both, _nodeAdded() recognises it and keeps its name.
    _watch();
    // Printers plugged in before the start are known when they are pulled out.
    present();
}

UdevUsbPrinterDirectory::~UdevUsbPrinterDirectory() {
    // The notifier has to go before the monitor, whose descriptor it watches; left to the parent
    // it would outlive it. The context goes last, after the monitor made from it.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevUsbPrinterDirectory::_watch() {
    // The "udev" source delivers an event after udev has applied its rules, so a new node already
    // has its final access rights; the "kernel" source would be too early. The filters are set
    // before receiving starts, so that no other events queue up.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // USB devices too: a node that goes while its USB device stays has been borrowed, not pulled out.
    if (m_monitor &&
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, printerSubsystem, nullptr) >= 0 &&
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") >= 0 &&
        udev_monitor_enable_receiving(m_monitor) >= 0) {
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &UdevUsbPrinterDirectory::_receive);
        return;
    }
    LogService::log(QStringLiteral("USB printers plugged in or pulled out are not noticed until the next "
                                   "discovery run: the udev monitor cannot be opened"));
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    // Keeps the destructor from releasing the monitor a second time.
    m_monitor = nullptr;
}

// Scans the nodes, settles their names in two passes and then replaces m_known. present() and
// find() both come through here, so a mere lookup renews the known printers too; no signal is sent
// for what has changed.
QList<UdevUsbPrinterDirectory::Node> UdevUsbPrinterDirectory::_nodes() {
    QList<Node> nodes;
    // The node's sysfs path of each of `nodes`.
    QList<QString> sysPaths;
    if (!m_udev)
        return nodes;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev);
    if (!enumerate)
        return nodes;
    udev_enumerate_add_match_subsystem(enumerate, printerSubsystem);
    udev_enumerate_add_match_sysname(enumerate, "lp*");
    // A failed scan is only logged: the entries it did find are still used.
    if (udev_enumerate_scan_devices(enumerate) < 0)
        LogService::log(QStringLiteral("The USB printers could not be listed in full"));
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        // The device can go between the scan and this line.
        if (!device)
            continue;
        if (std::optional<Node> node = _read(device)) {
            // The two lists grow together, as the passes below pair them by index. A node that
            // _read() leaves out must enter neither.
            sysPaths.append(text(udev_device_get_syspath(device)));
            nodes.append(std::move(*node));
        }
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);

    // A printer seen before keeps the name it was announced under; the others get theirs after them.
    QHash<QString, Node> known;
    QSet<QString> taken;
    QList<bool> named(nodes.size(), false);
    // Reused names first, so that a newcomer never takes one.
    for (qsizetype at = 0; at < nodes.size(); ++at) {
        Node& printer = nodes[at];
        const auto before = m_known.constFind(sysPaths.at(at));
        // The same path is not enough, since a node such as lp0 can pass to another printer:
        // identifiers, serial number and device path must agree too. A name already given out in
        // this pass is not given twice.
        if (before != m_known.constEnd() && _isSame(before->device, printer.device) &&
            !taken.contains(before->device.deviceName)) {
            printer.device.deviceName = before->device.deviceName;
            taken.insert(printer.device.deviceName);
            named[at] = true;
        }
    }
    for (qsizetype at = 0; at < nodes.size(); ++at) {
        Node& printer = nodes[at];
        if (!named[at]) {
            // Built anew for each newcomer, so it holds the names given so far. Of two new
            // printers that both report serial "123", the first is named by its port because of
            // the second, and the second likewise, as the first one's record still has that
            // serial. A printer that kept its name in the first pass is not renamed; only the
            // newcomer gives way.
            QList<UsbPrinterDevice> others;
            for (qsizetype other = 0; other < nodes.size(); ++other) {
                if (other != at)
                    others.append(nodes.at(other).device);
            }
            _nameApart(printer, others);
        }
        known.insert(sysPaths.at(at), printer);
    }
    // One gone without its remove event yet stays known until that event, which tells of it.
    for (auto before = m_known.constBegin(); before != m_known.constEnd(); ++before) {
        if (!known.contains(before.key()))
            known.insert(before.key(), before.value());
    }
    m_known = std::move(known);
    return nodes;
}

// Besides listing, logs the printers that have no node, which find() does not do.
QList<UsbPrinterDevice> UdevUsbPrinterDirectory::present() {
    QList<UsbPrinterDevice> printers;
    QSet<QString> withNode;
    for (Node& node : _nodes()) {
        // Collects USB device paths, not node paths: a printer interface without a node can only
        // be matched through the USB device it belongs to.
        withNode.insert(node.usbSysPath);
        printers.append(std::move(node.device));
    }
    _reportPrintersWithoutNode(withNode);
    return printers;
}

// Gives `printer` a name made from its port if one of `others` has its serial number or its name,
// and else leaves it alone. The others are never changed, so a name already in use stays valid.
void UdevUsbPrinterDirectory::_nameApart(Node& printer, const QList<UsbPrinterDevice>& others) {
    const UsbPrinterDevice& device = printer.device;
    for (const UsbPrinterDevice& other : others) {
        // A serial number that another printer of the model plugged in now has as well (cheap printers give
        // every unit the same one) tells nothing apart: such a printer is known by its port.
        const bool sameSerial = !device.serial.isEmpty() && other.vendorId == device.vendorId &&
                                other.productId == device.productId && other.serial == device.serial;
        if (sameSerial || other.deviceName == device.deviceName) {
            // The USB device's name, e.g. "1-1.2", is the last part of its sysfs path.
            const QString portPath = printer.usbSysPath.section(QLatin1Char('/'), -1);
            printer.device.deviceName =
                UsbPrinterIdentity::deviceName(device.vendorId, device.productId, QString(), portPath);
            return;
        }
    }
}

// Leaves the device name out, as a fresh reading carries the proposed name and not the one given
// later. Two units of a model without serial numbers count as the same when one follows the other
// at the same node.
bool UdevUsbPrinterDirectory::_isSame(const UsbPrinterDevice& known, const UsbPrinterDevice& read) {
    return known.vendorId == read.vendorId && known.productId == read.productId &&
           known.serial == read.serial && known.devicePath == read.devicePath;
}

UsbPrinterAccess UdevUsbPrinterDirectory::access() {
    // Read anew on each call, so a rule installed or a session switched in the meantime shows the
    // next time.
    return LogindUsbPrinterAccess(LogindUsbPrinterAccess::systemPaths()).read();
}

// Compares with the names _nodes() settles on, so a printer that was renamed by its port is found
// under that name. Each call costs a full scan.
std::optional<UsbPrinterDevice> UdevUsbPrinterDirectory::find(const QString& deviceName) {
    for (Node& node : _nodes()) {
        if (node.device.deviceName == deviceName)
            return std::move(node.device);
    }
    return std::nullopt;
}

void UdevUsbPrinterDirectory::_receive() {
    // Takes one event for each activation; the notifier fires again while more are waiting. Null
    // means that there was nothing to take after all.
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const QByteArrayView action(udev_device_get_action(device) ? udev_device_get_action(device) : "");
    const QString sysPath = text(udev_device_get_syspath(device));
    if (isUsbDevice(device)) {
        // The arrival of a USB device is passed over, as its printer is told of when the node
        // comes.
        if (action == "remove")
            _usbDeviceRemoved(sysPath);
    } else if (isPrinterNode(device)) {
        if (action == "add")
            _nodeAdded(sysPath, device);
        else if (action == "remove")
            _nodeRemoved(sysPath);
    }
    // Released last, because `action` points into the device's memory.
    udev_device_unref(device);
}

// Names and records the printer, ends a loan that was under way and emits plugged(). For a node
// that returns while still settling, borrowed() goes out first, so that listeners see the loan and
// its end in that order.
void UdevUsbPrinterDirectory::_nodeAdded(const QString& sysPath, udev_device* device) {
    std::optional<Node> node = _read(device);
    if (!node)
        return;
    const auto before = m_known.constFind(sysPath);
    if (before != m_known.constEnd() && _isSame(before->device, node->device)) {
        // Listed already since it came: it keeps the name it was listed under.
        node->device.deviceName = before->device.deviceName;
    } else {
        QList<UsbPrinterDevice> others;
        for (auto other = m_known.constBegin(); other != m_known.constEnd(); ++other) {
            // An entry left at this same path belongs to a printer that the new one replaces, so
            // its name and serial number are no clash.
            if (other.key() != sysPath)
                others.append(other->device);
        }
        _nameApart(*node, others);
    }
    m_known.insert(sysPath, *node);
    // Given back before it settled: it was borrowed all the same, for a moment.
    if (const auto settling = m_settling.constFind(node->usbSysPath); settling != m_settling.constEnd()) {
        // Copied before the erase, which ends the entry that the iterator points to.
        const UsbPrinterDevice taken = *settling;
        m_settling.erase(settling);
        Q_EMIT borrowed(taken);
    }
    m_borrowed.remove(node->usbSysPath);
    // Sent even when a listing has returned the printer already, so listeners must expect a name
    // they have seen.
    Q_EMIT plugged(node->device);
}

// Tells a pulled-out printer from a borrowed one. If the USB device has gone too, unplugged() is
// sent at once; if it is still there, its own removal may be about to follow, so the decision
// waits for _settle() or _usbDeviceRemoved(), whichever comes first.
void UdevUsbPrinterDirectory::_nodeRemoved(const QString& sysPath) {
    // Lets a problem be logged again if an unusable node returns at this path.
    m_reported.remove(sysPath);
    const auto known = m_known.constFind(sysPath);
    if (known == m_known.constEnd())
        return;
    // A copy, as the entry is erased before the signal is sent.
    const Node node = *known;
    m_known.erase(known);
    if (!_exists(node.usbSysPath)) {
        Q_EMIT unplugged(node.device);
        return;
    }
    m_settling.insert(node.usbSysPath, node.device);
    // The path is captured by value because `node` ends with this call, and with `this` as context
    // the timer does nothing once the directory is gone.
    QTimer::singleShot(unplugSettle, this, [this, usbSysPath = node.usbSysPath] { _settle(usbSysPath); });
}

void UdevUsbPrinterDirectory::_settle(const QString& usbSysPath) {
    // The entry may be gone by now: the node has come back or the USB device was removed, and the
    // signal for that has been sent.
    const auto settling = m_settling.constFind(usbSysPath);
    if (settling == m_settling.constEnd())
        return;
    const UsbPrinterDevice device = *settling;
    m_settling.erase(settling);
    // Asks sysfs, as the removal event may still be waiting in the monitor. When that event
    // arrives it finds no entry and sends nothing more.
    if (!_exists(usbSysPath)) {
        Q_EMIT unplugged(device);
        return;
    }
    // Remembered so that pulling the printer out during the loan still sends unplugged(), and so
    // that it is not reported as a printer without a node.
    m_borrowed.insert(usbSysPath, device);
    Q_EMIT borrowed(device);
}

// Ends the wait or the loan of a printer whose USB device goes. One that still has its node is not
// handled here: the removal of the node tells of it. The entry is taken out before the signal, so
// that it is told once.
void UdevUsbPrinterDirectory::_usbDeviceRemoved(const QString& usbSysPath) {
    std::optional<UsbPrinterDevice> gone;
    if (m_settling.contains(usbSysPath))
        gone = m_settling.take(usbSysPath);
    else if (m_borrowed.contains(usbSysPath))
        gone = m_borrowed.take(usbSysPath);
    if (gone)
        Q_EMIT unplugged(*gone);
}

bool UdevUsbPrinterDirectory::_exists(const QString& sysPath) const {
    if (!m_udev || sysPath.isEmpty())
        return false;
    // Making the device fails once sysfs no longer has the path; the object itself is not needed.
    udev_device* device = udev_device_new_from_syspath(m_udev, sysPath.toUtf8().constData());
    if (!device)
        return false;
    udev_device_unref(device);
    return true;
}

// Turns a node into a record, or logs why it is left out. Listings and events both use it, so they
// judge a printer alike. The name in the result is provisional until the caller has compared it
// with the known printers.
std::optional<UdevUsbPrinterDirectory::Node> UdevUsbPrinterDirectory::_read(udev_device* device) {
    const QString sysPath = text(udev_device_get_syspath(device));
    const QString devicePath = text(udev_device_get_devnode(device));
    if (!isPrinterNode(device))
        return std::nullopt;
    if (devicePath.isEmpty()) {
        _reportOnce(sysPath, QStringLiteral("it has no device node"));
        return std::nullopt;
    }
    // Owned by `device`, as every parent.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (!usb) {
        _reportOnce(sysPath, QStringLiteral("no USB device holds it"));
        return std::nullopt;
    }
    // Null is allowed here: identify() then has no device ID to read and turns to the USB device's
    // descriptors.
    udev_device* printerInterface =
        udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
    QString problem;
    std::optional<UsbPrinterDevice> printer = identify(usb, printerInterface, problem);
    if (!printer) {
        _reportOnce(sysPath, problem);
        return std::nullopt;
    }
    printer->devicePath = devicePath;
    // The path is copied as text, so the record outlives `device` and its parents.
    return Node{std::move(*printer), text(udev_device_get_syspath(usb))};
}

// Goes by the path alone, so a different problem at the same path stays unlogged until the node is
// removed. Without this, each discovery run would repeat the line.
void UdevUsbPrinterDirectory::_reportOnce(const QString& sysPath, const QString& problem) {
    if (m_reported.contains(sysPath))
        return;
    m_reported.insert(sysPath);
    LogService::log(QStringLiteral("The USB printer device %1 is left out: %2").arg(sysPath, problem));
}

// Looks at the interfaces instead of the nodes, to tell the user of a printer that is plugged in
// but that the kernel's driver does not serve. `withNode` holds the USB devices that the listing
// has just found with a node.
void UdevUsbPrinterDirectory::_reportPrintersWithoutNode(const QSet<QString>& withNode) {
    if (!m_udev)
        return;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev);
    if (!enumerate)
        return;
    udev_enumerate_add_match_subsystem(enumerate, "usb");
    udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_interface");
    udev_enumerate_add_match_sysattr(enumerate, "bInterfaceClass", "07");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* printerInterface = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (!printerInterface)
            continue;
        // Owned by the interface.
        udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(printerInterface, "usb", "usb_device");
        const QString usbSysPath = usb ? text(udev_device_get_syspath(usb)) : QString();
        QString problem;
        // Printers that are settling or borrowed are left out: their node is missing for a reason
        // already known, and advice on drivers would mislead.
        const std::optional<UsbPrinterDevice> printer =
            usb && isDriverPrinterInterface(printerInterface) && !withNode.contains(usbSysPath) &&
                    !m_settling.contains(usbSysPath) && !m_borrowed.contains(usbSysPath)
                ? identify(usb, printerInterface, problem)
                : std::nullopt;
        if (printer && !m_reportedWithoutNode.contains(printer->deviceName)) {
            // Remembered by name, so that neither later runs nor a second printer interface of the
            // same device log it again.
            m_reportedWithoutNode.insert(printer->deviceName);
            const QString name = UsbPrinterIdentity::printerName({printer->manufacturer, printer->model})
                                     .value_or(printer->deviceName);
            LogService::log(
                QStringLiteral("The USB printer %1 (%2:%3, USB port %4) cannot be printed on, as it "
                               "has no device node: %5")
                    .arg(name, UsbPrinterIdentity::cleanText(attribute(usb, "idVendor")),
                         UsbPrinterIdentity::cleanText(attribute(usb, "idProduct")),
                         text(udev_device_get_sysname(usb)), withoutNodeAdvice(driverOf(printerInterface))));
        }
        // Releases `usb` along with the interface, so this has to come after the log line that
        // reads from both.
        udev_device_unref(printerInterface);
    }
    udev_enumerate_unref(enumerate);
}
