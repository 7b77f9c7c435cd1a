#pragma once

#include "usb_status_knowledge.h"

#include <core/app_error.h>
#include <models/network_device.h>
#include <models/printer_type.h>
#include <platform/usb_printer_port.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class QTcpSocket;
class UsbPrinterDirectory;
class UsbPrinterLink;

// Where the connector reaches a printer, one form per printer kind.
struct NetworkPrinterInput {
    QString host;
    quint16 port = printingPort;
    std::chrono::milliseconds timeout{10'000};
};
struct UsbPrinterInput {
    QString deviceName;
};
struct BluetoothPrinterInput {
    QString deviceName;
};
using PrinterInput = std::variant<NetworkPrinterInput, UsbPrinterInput, BluetoothPrinterInput>;

// A request the connector cannot serve at all on this platform.
class PrinterConnectorError : public AppError {
public:
    using AppError::AppError;
};

// The link to one printer at a time. Network printers get a TCP connection; USB printers get their device
// node, found through the directory of the USB printers plugged in now (without a directory, and for
// Bluetooth, requests fail with PrinterConnectorError). Failures on a USB printer are UsbPrinterError, which
// says why and at most how many bytes reached the printer. The methods are virtual so that tests can put a
// double in its place.
class PrinterConnector {
public:
    // How long the printer may take to accept the bytes of one send; on USB, how long a write may go
    // without progress.
    static constexpr std::chrono::milliseconds defaultSendTimeout{10'000};

    // USB printers are found in `usbPrinters` and opened through `usbPort`, the platform's; both must
    // outlive the connector. Without either, USB requests fail with PrinterConnectorError.
    explicit PrinterConnector(UsbPrinterDirectory* usbPrinters = nullptr, UsbPrinterPort* usbPort = nullptr);
    virtual ~PrinterConnector();
    PrinterConnector(const PrinterConnector&) = delete;
    PrinterConnector& operator=(const PrinterConnector&) = delete;

    // Opens the link, replacing the one held; false when it cannot be opened within the input's time-out.
    virtual QCoro::Task<bool> connect(PrinterInput input, PrinterType type);
    // Writes every byte and waits until the printer has taken them; the link
    // stays open for status requests. On USB the printer is first asked how it is (UsbJobPreflight): out
    // of paper or with its cover open, nothing is written and the send fails. False when nothing is
    // connected, writing fails or the printer does not take the bytes within the send time-out: a printer
    // that stops reading must not hold its caller for ever.
    virtual QCoro::Task<bool> send(PrinterType type, QByteArray bytes);
    // Writes `request` on the held link and gives what the printer sent back once `answerLength` bytes
    // have come, the link has closed or `wait` has passed: possibly nothing, possibly more. On USB,
    // `request` is `answerLength` requests of one answer byte each, sent one at a time
    // (UsbPrinterLink::query). Never fails.
    virtual QCoro::Task<QByteArray> query(PrinterType type, QByteArray request, qsizetype answerLength,
                                          std::chrono::milliseconds wait);
    // Closes the held link (bytes already taken still reach the printer) and drops it.
    virtual QCoro::Task<bool> disconnect(PrinterType type);
    // What the held USB link's port tells without asking the printer; none for other links.
    virtual std::optional<UsbPortStatus> portStatus(PrinterType type);

    // Tests: fake printers listen on another port; a stalled printer gives way sooner.
    void setPortForTesting(std::optional<quint16> port) { m_testPort = port; }
    void setSendTimeoutForTesting(std::chrono::milliseconds timeout) { m_sendTimeout = timeout; }

private:
    static PrinterConnectorError _unsupported(PrinterType type);
    void _drop();

    std::shared_ptr<QTcpSocket> m_socket;
    UsbPrinterDirectory* m_usbPrinters = nullptr;
    UsbPrinterPort* m_usbPort = nullptr;
    // What each USB printer has shown of its status reports, for the whole run.
    UsbStatusKnowledge m_usbStatus;
    std::shared_ptr<UsbPrinterLink> m_usbLink;
    std::optional<quint16> m_testPort;
    std::chrono::milliseconds m_sendTimeout = defaultSendTimeout;
};
