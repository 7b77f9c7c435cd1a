#pragma once

#include <platform/usb_printer_directory.h>

#include <QHash>
#include <QSet>
#include <QString>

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
class UdevUsbPrinterDirectory : public UsbPrinterDirectory {
    Q_OBJECT
public:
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
    // A printer read from udev, with where it sits.
    struct Found {
        QString sysPath;
        // The USB device's name, e.g. "1-1.2".
        QString portPath;
        UsbPrinterDevice device;
    };

    void _watch();
    void _receive();
    // The printer behind a usbmisc device, or nothing (reported once per device) when it lacks what
    // identifies it.
    std::optional<Found> _read(udev_device* device);
    // Names `printer` by its port when one of the `others` plugged in now goes by its name or is of its
    // model with its serial number.
    static void _nameApart(Found& printer, const QList<UsbPrinterDevice>& others);
    // Whether a printer read now is the one known at its sysfs path.
    static bool _isSame(const UsbPrinterDevice& known, const UsbPrinterDevice& read);
    void _reportOnce(const QString& sysPath, const QString& problem);

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    // Every printer plugged in, by its sysfs path, under the name it was announced with: when it is pulled
    // out its attributes are gone already.
    QHash<QString, UsbPrinterDevice> m_known;
    QSet<QString> m_reported;
};
