#pragma once

#include <models/local_printer.h>
#include <models/ordered_map.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class PreferenceService;
class Translations;

// The registry of every printer known in this run. It owns the printer objects for the whole run (they are
// never taken out, so references held by screens, jobs and messages stay valid), resolves the identities
// that jobs and the client use, gives and takes roles and writes the configuration back to the preferences.
// It tells of every change it makes: printerAdded() and printerChanged() for each printer, devModeChanged(),
// and printersChanged() when the role lists the client sees have changed.
class PrintersController : public QObject {
    Q_OBJECT
public:
    // What a change touched of one printer, so that views update only those fields.
    enum class PrinterChange {
        name = 0x01,
        paperSize = 0x02,
        role = 0x04,
        zones = 0x08,
        // Where and how the printer is reached: address, MAC address, port, device name, USB identifiers.
        link = 0x10,
        connected = 0x20,
        // Told by the status monitor, not by the registry.
        status = 0x40,
    };
    Q_DECLARE_FLAGS(PrinterChanges, PrinterChange)
    Q_FLAG(PrinterChanges)

    // The configuration is read from and written to `preferences`; the log lines are in `translations`.
    PrintersController(PreferenceService& preferences, const Translations& translations,
                       QObject* parent = nullptr);

    // Every known printer under the deviceID it had when it was added, in order of insertion.
    const OrderedMap<QString, std::shared_ptr<LocalPrinter>>& printersByID() const { return m_printersById; }
    bool isDevMode() const { return m_isDevMode; }

    // Queries: new lists in registry order holding the registry's own objects.
    LocalPrinterList printers() const;
    LocalPrinterList orderPrinters() const;
    LocalPrinterList invoicePrinters() const;
    // By key, then address, then device name, then ("0-0" only) a USB printer lacking an identifier.
    std::shared_ptr<LocalPrinter> getPrinter(const QString& id) const;
    // Online printers of the kind that cannot print for the role yet.
    LocalPrinterList getPrintersToAssignToRole(PrinterType kind, PrinterRole role) const;
    QStringList getDevicesIDsByType(PrinterType kind) const;

    // The deviceID for a USB printer of the model `vendorId`-`productId` not known yet: "<vendor>-<product>"
    // while no printer has it, else the first free "<vendor>-<product>-<n>" from n = 2.
    QString freeUsbDeviceID(const QString& vendorId, const QString& productId) const;

    // Changes.
    // A USB printer under a known deviceID but with another device name is another printer of the same
    // model: it joins under a deviceID of its own (freeUsbDeviceID) rather than being merged.
    void addPrinter(const std::shared_ptr<LocalPrinter>& printer);
    // `known` takes over the connection data of `found`, a fresh copy of the same printer (addPrinter's
    // merge, for a caller that has matched the two itself). A configured printer that comes under another
    // device name is stored again.
    void updateFoundPrinter(LocalPrinter& known, const LocalPrinter& found);
    void assignPrinter(LocalPrinter& printer, PrinterRole role);
    void removePrinter(LocalPrinter& printer, PrinterRole role);
    // How a change of name or paper size is kept.
    enum class Edit {
        // Stored with the roles and told to the client.
        stored,
        // For this run only, not told: the add printers dialog names a printer before it has a role.
        draft,
    };
    // The one way the screens name a printer or change its paper size.
    void updatePrinterData(LocalPrinter& printer, const std::optional<QString>& name, int paperSize,
                           Edit edit = Edit::stored);
    void updateFromWebSocket(const LocalPrinterList& printers);
    void disconnectByID(const QStringList& ids);
    // A link to the printer was opened, or the printer has gone. A printer the registry does not hold
    // changes without a signal.
    void setConnected(LocalPrinter& printer, bool connected);
    // Restores the stored configuration; errors reading the store reach the caller.
    void recoverSavedPrinters();
    void enableDevMode();

Q_SIGNALS:
    // The role lists the client sees have changed.
    void printersChanged();
    // A printer joined the registry under `id`; it is the last of printers().
    void printerAdded(const QString& id);
    // The registry changed `changes` of the printer it keeps under `id`.
    void printerChanged(const QString& id, PrintersController::PrinterChanges changes);
    // Developer mode was switched on, with its mock printers.
    void devModeChanged();

private:
    void _addRecoveredPrinters(const LocalPrinterList& printers, PrinterRole role);
    void _savePrinters();
    // The key under which the registry keeps `printer`; empty when it keeps another object.
    QString _keyOf(const LocalPrinter& printer) const;
    void _tellChanged(const LocalPrinter& printer, PrinterChanges changes);

    OrderedMap<QString, std::shared_ptr<LocalPrinter>> m_printersById;
    bool m_isDevMode = false;
    PreferenceService& m_preferences;
    const Translations& m_translations;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PrintersController::PrinterChanges)
