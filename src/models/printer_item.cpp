#include "printer_item.h"

#include <QHash>
#include <QQmlEngine>

namespace {

// Never destroyed, like the items it holds: a table destroyed at exit would leave the items it reaches
// behind as unreachable memory (leak reports in the checked build).
QHash<const LocalPrinter*, PrinterItem*>& items() {
    static auto* const all = new QHash<const LocalPrinter*, PrinterItem*>;
    return *all;
}

} // namespace

PrinterItem::PrinterItem(std::shared_ptr<LocalPrinter> printer) : m_printer(std::move(printer)) {
    // Owned here for the whole run, never by a QML engine's garbage collector.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

PrinterItem* PrinterItem::forPrinter(const std::shared_ptr<LocalPrinter>& printer) {
    if (!printer)
        return nullptr;
    PrinterItem*& item = items()[printer.get()];
    if (!item)
        item = new PrinterItem(printer);
    return item;
}

QList<QObject*> PrinterItem::forPrinters(const LocalPrinterList& printers) {
    QList<QObject*> list;
    list.reserve(printers.size());
    for (const auto& printer : printers)
        list.append(forPrinter(printer));
    return list;
}

void PrinterItem::refreshAll() {
    for (PrinterItem* item : std::as_const(items()))
        item->refresh();
}

void PrinterItem::setName(const QString& name) {
    m_printer->name = name;
    Q_EMIT changed();
}

void PrinterItem::setPaperSize(int code) {
    m_printer->paperSize = code;
    Q_EMIT changed();
}

QString PrinterItem::typePrinter() const {
    return PrinterTypeExtension::name(m_printer->typePrinter);
}

QString PrinterItem::role() const {
    return PrinterRoleExtension::name(m_printer->role);
}
