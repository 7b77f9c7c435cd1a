#pragma once

#include <platform/usb_printer_port.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class UsbPrinterDirectory;

// One open device node of a USB printer, for one attempt: written and read without blocking, on the one
// event loop. Failures are UsbPrinterError.
class UsbPrinterLink {
public:
    // Finds the printer as it is plugged in now and opens its device node.
    static std::shared_ptr<UsbPrinterLink> open(UsbPrinterDirectory& directory, UsbPrinterPort& port,
                                                const QString& deviceName);

    UsbPrinterLink(UsbPrinterPort& port, QString deviceName, QString devicePath,
                   UsbPrinterPort::Opened opened);
    ~UsbPrinterLink();
    UsbPrinterLink(const UsbPrinterLink&) = delete;
    UsbPrinterLink& operator=(const UsbPrinterLink&) = delete;

    // Writes every byte. Fails when the device goes away, or when `stallBound` passes without the printer
    // taking a single byte: a printer out of paper stops taking bytes, and the kernel would wait for ever.
    // The failure tells how many bytes the printer took.
    QCoro::Task<void> write(QByteArray data, std::chrono::milliseconds stallBound);
    // Drops what the printer sent earlier, writes `request` and gives what comes back once `answerLength`
    // bytes have come or `wait` has passed; nothing when the printer's answers cannot be read. Never fails.
    QCoro::Task<QByteArray> query(QByteArray request, qsizetype answerLength, std::chrono::milliseconds wait);
    std::optional<UsbPortStatus> portStatus();
    // Bytes already taken still reach the printer.
    void close();

    bool isOpen() const { return m_fd >= 0; }
    bool isReadable() const { return m_readable; }
    const QString& devicePath() const { return m_devicePath; }

private:
    // Appends what can be read now; false when nothing more will come.
    bool _readAvailable(QByteArray& bytes);

    UsbPrinterPort& m_port;
    QString m_deviceName;
    QString m_devicePath;
    int m_fd = -1;
    bool m_readable = false;
};
