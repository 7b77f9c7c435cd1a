#pragma once

#include "local_printer.h"
#include "paper_code.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

// What the screens see of one printer: a QML-facing view of the registry's own printer object. There is
// exactly one item per printer (printers are never freed during a run, so neither are their items);
// refresh() tells bindings that the printer's fields may have changed.
class PrinterItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Printers come from the printers controller")
    Q_PROPERTY(QString deviceID READ deviceID NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool hasName READ hasName NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString macAddress READ macAddress NOTIFY changed)
    Q_PROPERTY(QString vendorId READ vendorId NOTIFY changed)
    Q_PROPERTY(QString productId READ productId NOTIFY changed)
    Q_PROPERTY(QString typePrinter READ typePrinter NOTIFY changed)
    Q_PROPERTY(int paperSize READ paperSize WRITE setPaperSize NOTIFY changed)
    Q_PROPERTY(int paperWidthMm READ paperWidthMm NOTIFY changed)
    Q_PROPERTY(QString role READ role NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isMock READ isMock NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
public:
    // The one item of `printer`, created on first request.
    static PrinterItem* forPrinter(const std::shared_ptr<LocalPrinter>& printer);
    static QList<QObject*> forPrinters(const LocalPrinterList& printers);
    // Tells every item's bindings to read their printer again.
    static void refreshAll();

    const std::shared_ptr<LocalPrinter>& printer() const { return m_printer; }

    QString deviceID() const { return m_printer->deviceID(); }
    QString displayName() const { return m_printer->displayName(); }
    QString name() const { return m_printer->name.value_or(QString()); }
    // Writes straight onto the registry's printer (the add printers dialog names a printer this way).
    void setName(const QString& name);
    bool hasName() const { return m_printer->name.has_value(); }
    QString deviceName() const { return m_printer->deviceName.value_or(QString()); }
    QString address() const { return m_printer->address().value_or(QString()); }
    QString macAddress() const { return m_printer->macAddress().value_or(QString()); }
    QString vendorId() const { return m_printer->vendorId().value_or(QString()); }
    QString productId() const { return m_printer->productId().value_or(QString()); }
    QString typePrinter() const;
    int paperSize() const { return m_printer->paperSize; }
    void setPaperSize(int code);
    int paperWidthMm() const { return PaperCode::widthMm(m_printer->paperSize); }
    QString role() const;
    bool isConnected() const { return m_printer->isConnected; }
    bool isMock() const { return m_printer->isMock; }
    // What the printer last said about itself: "unknown", "ready", "paperLow", "paperOut", "coverOpen",
    // "error" or "notAnswering".
    QString status() const { return PrinterStatusExtension::name(m_printer->status); }

public Q_SLOTS:
    void refresh() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    explicit PrinterItem(std::shared_ptr<LocalPrinter> printer);

    std::shared_ptr<LocalPrinter> m_printer;
};
