#pragma once

#include <widgets/printer_role_filter.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class LocalConnectionService;
class PrintService;
class PrinterItem;
class WebSocketService;

// The generated meta-object code needs the whole type of the invokables' printers.
Q_MOC_INCLUDE(<widgets / printer_item.h>)

// The printer selection screen's view model: the printers of each role, the client connection, the
// application's version and developer mode. Once initialised, each property tells of its own changes, which
// come from the print service, the client link and the local connection service.
class PrinterSelectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PrinterRoleFilter* orderPrinters READ orderPrinters CONSTANT)
    Q_PROPERTY(PrinterRoleFilter* invoicePrinters READ invoicePrinters CONSTANT)
    Q_PROPERTY(bool webSocketConnected READ webSocketConnected NOTIFY webSocketConnectedChanged)
    Q_PROPERTY(bool isDevMode READ isDevMode NOTIFY isDevModeChanged)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
public:
    static constexpr int devModeTaps = 7;

    explicit PrinterSelectionModel(QObject* parent = nullptr);
    ~PrinterSelectionModel() override;

    PrintService& printService;
    LocalConnectionService& localConnectionService;
    WebSocketService& webSocketService;

    // Starts the print service without waiting for it, relays the three services' changes and asks for
    // the version. Only the first call does anything.
    Q_INVOKABLE void initialize();
    // Stops relaying; a version answered later is dropped.
    Q_INVOKABLE void dispose();

    // The printers of each role, rows of the print service's printer list model.
    PrinterRoleFilter* orderPrinters() const { return m_orderPrinters; }
    PrinterRoleFilter* invoicePrinters() const { return m_invoicePrinters; }
    bool webSocketConnected() const;
    bool isDevMode() const;
    QString appVersion() const { return m_appVersion; }
    bool discovering() const;
    bool isInitialized() const;

    // `role` is the role's name ("invoices", "orders"). A null printer is ignored.
    Q_INVOKABLE void assignPrinter(PrinterItem* printer, const QString& role);
    Q_INVOKABLE void removePrinter(PrinterItem* printer, const QString& role);
    // A null or undefined `name` means none.
    Q_INVOKABLE void updatePrinterData(PrinterItem* printer, const QVariant& name, int paperSize);
    // Every seventh tap switches developer mode on (again: a no-op once it is on).
    Q_INVOKABLE void onImageTapped();

    int tapCount() const { return _tapCount; }

Q_SIGNALS:
    void webSocketConnectedChanged();
    void isDevModeChanged();
    void appVersionChanged();
    void discoveringChanged();
    void isInitializedChanged();

private:
    void _askVersion();

    PrinterRoleFilter* m_orderPrinters;
    PrinterRoleFilter* m_invoicePrinters;
    QString m_appVersion;
    int _tapCount = 0;
    bool m_initialized = false;
    bool m_disposed = false;
};
