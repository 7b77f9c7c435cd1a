#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// What a USB printer's port tells without asking the printer: the lines of the old parallel interface,
// which the printer keeps up to date on its own. Some printers report fixed bits here.
struct UsbPortStatus {
    bool paperOut = false;
    bool selected = true;
    bool error = false;

    bool operator==(const UsbPortStatus&) const = default;
};

// One open USB printer, written and read without blocking on the one event loop. The printer driver takes
// a write as a transfer to the printer and answers at once; the transfer ends later, well or not.
class UsbPrinterChannel : public QObject {
    Q_OBJECT
public:
    struct Readiness {
        // The last transfer has ended: the next write is taken.
        bool writable = false;
        // An answer of the printer waits to be read.
        bool readable = false;
        // The printer is gone (unplugged, switched off, its driver taken away). A driver may call a gone
        // printer writable at the same time: hung up wins.
        bool hungUp = false;
    };

    enum class WriteStatus {
        // `accepted` bytes were handed to the driver: at most those can reach the printer.
        accepted,
        // A transfer is still on its way: nothing was taken.
        wouldBlock,
        // The printer is gone.
        gone,
        // A transfer to the printer failed (this one or one before it): nothing was taken.
        transferFailed,
        failed,
    };
    struct WriteResult {
        WriteStatus status = WriteStatus::failed;
        qint64 accepted = 0;
        // The system's words, for the log, where a write did not succeed.
        QString reason;
    };

    enum class ReadStatus {
        // `bytes` came; an empty packet from the printer gives none and is not the end of its answers.
        ok,
        // Nothing waits now.
        wouldBlock,
        gone,
        failed,
    };
    struct ReadResult {
        ReadStatus status = ReadStatus::failed;
        QByteArray bytes;
    };

    using QObject::QObject;

    // Whether the printer's answers can be read at all (some printers, and some permissions, allow writing
    // only).
    virtual bool canRead() const = 0;
    virtual WriteResult write(QByteArrayView bytes) = 0;
    virtual ReadResult read() = 0;
    // How the channel is now, without waiting.
    virtual Readiness readiness() = 0;
    // Emits readinessChanged() once when the channel becomes writable (if `writable`), readable (if
    // `readable`) or hung up; watch(false, false) stops watching.
    virtual void watch(bool writable, bool readable) = 0;
    // None when the printer's port has no status (or the printer is gone).
    virtual std::optional<UsbPortStatus> portStatus() = 0;
    // Transfers still on their way are cancelled: wait for writable before closing.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

Q_SIGNALS:
    void readinessChanged();
};

// The platform's access to a USB printer by the device path its directory gives. The host hands one in;
// tests put in a double that behaves as the platform's printer driver does.
class UsbPrinterPort {
public:
    enum class OpenFailure { none, notPresent, noPermission, busy, other };
    struct Opened {
        // None when opening failed.
        std::unique_ptr<UsbPrinterChannel> channel;
        OpenFailure failure = OpenFailure::none;
        // The system's words, for the log.
        QString reason;
    };

    virtual ~UsbPrinterPort() = default;
    virtual Opened open(const QString& devicePath) = 0;
};
