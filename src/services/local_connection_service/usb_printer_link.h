#pragma once

#include <platform/usb_printer_port.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class UsbPrinterDirectory;

// One open USB printer, for one attempt: written and read without blocking, on the one event loop, through
// the platform's channel. Failures are UsbPrinterError.
class UsbPrinterLink {
public:
    // Finds the printer as it is plugged in now and opens it.
    static std::shared_ptr<UsbPrinterLink> open(UsbPrinterDirectory& directory, UsbPrinterPort& port,
                                                const QString& deviceName);

    UsbPrinterLink(QString deviceName, QString devicePath, std::unique_ptr<UsbPrinterChannel> channel);
    ~UsbPrinterLink();
    UsbPrinterLink(const UsbPrinterLink&) = delete;
    UsbPrinterLink& operator=(const UsbPrinterLink&) = delete;

    // Writes every byte and waits until the last transfer has ended. Fails when the printer goes away
    // (also after the driver took the last bytes: hung up wins over writable), when the driver reports a
    // failed transfer, or when `stallBound` passes without the printer taking a single byte: a printer out
    // of paper stops taking bytes, and the kernel would wait for ever. The failure tells how many bytes the
    // driver took, so at most those reached the printer.
    QCoro::Task<void> write(QByteArray data, std::chrono::milliseconds stallBound);
    // Sends `requests`, `answerLength` real-time requests of equal length each answered by one byte, one at
    // a time: drops what the printer sent before each, writes it and reads its answer before the next. Gives
    // the answers that came; stops at the first request left unanswered within `wait`. Nothing when the
    // printer's answers cannot be read. Never fails.
    QCoro::Task<QByteArray> query(QByteArray requests, qsizetype answerLength,
                                  std::chrono::milliseconds wait);
    std::optional<UsbPortStatus> portStatus();
    // Transfers still on their way are cancelled: write() has waited for them.
    void close();

    bool isOpen() const { return m_channel && m_channel->isOpen(); }
    bool isReadable() const { return isOpen() && m_channel->canRead(); }
    const QString& deviceName() const { return m_deviceName; }
    const QString& devicePath() const { return m_devicePath; }

private:
    // Reads away what the printer sent earlier; false when the printer is gone.
    bool _dropStale();
    // Writes one request; false when it could not be sent before the deadline.
    QCoro::Task<bool> _send(QByteArray request, std::chrono::milliseconds wait);
    // Reads until `length` bytes have come or the time is up.
    QCoro::Task<QByteArray> _answer(qsizetype length, std::chrono::milliseconds wait);

    QString m_deviceName;
    QString m_devicePath;
    std::unique_ptr<UsbPrinterChannel> m_channel;
};
