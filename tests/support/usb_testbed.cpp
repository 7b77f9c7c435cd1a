/*
 * Describes printers as umockdev record text, feeds it to a testbed and later changes or removes
 * the devices by sysfs path. plug and plugWithoutNode note the port in m_plugged or m_withoutNode
 * once umockdev has accepted the record, and borrow, giveBack, unplug and remove look it up there,
 * doing nothing for a port they do not find. m_rawNodes remembers which node descriptors are
 * already in raw mode, so its entries must go when their nodes do.
 */
#include "usb_testbed.h"

#include <umockdev.h>

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString interfacePath(const UsbTestPrinter& printer) {
    return UsbTestbed::usbDevicePath(printer.port) + QLatin1Char('/') + printer.port + QStringLiteral(":1.0");
}

QString lpName(const UsbTestPrinter& printer) {
    return QStringLiteral("lp%1").arg(printer.lpNumber);
}

// A sysfs attribute line in the record format: backslashes and newlines escaped.
QString attributeLine(const QString& name, const QString& value) {
    // Backslashes go first: done second, the one written for a newline would be doubled as well.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QStringLiteral("A: %1=%2\n").arg(name, escaped);
}

// The USB device and its printer interface, bound to `driver` (none when empty).
QString deviceRecord(const UsbTestPrinter& printer, const QString& driver) {
    QString text;
    // Parents first: each device's directory exists before its children's.
    text += QStringLiteral("P: %1\n").arg(UsbTestbed::usbDevicePath(printer.port).mid(4));
    text += QStringLiteral("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n");
    text += attributeLine(QStringLiteral("idVendor"), printer.vendorId);
    text += attributeLine(QStringLiteral("idProduct"), printer.productId);
    if (!printer.serial.isEmpty())
        text += attributeLine(QStringLiteral("serial"), printer.serial);
    // The blank line ends the USB device's paragraph; the interface needs one of its own.
    text += QStringLiteral("\n");

    // The record takes paths without the mount point, so mid(4) drops "/sys": "/sys/devices/x"
    // becomes "/devices/x".
    text += QStringLiteral("P: %1\n").arg(interfacePath(printer).mid(4));
    text += QStringLiteral("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n");
    if (!driver.isEmpty())
        text += QStringLiteral("E: DRIVER=%1\n").arg(driver);
    text += attributeLine(QStringLiteral("bInterfaceClass"), QStringLiteral("07"));
    if (!printer.ieee1284Id.isEmpty())
        text += attributeLine(QStringLiteral("ieee1284_id"), printer.ieee1284Id);
    return text;
}

QString nodeRecord(const UsbTestPrinter& printer) {
    QString text = QStringLiteral("P: %1\n").arg(UsbTestbed::nodeSysPath(printer).mid(4));
    text += QStringLiteral("N: usb/%1\n").arg(lpName(printer));
    // The lp number is also the minor number, so printers plugged in together need different ones.
    text += QStringLiteral("E: SUBSYSTEM=usbmisc\nE: DEVNAME=/dev/usb/%1\nE: MAJOR=180\nE: MINOR=%2\n")
                .arg(lpName(printer))
                .arg(printer.lpNumber);
    return text;
}

QString record(const UsbTestPrinter& printer) {
    // The node hangs below the interface, so its record comes after the device's.
    return deviceRecord(printer, QStringLiteral("usblp")) + QStringLiteral("\n") + nodeRecord(printer);
}

} // namespace

UsbTestbed::UsbTestbed() : m_testbed(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() {
    g_object_unref(m_testbed);
}

bool UsbTestbed::isPreloaded() {
    // umockdev's own check answers only once a testbed exists; the library is in the process's map before.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libumockdev-preload");
}

QString UsbTestbed::usbDevicePath(const QString& port) {
    // The device sits directly under usb1 even when its port has a dot: 1-1.2 is a sibling of 1-1
    // here, not its child, so removing 1-1 leaves it in place.
    return QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + port;
}

QString UsbTestbed::nodeSysPath(const UsbTestPrinter& printer) {
    return interfacePath(printer) + QStringLiteral("/usbmisc/") + lpName(printer);
}

QString UsbTestbed::plug(const UsbTestPrinter& printer) {
    if (!add(record(printer)))
        return QString();
    m_plugged.insert(printer.port, printer);
    return QStringLiteral("/dev/usb/") + lpName(printer);
}

bool UsbTestbed::plugWithoutNode(const UsbTestPrinter& printer, const QString& driver) {
    if (!add(deviceRecord(printer, driver)))
        return false;
    m_withoutNode.insert(printer.port);
    return true;
}

void UsbTestbed::borrow(const QString& port) {
    const auto found = m_plugged.constFind(port);
    if (found == m_plugged.constEnd())
        return;
    // As the kernel tells it: the driver lets go of the interface and its node goes; usbfs takes it.
    const QString node = QStringLiteral("/dev/usb/") + lpName(*found);
    uevent(nodeSysPath(*found), QStringLiteral("remove"));
    // nodeFd skips raw mode when a path still maps to the same descriptor number, so an entry that
    // outlived its node could leave a new one unconfigured.
    m_rawNodes.remove(node);
    umockdev_testbed_remove_device(m_testbed, nodeSysPath(*found).toUtf8().constData());
    // The printer stays in m_plugged, so that giveBack can find it and remove can still take its
    // USB device away.
    umockdev_testbed_set_property(m_testbed, interfacePath(*found).toUtf8().constData(), "DRIVER", "usbfs");
}

QString UsbTestbed::giveBack(const QString& port, int lpNumber) {
    const auto found = m_plugged.find(port);
    if (found == m_plugged.end())
        return QString();
    // Changed in the stored entry, so later calls name the new node too: after giveBack("1-1", 2),
    // unplug announces the removal of lp2.
    found->lpNumber = lpNumber;
    // Set before the node's "add" uevent goes out, so that a listener looking at the interface
    // then finds usblp bound again.
    umockdev_testbed_set_property(m_testbed, interfacePath(*found).toUtf8().constData(), "DRIVER", "usblp");
    if (!add(nodeRecord(*found)))
        return QString();
    return QStringLiteral("/dev/usb/") + lpName(*found);
}

void UsbTestbed::unplug(const QString& port) {
    // A printer from plugWithoutNode is not in m_plugged and has no node to announce, so this call
    // leaves it alone; remove takes it away.
    const auto found = m_plugged.constFind(port);
    if (found == m_plugged.constEnd())
        return;
    // As the kernel tells it: the node goes first, while its entries can still be read.
    uevent(nodeSysPath(*found), QStringLiteral("remove"));
    remove(port);
}

void UsbTestbed::remove(const QString& port) {
    // The set's remove tells whether the port was in it, so one call both tests and forgets.
    if (m_withoutNode.remove(port)) {
        umockdev_testbed_remove_device(m_testbed, usbDevicePath(port).toUtf8().constData());
        return;
    }
    const auto found = m_plugged.constFind(port);
    if (found == m_plugged.constEnd())
        return;
    // The node's name is needed before the erase, which ends the iterator. Removing the USB device
    // then takes the interface and node below it along.
    m_rawNodes.remove(QStringLiteral("/dev/usb/") + lpName(*found));
    m_plugged.erase(found);
    umockdev_testbed_remove_device(m_testbed, usbDevicePath(port).toUtf8().constData());
}

bool UsbTestbed::add(const QString& text) {
    GError* error = nullptr;
    const bool added = umockdev_testbed_add_from_string(m_testbed, text.toUtf8().constData(), &error);
    if (error) {
        qWarning("umockdev refused the devices: %s", error->message);
        // The caller owns the error that umockdev hands out.
        g_error_free(error);
    }
    return added;
}

void UsbTestbed::uevent(const QString& sysPath, const QString& action) {
    umockdev_testbed_uevent(m_testbed, sysPath.toUtf8().constData(), action.toUtf8().constData());
}

int UsbTestbed::nodeFd(const QString& devicePath) {
    const int fd = umockdev_testbed_get_dev_fd(m_testbed, devicePath.toUtf8().constData());
    // A descriptor already set up is returned untouched; a different number for the same path
    // means the settings must be made again.
    if (fd < 0 || m_rawNodes.value(devicePath, -1) == fd)
        return fd;
    // Without this the terminal's line discipline would turn bytes such as CR, LF and XON/XOFF.
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    m_rawNodes.insert(devicePath, fd);
    return fd;
}

QByteArray UsbTestbed::readNode(const QString& devicePath) {
    const int fd = nodeFd(devicePath);
    QByteArray bytes;
    if (fd < 0)
        return bytes;
    // Non-blocking for this drain alone: an empty node then gives -1 and ends the loop instead of
    // waiting. The old flags come back because writeNode uses the same descriptor.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    fcntl(fd, F_SETFL, flags);
    return bytes;
}

bool UsbTestbed::writeNode(const QString& devicePath, const QByteArray& bytes) {
    const int fd = nodeFd(devicePath);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    // A write may take only part of the bytes, so the next one continues at `written`. An
    // interrupted write is tried again; another failure gives false, though earlier bytes may
    // already have reached the program.
    while (written < bytes.size()) {
        const ssize_t now = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            return false;
        written += now;
    }
    return true;
}
