#pragma once

#include <models/local_printer.h>
#include <services/print_service/printers_controller.h>

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class PrintService;
class PrinterItem;

// Printers in their source's order, one row and one PrinterItem each. The list of the print service's
// registry follows the registry's signals, which add rows and change them, and the status monitor's.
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

    // The one list of `service`'s printers, made on first request and freed with the service.
    static PrinterListModel* of(PrintService& service);
    // The printers of `registry`, kept up to date from its signals; the registry outlives the list.
    explicit PrinterListModel(const PrintersController& registry, QObject* parent = nullptr);
    // A list that stays as given.
    explicit PrinterListModel(const LocalPrinterList& printers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The item of `printer`, or null when the list does not hold it.
    PrinterItem* itemFor(const std::shared_ptr<LocalPrinter>& printer) const;

private:
    void _append(const std::shared_ptr<LocalPrinter>& printer);
    // The printer the registry finds under `id` has changed `changes`.
    void _update(const QString& id, PrintersController::PrinterChanges changes);

    const PrintersController* m_registry = nullptr;
    QList<PrinterItem*> m_items;
};
