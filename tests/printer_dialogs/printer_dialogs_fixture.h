#pragma once

#include <harness_singleton.h>
#include <printing_test_environment.h>
#include <widgets/printer_role_filter.h>

#include <QObject>
#include <QVariant>
#include <QtQml/qqml.h>

class PrinterItem;
class PrinterListModel;

// A discovery run that lasts until the test ends it.
class GatedNetworkScanner : public QObject, public NetworkScannerInterface {
    Q_OBJECT
public:
    // Until `gated`, a run ends at once, as with an idle scanner.
    QCoro::Task<void> discover(PrintersController& printers) override;
    void open() { Q_EMIT opened(); }

    bool gated = false;

Q_SIGNALS:
    void opened();
};

// Stands in for the printer selection view model: the same operations on the registry, then a change.
class SelectionModelStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(PrinterRoleFilter* orderPrinters READ orderPrinters CONSTANT)
    Q_PROPERTY(PrinterRoleFilter* invoicePrinters READ invoicePrinters CONSTANT)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
public:
    explicit SelectionModelStandIn(PrintingTestEnvironment& environment);

    PrinterRoleFilter* orderPrinters() const { return m_orderPrinters; }
    PrinterRoleFilter* invoicePrinters() const { return m_invoicePrinters; }
    bool discovering() const;

    Q_INVOKABLE void assignPrinter(PrinterItem* printer, const QString& role);
    Q_INVOKABLE void removePrinter(PrinterItem* printer, const QString& role);
    Q_INVOKABLE void updatePrinterData(PrinterItem* printer, const QVariant& name, int paperSize);

Q_SIGNALS:
    void discoveringChanged();

private:
    PrintingTestEnvironment& m_environment;
    PrinterRoleFilter* m_orderPrinters;
    PrinterRoleFilter* m_invoicePrinters;
};

// What the QML tests need of the registry and the services.
class PrinterDialogsFixture : public QObject {
    Q_OBJECT
public:
    // `scanner` is the environment's network scanner.
    PrinterDialogsFixture(PrintingTestEnvironment& environment, SelectionModelStandIn& model,
                          std::shared_ptr<GatedNetworkScanner> scanner);

    Q_INVOKABLE PrinterItem* addNetwork(const QString& address, const QString& mac, const QVariant& name,
                                        bool connected, int paperSize = 3);
    // The product identifier is made up from the device name unless given.
    Q_INVOKABLE PrinterItem* addUsb(const QString& deviceName, const QVariant& name, bool connected,
                                    const QString& productId = QString());
    // A printer of vendor 1208 plugged in at `port` (a plug event of the USB printer directory); its
    // registry item.
    Q_INVOKABLE PrinterItem* plugUsb(const QString& productId, const QString& serial,
                                     const QString& manufacturer, const QString& model,
                                     const QString& devicePath, const QString& port = QStringLiteral("1-1"));
    Q_INVOKABLE void unplugUsb(PrinterItem* printer);
    Q_INVOKABLE void assign(PrinterItem* printer, const QString& role);
    // As if the printer had answered a status request: "ready", "paperLow", "paperOut", …
    Q_INVOKABLE void setStatus(PrinterItem* printer, const QString& status);
    // Every printer loses its roles and goes offline, and every USB printer is pulled out, so no test sees
    // another's printers.
    Q_INVOKABLE void retireAll();
    Q_INVOKABLE QString roleOf(PrinterItem* printer) const;
    // The printer's own name, null when it has none.
    Q_INVOKABLE QVariant nameOf(PrinterItem* printer) const;
    Q_INVOKABLE int paperSizeOf(PrinterItem* printer) const;
    // The stored string list. QML gets it as a JS array; declared as a variant, because qmllint (Qt 6.4)
    // knows no array methods on a string list.
    Q_INVOKABLE QVariant stored(const QString& key) const;
    Q_INVOKABLE int printerListsSent() const;
    Q_INVOKABLE int testPrintsSent() const;
    Q_INVOKABLE void startDiscovery();
    Q_INVOKABLE void endDiscovery();
    Q_INVOKABLE bool discovering() const;

private:
    PrinterListModel& printers() const;

    PrintingTestEnvironment& m_environment;
    SelectionModelStandIn& m_model;
    std::shared_ptr<GatedNetworkScanner> m_scanner;
};

// QML's "SelectionModel" and "Fixture": the harness's.
struct SelectionModelSingleton {
    Q_GADGET
    QML_FOREIGN(SelectionModelStandIn)
    QML_NAMED_ELEMENT(SelectionModel)
    QML_SINGLETON
public:
    static SelectionModelStandIn* create(QQmlEngine*, QJSEngine*) {
        return HarnessSingleton<SelectionModelStandIn>::get();
    }
};

struct PrinterDialogsFixtureSingleton {
    Q_GADGET
    QML_FOREIGN(PrinterDialogsFixture)
    QML_NAMED_ELEMENT(Fixture)
    QML_SINGLETON
public:
    static PrinterDialogsFixture* create(QQmlEngine*, QJSEngine*) {
        return HarnessSingleton<PrinterDialogsFixture>::get();
    }
};
