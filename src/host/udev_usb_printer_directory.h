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
// event loop. Printers are only looked at here, never opened or claimed. When udev cannot be reached the
// directory lists nothing and tells no plug events; it says so once in the log.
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

private:
    void _watch();
    void _receive();
    // The printer behind a usbmisc device, or nothing (reported once per device) when it lacks what
    // identifies it.
    std::optional<UsbPrinterDevice> _read(udev_device* device);
    void _reportOnce(const QString& sysPath, const QString& problem);

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    // Every printer seen, by its sysfs path: when it is pulled out its attributes are gone already.
    QHash<QString, UsbPrinterDevice> m_known;
    QSet<QString> m_reported;
};
