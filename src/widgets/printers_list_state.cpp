#include "printers_list_state.h"

#include <models/paper_code.h>
#include <models/printer_item.h>

void PrintersListState::select(PrinterItem* printer) {
    m_selectedPrinter = printer;
    m_selectedPaperSize = printer ? PaperCode::choice(printer->paperSize()) : PaperCode::wide;
    Q_EMIT selectionChanged();
}

void PrintersListState::back() {
    m_selectedPrinter = nullptr;
    Q_EMIT selectionChanged();
}

void PrintersListState::choosePaperSize(const QString& value) {
    m_selectedPaperSize = PaperCode::choice(value.toInt());
    Q_EMIT selectionChanged();
}

void PrintersListState::setName(PrinterItem* printer, const QString& text) {
    if (!printer)
        return;
    printer->printer()->name = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    printer->refresh();
}

PrinterItem* PrintersListState::applyPaperSize() {
    if (m_selectedPrinter)
        m_selectedPrinter->setPaperSize(m_selectedPaperSize);
    return m_selectedPrinter;
}
