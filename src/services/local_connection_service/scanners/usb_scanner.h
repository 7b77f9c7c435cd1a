#pragma once

#include <platform/usb_printer_directory.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>

class LocalPrinter;
class PrintersController;

// Brings the registry's USB printers up to date with the printers plugged in: a discovery run lists them
// all, and each plug event of the directory is applied at once. A printer plugged in is matched to a known
// one by its device name first; failing that, to the one known printer of its model whose own device is
// not plugged in (a printer replaced by another of its model, or moved to another port), the configured ones
// before the others. When several could be it, that is logged and nothing is guessed. A printer matched to
// none joins the registry as a connected UsbPrinter (named from its IEEE 1284 device ID) under a deviceID of
// its own: "<vendor>-<product>" for the first of its model, "<vendor>-<product>-<n>" for a further one. One
// pulled out is marked not connected. Developer mode's mock printer is never touched. Without a directory (a
// platform that cannot list USB printers) nothing is found and nothing changes.
//
// A printer that another program has taken from the printer driver (borrowed) stays connected for up to
// borrowBound: it is logged once, the client hears nothing, and jobs may wait for it (waitUntilGivenBack).
// Given back, under its old node or another, it is logged once more; kept away longer, it counts as
// unplugged.
class UsbScanner : public QObject {
    Q_OBJECT
public:
    // How long a borrowed printer may stay away, and so how long a job waits for it: a print spooler prints
    // a ticket in seconds.
    static constexpr std::chrono::milliseconds borrowBound{60'000};

    // How a wait for a borrowed printer ended.
    enum class BorrowEnd { notBorrowed, givenBack, keptAway, unplugged };

    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // Plug events of `directory` (none on a platform that cannot list USB printers) update `printers`.
    UsbScanner(PrintersController& printers, UsbPrinterDirectory* directory, QObject* parent = nullptr);

    UsbPrinterDirectory* directory() const { return m_directory; }

    // Hands every printer plugged in now to `printers` and marks the known USB printers that are not
    // plugged in, and not borrowed, as not connected.
    QCoro::Task<void> discover(PrintersController& printers);

    // Whether another program has the printer known by `deviceName` now.
    bool isBorrowed(const QString& deviceName) const { return m_borrowed.contains(deviceName); }
    // Waits while another program has the printer known by `deviceName`; notBorrowed at once when no one
    // has it.
    QCoro::Task<BorrowEnd> waitUntilGivenBack(QString deviceName);

    // Tests: the borrow bound passes on a clock of their own.
    void setSleepForTesting(Sleep sleep) { m_sleep = std::move(sleep); }

Q_SIGNALS:
    // A plug event has changed the registry outside a discovery run; `configured` when the printer holds a
    // role, so the lists the client is sent concern it.
    void printersChanged(bool configured);
    void borrowEnded(const QString& deviceName, UsbScanner::BorrowEnd end);

private:
    struct Borrow {
        UsbPrinterDevice device;
        // Tells this borrow from a later one of the same printer.
        quint64 number = 0;
    };

    void _onPlugged(const UsbPrinterDevice& device);
    void _onUnplugged(const UsbPrinterDevice& device);
    // The known USB printer named `deviceName`, or none.
    static std::shared_ptr<LocalPrinter> _byName(const PrintersController& printers,
                                                 const QString& deviceName);
    // Hands `device` to the registry (matched or new, as above) and gives the registry's printer for it;
    // `presentNames` are the device names of every printer plugged in now.
    static std::shared_ptr<LocalPrinter> _take(PrintersController& printers, const UsbPrinterDevice& device,
                                               const QSet<QString>& presentNames);
    void _onBorrowed(const UsbPrinterDevice& device);
    QCoro::Task<void> _expire(QString deviceName, quint64 number);
    // Marks the printer not connected and tells; false when the registry has no such printer of its own.
    bool _markUnplugged(const UsbPrinterDevice& device, const QString& line);
    QString _nameOf(const UsbPrinterDevice& device) const;

    QPointer<UsbPrinterDirectory> m_directory;
    PrintersController& m_printers;
    QHash<QString, Borrow> m_borrowed; // by device name
    quint64 m_borrows = 0;
    Sleep m_sleep;
};
