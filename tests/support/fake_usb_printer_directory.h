#pragma once

#include <platform/usb_printer_directory.h>

// USB printers that the test plugs in and pulls out by hand, for the parts above the platform's directory.
class FakeUsbPrinterDirectory : public UsbPrinterDirectory {
public:
    using UsbPrinterDirectory::UsbPrinterDirectory;

    QList<UsbPrinterDevice> present() override { return m_present; }

    std::optional<UsbPrinterDevice> find(const QString& deviceName) override {
        ++lookups;
        for (const UsbPrinterDevice& device : std::as_const(m_present)) {
            if (device.deviceName == deviceName)
                return device;
        }
        return std::nullopt;
    }

    // Plugs the printer in; one already present under its name is pulled out first (a replug).
    void plug(const UsbPrinterDevice& device) {
        unplug(device.deviceName);
        m_present.append(device);
        Q_EMIT plugged(device);
    }

    // Plugs in a printer of one model under `deviceName`, reached at `devicePath`.
    void plug(const QString& deviceName, const QString& devicePath) {
        plug(UsbPrinterDevice{.deviceName = deviceName,
                              .devicePath = devicePath,
                              .vendorId = QStringLiteral("1208"),
                              .productId = QStringLiteral("514"),
                              .serial = deviceName,
                              .manufacturer = QStringLiteral("Tesmor"),
                              .model = QStringLiteral("Receipt 80")});
    }

    void unplug(const QString& deviceName) {
        for (qsizetype at = 0; at < m_present.size(); ++at) {
            if (m_present.at(at).deviceName == deviceName) {
                const UsbPrinterDevice device = m_present.takeAt(at);
                Q_EMIT unplugged(device);
                return;
            }
        }
    }

    // How often find() was asked: a node is looked up at every attempt.
    int lookups = 0;

private:
    QList<UsbPrinterDevice> m_present;
};
