#pragma once

#include <platform/usb_printer_directory.h>

// USB printers that the test plugs in and pulls out by hand, for the parts above the platform's directory.
// Plugging in a printer that is plugged in already moves it: it is pulled out of its old node first.
// A borrowed printer is plugged in again to give it back.
class FakeUsbPrinterDirectory : public UsbPrinterDirectory {
public:
    using UsbPrinterDirectory::UsbPrinterDirectory;

    QList<UsbPrinterDevice> present() override { return m_present; }

    std::optional<UsbPrinterDevice> find(const QString& deviceName) override {
        ++lookups;
        const qsizetype at = indexOf(deviceName);
        return at < 0 ? std::nullopt : std::optional(m_present.at(at));
    }

    void plug(const UsbPrinterDevice& device) {
        unplug(device.deviceName);
        m_present.append(device);
        Q_EMIT plugged(device);
    }

    // A printer of one model, known by `deviceName` and reached at `devicePath`.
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
        const qsizetype at = indexOf(deviceName);
        if (at >= 0)
            Q_EMIT unplugged(m_present.takeAt(at));
    }

    UsbPrinterAccess access() override { return accessFacts; }

    // Another program takes the printer: its node goes while it stays plugged in. plug() gives it back.
    void borrow(const QString& deviceName) {
        const qsizetype at = indexOf(deviceName);
        if (at >= 0)
            Q_EMIT borrowed(m_present.takeAt(at));
    }

    // How often a printer's node has been looked up.
    int lookups = 0;
    // What access() tells.
    UsbPrinterAccess accessFacts;

private:
    qsizetype indexOf(const QString& deviceName) const {
        for (qsizetype at = 0; at < m_present.size(); ++at) {
            if (m_present.at(at).deviceName == deviceName)
                return at;
        }
        return -1;
    }

    QList<UsbPrinterDevice> m_present;
};
