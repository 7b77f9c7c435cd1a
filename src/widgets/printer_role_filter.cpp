/*
 * Narrows a printer list model to the printers that hold a role, or to those that could be given
 * it, by reading the printer behind each row's item. The role and the offered flag are the
 * filter's only settings. Changing either runs the filter over the rows again and then tells the
 * count, and the proxy's own row signals tell it too.
 */
#include "printer_role_filter.h"

#include "printer_list_model.h"

#include <models/printer_role.h>
#include <widgets/printer_item.h>

PrinterRoleFilter::PrinterRoleFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // The count is rowCount() and is not stored, so a change of rows has to be passed on as a
    // change of count.
    connect(this, &QAbstractItemModel::rowsInserted, this, &PrinterRoleFilter::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &PrinterRoleFilter::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &PrinterRoleFilter::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &PrinterRoleFilter::countChanged);
}

void PrinterRoleFilter::setRole(const QString& role) {
    if (role == m_role)
        return;
    m_role = role;
    // The filter reads m_role, so the new value has to be stored before the rows are tested again.
    invalidateRowsFilter();
    Q_EMIT roleChanged();
    Q_EMIT countChanged();
}

void PrinterRoleFilter::setOffered(bool offered) {
    if (offered == m_offered)
        return;
    m_offered = offered;
    invalidateRowsFilter();
    Q_EMIT offeredChanged();
    Q_EMIT countChanged();
}

PrinterItem* PrinterRoleFilter::get(int row) const {
    // A row out of range gives an invalid index, whose empty data turns into null here.
    return index(row, 0).data(PrinterListModel::ItemRole).value<PrinterItem*>();
}

bool PrinterRoleFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const auto* item = sourceModel()
                           ->index(sourceRow, 0, sourceParent)
                           .data(PrinterListModel::ItemRole)
                           .value<PrinterItem*>();
    if (!item)
        return false;
    const LocalPrinter& printer = *item->printer();
    // Each value but invoices is tested as the orders role.
    const PrinterRole role = PrinterRoleExtension::parse(m_role);
    const bool hasRole = role == PrinterRole::invoices ? PrinterRoleExtension::canPrintInvoices(printer.role)
                                                       : PrinterRoleExtension::canPrintOrders(printer.role);
    if (!m_offered)
        return hasRole;
    // Developer mode's mock USB printer is shown as it always was: in its list, never offered.
    const bool offeredKind = printer.typePrinter == PrinterType::network ||
                             (printer.typePrinter == PrinterType::usb && !printer.isMock);
    // A connected network printer that prints orders only is offered for "invoices" but not for
    // "orders".
    return offeredKind && printer.isConnected && !hasRole;
}
