#pragma once

#include <platform/usb_printer_directory.h>

// USB printers that the test plugs in and pulls out by hand, for the parts above the platform's directory.
class FakeUsbPrinterDirectory : public UsbPrinterDirectory {
public:
    using UsbPrinterDirectory::UsbPrinterDirectory;

    QList<UsbPrinterDevice> present() override { return m_present; }

    std::optional<UsbPrinterDevice> find(const QString& deviceName) override {
        for (const UsbPrinterDevice& device : std::as_const(m_present)) {
            if (device.deviceName == deviceName)
                return device;
        }
        return std::nullopt;
    }

    void plug(const UsbPrinterDevice& device) {
        m_present.append(device);
        Q_EMIT plugged(device);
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

private:
    QList<UsbPrinterDevice> m_present;
};
