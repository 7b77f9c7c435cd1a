#pragma once

#include <platform/usb_printer_directory.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>

struct udev;
struct udev_device;
struct udev_monitor;
class QSocketNotifier;

// The USB receipt printers that the kernel's printer driver serves (/dev/usb/lpN, udev subsystem
// "usbmisc"), read through libudev, and their plug events from a udev monitor whose socket is watched on the
// event loop. Two printers plugged in at once never go by the same device name: printers of one model that
// share a serial number are named by their port, except one listed under its serial number already, which
// keeps that name while it stays plugged in. Printers are only looked at here, never opened or claimed.
// When udev cannot be reached the directory lists nothing and tells no plug events; it says so once in the
// log.
//
// A node that goes while its USB device stays is a printer that another program has taken from the driver
// (borrowed()), not one pulled out. A USB printer that the driver does not serve at all (no node) cannot be
// printed on: each listing of the printers says so once per printer and run, with what to do.
class UdevUsbPrinterDirectory : public UsbPrinterDirectory {
    Q_OBJECT
public:
    // How long after its node a pulled printer's USB device may take to go: the kernel removes the node
    // first, and its uevent may arrive while the USB device is still in sysfs.
    static constexpr std::chrono::milliseconds unplugSettle{250};

    explicit UdevUsbPrinterDirectory(QObject* parent = nullptr);
    ~UdevUsbPrinterDirectory() override;
    UdevUsbPrinterDirectory(const UdevUsbPrinterDirectory&) = delete;
    UdevUsbPrinterDirectory& operator=(const UdevUsbPrinterDirectory&) = delete;

    // Whether plug events are being received.
    bool isWatching() const { return m_notifier != nullptr; }

    QList<UsbPrinterDevice> present() override;
    std::optional<UsbPrinterDevice> find(const QString& deviceName) override;
    UsbPrinterAccess access() override;

private:
    // A printer's node and the USB device above it.
    struct Node {
        UsbPrinterDevice device;
        QString usbSysPath;
    };

    void _watch();
    void _receive();
    void _nodeAdded(const QString& sysPath, udev_device* device);
    void _nodeRemoved(const QString& sysPath);
    void _settle(const QString& usbSysPath);
    void _usbDeviceRemoved(const QString& usbSysPath);
    bool _exists(const QString& sysPath) const;
    QList<Node> _nodes();
    // The printer behind a usbmisc device, or nothing (reported once per device) when it lacks what
    // identifies it.
    std::optional<Node> _read(udev_device* device);
    // Names `printer` by its port when one of the `others` plugged in now goes by its name or is of its
    // model with its serial number.
    static void _nameApart(Node& printer, const QList<UsbPrinterDevice>& others);
    // Whether a printer read now is the one known at its sysfs path.
    static bool _isSame(const UsbPrinterDevice& known, const UsbPrinterDevice& read);
    void _reportOnce(const QString& sysPath, const QString& problem);
    // Logs, once per printer and run, each USB printer-class device without a node that is not known to be
    // borrowed. `withNode`: the USB devices whose printer has a node.
    void _reportPrintersWithoutNode(const QSet<QString>& withNode);

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    // Every printer seen, by its node's sysfs path, under the name it was announced with: when it is pulled
    // out its attributes are gone already.
    QHash<QString, Node> m_known;
    // Printers whose node went while their USB device stayed, by the USB device's sysfs path: settling
    // until unplugSettle has passed, then borrowed until the node is back or the USB device goes.
    QHash<QString, UsbPrinterDevice> m_settling;
    QHash<QString, UsbPrinterDevice> m_borrowed;
    QSet<QString> m_reported;
    // Device names of the printers without a node already logged.
    QSet<QString> m_reportedWithoutNode;
};
