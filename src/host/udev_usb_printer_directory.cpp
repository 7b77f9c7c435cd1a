#include "udev_usb_printer_directory.h"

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
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (!device)
            continue;
        if (std::optional<UsbPrinterDevice> printer = _read(device)) {
            m_known.insert(text(udev_device_get_syspath(device)), *printer);
            printers.append(std::move(*printer));
        }
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    return printers;
}

std::optional<UsbPrinterDevice> UdevUsbPrinterDirectory::find(const QString& deviceName) {
    for (UsbPrinterDevice& printer : present()) {
        if (printer.deviceName == deviceName)
            return std::move(printer);
    }
    return std::nullopt;
}

void UdevUsbPrinterDirectory::_receive() {
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const QByteArrayView action(udev_device_get_action(device) ? udev_device_get_action(device) : "");
    const QString sysPath = text(udev_device_get_syspath(device));
    if (isPrinterNode(device)) {
        if (action == "add") {
            if (std::optional<UsbPrinterDevice> printer = _read(device)) {
                m_known.insert(sysPath, *printer);
                Q_EMIT plugged(*printer);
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

std::optional<UsbPrinterDevice> UdevUsbPrinterDirectory::_read(udev_device* device) {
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

    return UsbPrinterDevice{UsbPrinterIdentity::deviceName(*vendorId, *productId, serial, portPath),
                            node,
                            *vendorId,
                            *productId,
                            serial,
                            id.manufacturer,
                            id.model};
}

void UdevUsbPrinterDirectory::_reportOnce(const QString& sysPath, const QString& problem) {
    if (m_reported.contains(sysPath))
        return;
    m_reported.insert(sysPath);
    LogService::log(QStringLiteral("The USB printer device %1 is left out: %2").arg(sysPath, problem));
}
