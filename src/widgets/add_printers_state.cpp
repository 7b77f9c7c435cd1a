#include "add_printers_state.h"

#include "printer_list_model.h"
#include "printer_role_filter.h"

#include <core/detached_task.h>
#include <core/service_locator.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/print_service/print_service.h>

AddPrintersState::AddPrintersState(QObject* parent)
    : QObject(parent), m_printService(&sl<PrintService>()),
      m_connectionService(&sl<LocalConnectionService>()), m_printers(new PrinterRoleFilter(this)) {
    m_printers->setOffered(true);
    m_printers->setSourceModel(PrinterListModel::of(*m_printService));
    connect(m_printService, &PrintService::isInitializedChanged, this, &AddPrintersState::_repaint);
    connect(m_connectionService, &LocalConnectionService::discoveringChanged, this, [this] {
        Q_EMIT discoveringChanged();
        _repaint();
    });
    connect(m_connectionService, &LocalConnectionService::usbPrintersChanged, this,
            &AddPrintersState::_repaint);
    m_listening = true;
}

AddPrintersState::~AddPrintersState() {
    close();
}

void AddPrintersState::setRole(const QString& role) {
    if (role == m_role)
        return;
    m_role = role;
    m_printers->setRole(role);
    Q_EMIT roleChanged();
    _repaint();
}

bool AddPrintersState::discovering() const {
    return m_connectionService && m_connectionService->discovering();
}

void AddPrintersState::discover() {
    if (m_connectionService)
        startDetached(m_connectionService->discover());
}

void AddPrintersState::addByAddress(const QString& address, const QString& port) {
    if (m_addingByAddress || !m_connectionService)
        return;
    startDetached(_addByAddress(this, address, port));
}

QCoro::Task<void> AddPrintersState::_addByAddress(QPointer<AddPrintersState> state, QString address,
                                                  QString port) {
    state->m_addingByAddress = true;
    state->m_addressMessage.clear();
    state->m_addressFailed = false;
    state->m_addressPortProblem = false;
    Q_EMIT state->addressAttemptChanged();
    QCoro::Task<PrinterAddressProbe::Result> adding =
        state->m_connectionService->addPrinterByAddress(std::move(address), std::move(port));
    const PrinterAddressProbe::Result result = co_await std::move(adding);
    // The dialog may have closed meanwhile; the printer, if any, is in the registry all the same.
    if (!state)
        co_return;
    state->m_addingByAddress = false;
    state->m_addressMessage = result.message;
    state->m_addressFailed = result.outcome != PrinterAddressProbe::Outcome::connected;
    state->m_addressPortProblem = result.portProblem;
    Q_EMIT state->addressAttemptChanged();
    if (!state->m_addressFailed)
        state->_repaint();
}

void AddPrintersState::close() {
    if (!m_listening)
        return;
    m_listening = false;
    // The services outlive every dialog in the application; a test may have torn its registry down first.
    if (m_printService)
        QObject::disconnect(m_printService, nullptr, this, nullptr);
    if (m_connectionService)
        QObject::disconnect(m_connectionService, nullptr, this, nullptr);
}

void AddPrintersState::_repaint() {
    ++m_generation;
    Q_EMIT generationChanged();
}
