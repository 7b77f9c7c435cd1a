#pragma once

#include <models/local_printer.h>
#include <models/ordered_map.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class PreferenceService;

// The registry of every printer known in this run. It owns the printer objects for the whole run (they are
// never taken out, so references held by screens, jobs and messages stay valid), resolves the identities
// that jobs and the client use, gives and takes roles and writes the configuration back to the preferences.
// Listeners learn from printersChanged() when a role, a name or a paper size has changed.
class PrintersController : public QObject {
    Q_OBJECT
public:
    // The configuration is read from and written to `preferences`.
    explicit PrintersController(PreferenceService& preferences, QObject* parent = nullptr);

    // Every known printer under the deviceID it had when it was added, in order of insertion.
    const OrderedMap<QString, std::shared_ptr<LocalPrinter>>& printersByID() const { return _printersByID; }
    bool isDevMode() const { return _isDevMode; }

    // Queries: new lists in registry order holding the registry's own objects.
    LocalPrinterList printers() const;
    LocalPrinterList orderPrinters() const;
    LocalPrinterList invoicePrinters() const;
    // By key, then address, then device name, then ("0-0" only) a USB printer lacking an identifier.
    std::shared_ptr<LocalPrinter> getPrinter(const QString& id) const;
    // Online printers of the kind that cannot print for the role yet.
    LocalPrinterList getPrintersToAssignToRole(PrinterType kind, PrinterRole role) const;
    QStringList getDevicesIDsByType(PrinterType kind) const;

    // Changes.
    void addPrinter(const std::shared_ptr<LocalPrinter>& printer);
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
    // Restores the stored configuration; errors reading the store reach the caller.
    void recoverSavedPrinters();
    void enableDevMode();

Q_SIGNALS:
    // The role lists the client sees have changed.
    void printersChanged();

private:
    void _addRecoveredPrinters(const LocalPrinterList& printers, PrinterRole role);
    void _savePrinters();

    OrderedMap<QString, std::shared_ptr<LocalPrinter>> _printersByID;
    bool _isDevMode = false;
    PreferenceService& m_preferences;
};
