#pragma once

#include <fake_usb_printer_directory.h>
#include <platform/usb_printer_port.h>

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A USB receipt printer made of a pseudo-terminal: the hub opens the slave end as the printer's device node,
// the test is the printer on the master end (raw mode), keeps every byte that arrives and answers the
// real-time status requests (DLE EOT n) as `answer` says. A printer that stops reading lets the terminal's
// buffer fill, as a printer out of paper stops taking bytes.
class PtyUsbPrinter : public QObject {
public:
    // The byte the printer answers to DLE EOT n; none for a printer that never answers.
    using Answer = std::function<std::optional<char>(char n)>;

    explicit PtyUsbPrinter(Answer answer = {});
    ~PtyUsbPrinter() override;

    bool isValid() const { return m_master >= 0; }
    const QString& devicePath() const { return m_devicePath; }

    // Stops or resumes taking the bytes the hub writes.
    void setReading(bool reading);
    // Fills what room the terminal has left towards the printer with 'F' bytes, as if the hub had written
    // them, so that the hub's next write takes nothing; gives how many.
    qsizetype fill();
    // Bytes the hub has written that the printer has not read yet.
    qsizetype waiting() const;
    // Sends bytes to the hub unasked.
    void say(const QByteArray& bytes);
    // Pulls the cable: the hub's next write or read on the node fails.
    void unplug();

    QByteArray received;
    Answer answer;

private:
    void _read();

    int m_master = -1;
    // Held so the terminal stays up between the hub's opens of the slave.
    int m_slave = -1;
    QString m_devicePath;
    std::unique_ptr<QSocketNotifier> m_notifier;
    qsizetype m_scanned = 0;
};

// The platform's port, except that open() fails as the test sets: the tests run as root, whom file
// permissions do not stop, and the kernel's printer driver is not there to be busy. The port must outlive
// the channels it opens.
class FailingUsbPrinterPort : public UsbPrinterPort {
public:
    Opened open(const QString& devicePath) override;

    // none: opens for real.
    OpenFailure openError = OpenFailure::none;
    // What the port tells instead of asking the node (a terminal has no port status).
    std::optional<UsbPortStatus> port;
};
