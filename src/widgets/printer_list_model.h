#pragma once

#include <models/local_printer.h>

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class PrintService;
class PrinterItem;

// Printers in their source's order, one row and one PrinterItem each. The list of the print service's
// registry reads the registry again when the printers controller, the status monitor or the print service
// tell of a change, and when a screen that heard of another change asks it to.
class PrinterListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The printer list comes from the print service")
public:
    // What the delegates show: the printer's item and, for the add printers rows, its name.
    enum Role {
        ItemRole = Qt::UserRole + 1,
        DisplayNameRole,
    };
    Q_ENUM(Role)

    using Source = std::function<LocalPrinterList()>;

    // The one list of `service`'s printers, made on first request and freed with the service.
    static PrinterListModel* of(PrintService& service);
    // A list of whatever `source` gives on each refresh; it only grows, in the same order.
    explicit PrinterListModel(Source source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The item of `printer`, or null when the source does not hold it.
    PrinterItem* itemFor(const std::shared_ptr<LocalPrinter>& printer);

public Q_SLOTS:
    // Adds rows for new printers and tells which rows' printers have changed.
    void refresh();

private:
    Source m_source;
    QList<PrinterItem*> m_items;
};
