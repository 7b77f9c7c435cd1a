#include "udev_usb_printer_directory.h"

#include "logind_usb_printer_access.h"

#include <services/local_connection_service/usb_printer_identity.h>
#include <services/log_service.h>

#include <QSocketNotifier>

#include <libudev.h>

namespace {

const char* const printerSubsystem = "usbmisc";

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

} // namespace

UdevUsbPrinterDirectory::UdevUsbPrinterDirectory(QObject* parent) : UsbPrinterDirectory(parent) {
    m_udev = udev_new();
    if (!m_udev) {
        LogService::log(QStringLiteral("USB printers cannot be listed: udev is not available"));
        return;
    }
    _watch();
    // Printers plugged in before the start are known when they are pulled out.
    present();
}

UdevUsbPrinterDirectory::~UdevUsbPrinterDirectory() {
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevUsbPrinterDirectory::_watch() {
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor &&
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, printerSubsystem, nullptr) >= 0 &&
        udev_monitor_enable_receiving(m_monitor) >= 0) {
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &UdevUsbPrinterDirectory::_receive);
        return;
    }
    LogService::log(QStringLiteral("USB printers plugged in or pulled out are not noticed until the next "
                                   "discovery run: the udev monitor cannot be opened"));
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
}

QList<UsbPrinterDevice> UdevUsbPrinterDirectory::present() {
    QList<UsbPrinterDevice> printers;
    if (!m_udev)
        return printers;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev);
    if (!enumerate)
        return printers;
    udev_enumerate_add_match_subsystem(enumerate, printerSubsystem);
    udev_enumerate_add_match_sysname(enumerate, "lp*");
    if (udev_enumerate_scan_devices(enumerate) < 0)
        LogService::log(QStringLiteral("The USB printers could not be listed in full"));
    QList<Found> found;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (!device)
            continue;
        if (std::optional<Found> printer = _read(device))
            found.append(std::move(*printer));
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);

    // A printer seen before keeps the name it was announced under; the others get theirs after them.
    QHash<QString, UsbPrinterDevice> known;
    QSet<QString> taken;
    QList<bool> named(found.size(), false);
    // Reused names first, so that a newcomer never takes one.
    for (qsizetype at = 0; at < found.size(); ++at) {
        Found& printer = found[at];
        const auto before = m_known.constFind(printer.sysPath);
        if (before != m_known.constEnd() && _isSame(*before, printer.device) &&
            !taken.contains(before->deviceName)) {
            printer.device.deviceName = before->deviceName;
            taken.insert(printer.device.deviceName);
            named[at] = true;
        }
    }
    for (qsizetype at = 0; at < found.size(); ++at) {
        Found& printer = found[at];
        if (!named[at]) {
            QList<UsbPrinterDevice> others;
            for (qsizetype other = 0; other < found.size(); ++other) {
                if (other != at)
                    others.append(found.at(other).device);
            }
            _nameApart(printer, others);
        }
        known.insert(printer.sysPath, printer.device);
        printers.append(printer.device);
    }
    // One gone without its remove event yet stays known until that event, which tells of it.
    for (auto before = m_known.constBegin(); before != m_known.constEnd(); ++before) {
        if (!known.contains(before.key()))
            known.insert(before.key(), before.value());
    }
    m_known = std::move(known);
    return printers;
}

void UdevUsbPrinterDirectory::_nameApart(Found& printer, const QList<UsbPrinterDevice>& others) {
    const UsbPrinterDevice& device = printer.device;
    for (const UsbPrinterDevice& other : others) {
        // A serial number that another printer of the model plugged in now has as well (cheap printers give
        // every unit the same one) tells nothing apart: such a printer is known by its port.
        const bool sameSerial = !device.serial.isEmpty() && other.vendorId == device.vendorId &&
                                other.productId == device.productId && other.serial == device.serial;
        if (sameSerial || other.deviceName == device.deviceName) {
            printer.device.deviceName = UsbPrinterIdentity::deviceName(device.vendorId, device.productId,
                                                                       QString(), printer.portPath);
            return;
        }
    }
}

std::optional<UsbPrinterDevice> UdevUsbPrinterDirectory::find(const QString& deviceName) {
    for (UsbPrinterDevice& printer : present()) {
        if (printer.deviceName == deviceName)
            return std::move(printer);
    }
    return std::nullopt;
}

bool UdevUsbPrinterDirectory::_isSame(const UsbPrinterDevice& known, const UsbPrinterDevice& read) {
    return known.vendorId == read.vendorId && known.productId == read.productId &&
           known.serial == read.serial && known.devicePath == read.devicePath;
}

UsbPrinterAccess UdevUsbPrinterDirectory::access() {
    return LogindUsbPrinterAccess(LogindUsbPrinterAccess::systemPaths()).read();
}

void UdevUsbPrinterDirectory::_receive() {
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const QByteArrayView action(udev_device_get_action(device) ? udev_device_get_action(device) : "");
    const QString sysPath = text(udev_device_get_syspath(device));
    if (isPrinterNode(device)) {
        if (action == "add") {
            if (std::optional<Found> printer = _read(device)) {
                const auto before = m_known.constFind(sysPath);
                if (before != m_known.constEnd() && _isSame(*before, printer->device)) {
                    // Listed already since it came: it keeps the name it was listed under.
                    printer->device.deviceName = before->deviceName;
                } else {
                    QList<UsbPrinterDevice> others;
                    for (auto other = m_known.constBegin(); other != m_known.constEnd(); ++other) {
                        if (other.key() != sysPath)
                            others.append(other.value());
                    }
                    _nameApart(*printer, others);
                }
                m_known.insert(sysPath, printer->device);
                Q_EMIT plugged(printer->device);
            }
        } else if (action == "remove") {
            m_reported.remove(sysPath);
            const auto known = m_known.constFind(sysPath);
            if (known != m_known.constEnd()) {
                const UsbPrinterDevice printer = *known;
                m_known.erase(known);
                Q_EMIT unplugged(printer);
            }
        }
    }
    udev_device_unref(device);
}

std::optional<UdevUsbPrinterDirectory::Found> UdevUsbPrinterDirectory::_read(udev_device* device) {
    const QString sysPath = text(udev_device_get_syspath(device));
    const QString node = text(udev_device_get_devnode(device));
    if (!isPrinterNode(device))
        return std::nullopt;
    if (node.isEmpty()) {
        _reportOnce(sysPath, QStringLiteral("it has no device node"));
        return std::nullopt;
    }
    // Owned by `device`, as every parent.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (!usb) {
        _reportOnce(sysPath, QStringLiteral("no USB device holds it"));
        return std::nullopt;
    }
    const QByteArrayView vendorText = attribute(usb, "idVendor");
    const QByteArrayView productText = attribute(usb, "idProduct");
    const std::optional<QString> vendorId = UsbPrinterIdentity::decimalFromHex(vendorText);
    const std::optional<QString> productId = UsbPrinterIdentity::decimalFromHex(productText);
    if (!vendorId || !productId) {
        _reportOnce(
            sysPath,
            QStringLiteral("its USB vendor and product identifiers are not usable (\"%1\", \"%2\")")
                .arg(UsbPrinterIdentity::cleanText(vendorText), UsbPrinterIdentity::cleanText(productText)));
        return std::nullopt;
    }
    const QString serial = UsbPrinterIdentity::cleanText(attribute(usb, "serial"));
    const QString portPath = text(udev_device_get_sysname(usb));

    udev_device* printerInterface =
        udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
    UsbPrinterIdentity::Ieee1284Id id =
        UsbPrinterIdentity::parseIeee1284Id(attribute(printerInterface, "ieee1284_id"));
    // The USB string descriptors stand in for what the device ID does not say.
    if (id.manufacturer.isEmpty())
        id.manufacturer = UsbPrinterIdentity::cleanText(attribute(usb, "manufacturer"));
    if (id.model.isEmpty())
        id.model = UsbPrinterIdentity::cleanText(attribute(usb, "product"));

    return Found{sysPath, portPath,
                 UsbPrinterDevice{UsbPrinterIdentity::deviceName(*vendorId, *productId, serial, portPath),
                                  node, *vendorId, *productId, serial, id.manufacturer, id.model}};
}

void UdevUsbPrinterDirectory::_reportOnce(const QString& sysPath, const QString& problem) {
    if (m_reported.contains(sysPath))
        return;
    m_reported.insert(sysPath);
    LogService::log(QStringLiteral("The USB printer device %1 is left out: %2").arg(sysPath, problem));
}
