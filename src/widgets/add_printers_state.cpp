#include "add_printers_state.h"

#include <core/detached_task.h>
#include <core/service_locator.h>
#include <models/printer_item.h>
#include <models/printer_role.h>
#include <models/printer_type.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/print_service/print_service.h>

AddPrintersState::AddPrintersState(QObject* parent)
    : QObject(parent), m_printService(&sl<PrintService>()),
      m_connectionService(&sl<LocalConnectionService>()) {
    m_printListener = m_printService->addListener([this] { _repaint(); });
    m_connectionListener = m_connectionService->addListener([this] { _repaint(); });
    m_listening = true;
}

AddPrintersState::~AddPrintersState() {
    close();
}

void AddPrintersState::setRole(const QString& role) {
    if (role == m_role)
        return;
    m_role = role;
    _repaint();
}

QList<QObject*> AddPrintersState::printers() const {
    if (!m_printService)
        return {};
    const LocalPrinterList offered = m_printService->printersController.getPrintersToAssignToRole(
        PrinterType::network, PrinterRoleExtension::parse(m_role));
    LocalPrinterList network;
    for (const auto& printer : offered) {
        if (printer->typePrinter == PrinterType::network)
            network.append(printer);
    }
    return PrinterItem::forPrinters(network);
}

bool AddPrintersState::discovering() const {
    return m_connectionService && m_connectionService->discovering();
}

void AddPrintersState::discover() {
    if (m_connectionService)
        startDetached(m_connectionService->discover());
}

void AddPrintersState::close() {
    if (!m_listening)
        return;
    m_listening = false;
    // The services outlive every dialog in the application; a test may have torn its registry down first.
    if (m_printService)
        m_printService->removeListener(m_printListener);
    if (m_connectionService)
        m_connectionService->removeListener(m_connectionListener);
}

void AddPrintersState::_repaint() {
    ++m_generation;
    Q_EMIT repainted();
}
