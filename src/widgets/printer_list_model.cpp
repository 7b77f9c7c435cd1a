/*
 * Lists printers for QML, one PrinterItem per row, with the model as the items' parent. Built from
 * a registry, it appends a row when a printer is added and, when one changes, has the item signal
 * its properties before the row's dataChanged goes out. of() gives a print service a single shared
 * model and also feeds it the status monitor's changes.
 */
#include "printer_list_model.h"

#include <services/print_service/print_service.h>
#include <widgets/printer_item.h>

PrinterListModel::PrinterListModel(const PrintersController& registry, QObject* parent)
    : QAbstractListModel(parent), m_registry(&registry) {
    for (const auto& printer : registry.printers())
        m_items.append(new PrinterItem(printer, this));
    // The registry only ever grows and keeps its order: a new printer is a new row at the end.
    connect(&registry, &PrintersController::printerAdded, this,
            [this](const QString& id) { _append(m_registry->printersByID().value(id)); });
    connect(&registry, &PrintersController::printerChanged, this, &PrinterListModel::_update);
}

// Connects to nothing, so the rows stay as given here.
PrinterListModel::PrinterListModel(const LocalPrinterList& printers, QObject* parent)
    : QAbstractListModel(parent) {
    for (const auto& printer : printers)
        m_items.append(new PrinterItem(printer, this));
}

PrinterListModel* PrinterListModel::of(PrintService& service) {
    // The model is a direct child of the service, which is how later calls find it; models nested
    // deeper are not considered.
    if (auto* model = service.findChild<PrinterListModel*>(QString(), Qt::FindDirectChildrenOnly))
        return model;
    auto* model = new PrinterListModel(service.printersController, &service);
    // Status changes come from a separate monitor, so they are passed on as a change with just the
    // status flag. Using the model as context ends the connection when the model is deleted.
    connect(&service.printerStatus, &PrinterStatusMonitor::statusChanged, model,
            [model](const QString& deviceID) {
                model->_update(deviceID, PrintersController::PrinterChange::status);
            });
    return model;
}

int PrinterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PrinterListModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes, rows out of range, indexes of another model and those with a
    // parent, so the lookup below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    PrinterItem* item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return item->displayName();
    case ItemRole:
        return QVariant::fromValue(item);
    default:
        return {};
    }
}

QHash<int, QByteArray> PrinterListModel::roleNames() const {
    return {{ItemRole, "printer"}, {DisplayNameRole, "displayName"}};
}

// Compares the objects themselves, not their IDs: another printer object with the same ID has no
// item here.
PrinterItem* PrinterListModel::itemFor(const std::shared_ptr<LocalPrinter>& printer) const {
    if (!printer)
        return nullptr;
    for (PrinterItem* item : m_items) {
        if (item->printer() == printer)
            return item;
    }
    return nullptr;
}

void PrinterListModel::_append(const std::shared_ptr<LocalPrinter>& printer) {
    // The lookup by ID in the constructor's connection gives null for an ID that is not in the
    // map; no row is added then.
    if (!printer)
        return;
    const int row = int(m_items.size());
    // First and last are the same because one row is added: with three printers listed, the new
    // one is row 3.
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(new PrinterItem(printer, this));
    endInsertRows();
}

void PrinterListModel::_update(const QString& id, PrintersController::PrinterChanges changes) {
    const std::shared_ptr<LocalPrinter> printer = m_registry->getPrinter(id);
    PrinterItem* item = itemFor(printer);
    // Covers both a printer that was not found and one that has no row.
    if (!item)
        return;
    // The role filters read role and connection again on dataChanged.
    item->update(changes);
    const QModelIndex changed = index(int(m_items.indexOf(item)));
    // Naming no roles tells views and filters that any of them may have changed.
    Q_EMIT dataChanged(changed, changed);
}
