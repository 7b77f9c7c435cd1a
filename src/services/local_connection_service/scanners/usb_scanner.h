#pragma once

#include <platform/usb_printer_directory.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

class PrintersController;

// Brings the registry's USB printers up to date with the printers plugged in: a discovery run lists them
// all, and each plug event of the directory is applied at once. A printer plugged in is handed to the
// registry as a connected UsbPrinter (named from its IEEE 1284 device ID when it is new), one pulled out is
// marked not connected. Developer mode's mock printer is never touched. Without a directory (a platform
// that cannot list USB printers) nothing is found and nothing changes.
class UsbScanner : public QObject {
    Q_OBJECT
public:
    // Plug events of `directory` (none on a platform that cannot list USB printers) update `printers`.
    UsbScanner(PrintersController& printers, UsbPrinterDirectory* directory, QObject* parent = nullptr);

    UsbPrinterDirectory* directory() const { return m_directory; }

    // Hands every printer plugged in now to `printers` and marks the known USB printers that are not
    // plugged in as not connected.
    QCoro::Task<void> discover(PrintersController& printers);

Q_SIGNALS:
    // A plug event has changed the registry outside a discovery run; `configured` when the printer holds a
    // role, so the lists the client is sent concern it.
    void printersChanged(bool configured);

private:
    void _onPlugged(const UsbPrinterDevice& device);
    void _onUnplugged(const UsbPrinterDevice& device);

    QPointer<UsbPrinterDirectory> m_directory;
    PrintersController& m_printers;
};
