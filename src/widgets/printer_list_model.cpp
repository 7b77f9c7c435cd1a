#include "printer_list_model.h"

#include <services/print_service/print_service.h>
#include <widgets/printer_item.h>

PrinterListModel::PrinterListModel(Source source, QObject* parent)
    : QAbstractListModel(parent), m_source(std::move(source)) {
    refresh();
}

PrinterListModel* PrinterListModel::of(PrintService& service) {
    if (auto* model = service.findChild<PrinterListModel*>(QString(), Qt::FindDirectChildrenOnly))
        return model;
    const PrintersController& controller = service.printersController;
    auto* model = new PrinterListModel([&controller] { return controller.printers(); }, &service);
    connect(&service.printersController, &PrintersController::printersChanged, model,
            &PrinterListModel::refresh);
    connect(&service.printerStatus, &PrinterStatusMonitor::statusChanged, model, &PrinterListModel::refresh);
    connect(&service, &ChangeNotifier::changed, model, &PrinterListModel::refresh);
    return model;
}

int PrinterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PrinterListModel::data(const QModelIndex& index, int role) const {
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

PrinterItem* PrinterListModel::itemFor(const std::shared_ptr<LocalPrinter>& printer) {
    if (!printer)
        return nullptr;
    // Discovery adds printers without a change signal: a printer asked for may still lack its row.
    refresh();
    for (PrinterItem* item : std::as_const(m_items)) {
        if (item->printer() == printer)
            return item;
    }
    return nullptr;
}

void PrinterListModel::refresh() {
    // The registry only ever grows and keeps its order: new printers are new rows at the end. A source
    // that changed otherwise starts the list again.
    const LocalPrinterList printers = m_source();
    bool sameStart = printers.size() >= m_items.size();
    for (qsizetype at = 0; sameStart && at < m_items.size(); ++at)
        sameStart = m_items.at(at)->printer() == printers.at(at);
    if (!sameStart) {
        beginResetModel();
        qDeleteAll(m_items);
        m_items.clear();
        for (const auto& printer : printers)
            m_items.append(new PrinterItem(printer, this));
        endResetModel();
        return;
    }
    if (printers.size() > m_items.size()) {
        beginInsertRows(QModelIndex(), int(m_items.size()), int(printers.size()) - 1);
        for (qsizetype at = m_items.size(); at < printers.size(); ++at)
            m_items.append(new PrinterItem(printers.at(at), this));
        endInsertRows();
    }
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row)->refresh())
            Q_EMIT dataChanged(index(row), index(row));
    }
}
