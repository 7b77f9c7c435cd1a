#pragma once

#include <platform/usb_printer_directory.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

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
    // The known USB printer named `deviceName`, or none.
    static std::shared_ptr<LocalPrinter> _byName(const PrintersController& printers,
                                                 const QString& deviceName);
    // Hands `device` to the registry (matched or new, as above) and gives the registry's printer for it;
    // `presentNames` are the device names of every printer plugged in now.
    static std::shared_ptr<LocalPrinter> _take(PrintersController& printers, const UsbPrinterDevice& device,
                                               const QSet<QString>& presentNames);

    QPointer<UsbPrinterDirectory> m_directory;
    PrintersController& m_printers;
};
