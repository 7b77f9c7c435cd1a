#pragma once

#include <models/local_printer.h>
#include <models/paper_code.h>
#include <services/print_service/printers_controller.h>

#include <core/enum_names.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

// What the screens see of one printer: a read-only QML view of the registry's own printer object. The
// printer list model owns one item per printer and tells it, through update(), what has changed.
class PrinterItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Printers come from the printer list model")
    Q_PROPERTY(QString deviceID READ deviceID NOTIFY deviceIDChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool hasName READ hasName NOTIFY hasNameChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString macAddress READ macAddress NOTIFY macAddressChanged)
    Q_PROPERTY(QString vendorId READ vendorId NOTIFY vendorIdChanged)
    Q_PROPERTY(QString productId READ productId NOTIFY productIdChanged)
    Q_PROPERTY(QString usbSerial READ usbSerial NOTIFY usbSerialChanged)
    Q_PROPERTY(QString usbPort READ usbPort NOTIFY usbPortChanged)
    Q_PROPERTY(QString typePrinter READ typePrinter NOTIFY typePrinterChanged)
    Q_PROPERTY(int paperSize READ paperSize NOTIFY paperSizeChanged)
    Q_PROPERTY(int paperWidthMm READ paperWidthMm NOTIFY paperWidthMmChanged)
    Q_PROPERTY(QString role READ role NOTIFY roleChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isMock READ isMock NOTIFY isMockChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
public:
    explicit PrinterItem(std::shared_ptr<LocalPrinter> printer, QObject* parent = nullptr);

    const std::shared_ptr<LocalPrinter>& printer() const { return m_printer; }

    QString deviceID() const { return m_printer->deviceID(); }
    QString displayName() const { return m_printer->displayName(); }
    QString name() const { return m_printer->name.value_or(QString()); }
    bool hasName() const { return m_printer->name.has_value(); }
    QString deviceName() const { return m_printer->deviceName.value_or(QString()); }
    QString address() const { return m_printer->address().value_or(QString()); }
    QString macAddress() const { return m_printer->macAddress().value_or(QString()); }
    QString vendorId() const { return m_printer->vendorId().value_or(QString()); }
    QString productId() const { return m_printer->productId().value_or(QString()); }
    // What tells a USB printer from another of its model, from its device name: its serial number, else
    // (none, or one it shares) the USB port it is on; empty when the name does not say.
    QString usbSerial() const;
    QString usbPort() const;
    QString typePrinter() const;
    int paperSize() const { return m_printer->paperSize; }
    int paperWidthMm() const { return PaperCode::widthMm(m_printer->paperSize); }
    QString role() const;
    bool isConnected() const { return m_printer->isConnected; }
    bool isMock() const { return m_printer->isMock; }
    // What the printer last said about itself: "unknown", "ready", "paperLow", "paperOut", "coverOpen",
    // "error" or "notAnswering".
    QString status() const { return enumName(m_printer->status); }

    // Signals the properties that show what `changes` touched.
    void update(PrintersController::PrinterChanges changes);

Q_SIGNALS:
    void deviceIDChanged();
    void displayNameChanged();
    void nameChanged();
    void hasNameChanged();
    void deviceNameChanged();
    void addressChanged();
    void macAddressChanged();
    void vendorIdChanged();
    void productIdChanged();
    void usbSerialChanged();
    void usbPortChanged();
    void typePrinterChanged();
    void paperSizeChanged();
    void paperWidthMmChanged();
    void roleChanged();
    void isConnectedChanged();
    void isMockChanged();
    void statusChanged();

private:
    std::shared_ptr<LocalPrinter> m_printer;
};
