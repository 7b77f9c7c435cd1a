#pragma once

#include <platform/usb_printer_port.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UsblpDoubleChannel;

// One printer behind UsblpDouble, set and watched by the test.
class UsblpDoublePrinter : public QObject {
    Q_OBJECT
public:
    // The byte the printer answers to DLE EOT n; none for no answer.
    using Answer = std::function<std::optional<char>(char n)>;

    // Settings, changed by the test at any time.
    bool bidirectional = true;
    // Takes each transfer on the event loop as it is submitted; false holds it until
    // completeTransfer() (a printer out of paper, or slow).
    bool takesTransfers = true;
    Answer answer;
    // Sends an empty packet before each answer, as some printers do.
    bool emptyPacketBeforeAnswers = false;
    std::optional<UsbPortStatus> portStatus = UsbPortStatus{};

    // What the test sees.
    // The bytes of every transfer that the printer took, in order.
    QByteArray received;
    int opens = 0;
    // The most status requests found in one transfer.
    int largestRequestBurst = 0;
    // Status requests written while an answer to an earlier one was still unread.
    int requestsWhileAnswerUnread = 0;

    bool isPresent() const { return m_present; }
    bool isTransferPending() const { return m_pending; }
    QByteArray inFlight() const { return m_pending ? m_inFlight : QByteArray(); }
    // Whether a channel is open on the printer now.
    bool isOpen() const { return m_openChannels > 0; }

    // The printer takes the transfer on its way.
    void completeTransfer();
    // The transfer on its way (else the next one) fails.
    void failTransfer();
    void clearFailure() { m_failed = false; }
    // A packet the printer sends unasked; empty for an empty packet.
    void say(const QByteArray& packet);
    void unplug();
    void detach() { unplug(); }
    // The node is back (a new driver instance: a channel opened before stays gone).
    void attach();

Q_SIGNALS:
    void stateChanged();

private:
    friend class UsblpDouble;
    friend class UsblpDoubleChannel;

    QByteArray _submit(QByteArrayView bytes);
    void _cancel();

    bool m_present = true;
    int m_generation = 0;
    int m_openChannels = 0;
    bool m_pending = false;
    bool m_failed = false;
    QByteArray m_inFlight;
    QList<QByteArray> m_packets;
};

// The kernel's USB printer driver (usblp) as the hub's port sees it, in process, for the parts above the
// platform's port: each printer is a device path that the test adds. Where the hub's correctness depends on
// it, it behaves as the driver does:
// - a write submits one transfer of up to 8 KiB and returns its length at once ("presumed to complete
//   well"); while a transfer is on its way, writes would block and the channel is not writable;
// - the printer takes a transfer on the event loop (takesTransfers) or when the test says (completeTransfer);
// - a transfer that fails (failTransfer) ends, and every later write fails with EIO (transferFailed) without
//   taking a byte, until clearFailure();
// - pulled out (unplug) or its node taken away while the USB device stays (detach: a spooler borrowing the
//   printer), the transfer on its way is cancelled and every open channel is writable and hung up at once;
//   writes and reads fail with ENODEV (gone) and opens with ENOENT until attach();
// - closing a channel cancels the transfer on its way;
// - a bidirectional printer answers each real-time status request (DLE EOT n) found in a transfer it takes
//   with a packet of its own, read whole; an empty packet reads as 0 bytes;
// - LPGETSTATUS gives the port status the test sets (none: the request fails);
// - one open channel per printer at a time (EBUSY).
class UsblpDouble : public UsbPrinterPort {
public:
    using Printer = UsblpDoublePrinter;

    UsblpDouble();
    ~UsblpDouble() override;
    UsblpDouble(const UsblpDouble&) = delete;
    UsblpDouble& operator=(const UsblpDouble&) = delete;

    // A printer at `devicePath` ("/dev/usb/lp0"); the double owns it.
    Printer& add(const QString& devicePath);
    Printer* printer(const QString& devicePath) const;

    Opened open(const QString& devicePath) override;

    // Makes every open fail so (none: open as the driver would).
    OpenFailure openFailure = OpenFailure::none;

private:
    QHash<QString, std::shared_ptr<Printer>> m_printers;
};
