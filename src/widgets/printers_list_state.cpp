/*
 * Keeps the row being edited and its chosen paper size, and writes edits through the print
 * service's printer registry as drafts. A selection loads the size from the printer, a choice
 * changes only the pending size, and applying it sends it to the registry. Names skip the pending
 * step and are sent at once.
 */
#include "printers_list_state.h"

#include <core/service_locator.h>
#include <models/paper_code.h>
#include <services/print_service/print_service.h>
#include <widgets/printer_item.h>

#include <utility>

PrintersListState::PrintersListState(QObject* parent)
    : QObject(parent), m_printService(&sl<PrintService>()) {}

void PrintersListState::select(PrinterItem* printer) {
    // Both values are in place before either is told, for a handler that reads the other.
    PrinterItem* const previousPrinter = std::exchange(m_selectedPrinter, printer);
    // Selecting null also puts the size back to wide, which back() does not do.
    const int previousPaperSize = std::exchange(
        m_selectedPaperSize, printer ? PaperCode::choice(printer->paperSize()) : PaperCode::wide);
    if (m_selectedPrinter != previousPrinter)
        Q_EMIT selectedPrinterChanged();
    if (m_selectedPaperSize != previousPaperSize)
        Q_EMIT selectedPaperSizeChanged();
}

void PrintersListState::back() {
    if (!m_selectedPrinter)
        return;
    m_selectedPrinter = nullptr;
    Q_EMIT selectedPrinterChanged();
}

void PrintersListState::choosePaperSize(const QString& value) {
    // Text that is not a number counts as 0 before the choice is made.
    const int paperSize = PaperCode::choice(value.toInt());
    if (paperSize == m_selectedPaperSize)
        return;
    m_selectedPaperSize = paperSize;
    Q_EMIT selectedPaperSizeChanged();
}

// An edit carries both name and paper size, so the printer's present size goes along unchanged.
void PrintersListState::setName(PrinterItem* printer, const QString& text) {
    if (printer)
        _edit(*printer, text.isEmpty() ? std::nullopt : std::optional<QString>(text), printer->paperSize());
}

PrinterItem* PrintersListState::applyPaperSize() {
    // The printer's own name is passed back, or the edit would clear it. The row stays selected
    // afterwards.
    if (m_selectedPrinter)
        _edit(*m_selectedPrinter, m_selectedPrinter->printer()->name, m_selectedPaperSize);
    return m_selectedPrinter;
}

void PrintersListState::_edit(PrinterItem& printer, const std::optional<QString>& name, int paperSize) {
    // The services outlive every dialog in the application; a test may have torn its registry down first.
    if (!m_printService)
        return;
    m_printService->printersController.updatePrinterData(*printer.printer(), name, paperSize,
                                                         PrintersController::Edit::draft);
}
