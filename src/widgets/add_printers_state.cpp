/*
 * Backs one open add printers dialog by joining the print service, the connection service and a
 * role-filtered printer list. Service signals and successful additions by address end in
 * _repaint(), whose counter tells the view to rebuild. Attempts run as coroutines and report back
 * through properties. Listening lasts from construction to close(), and the weak service pointers
 * are checked because a service may already be gone.
 */
#include "add_printers_state.h"

#include "printer_list_model.h"
#include "printer_role_filter.h"

#include <core/detached_task.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <models/network_device.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/print_service/print_service.h>

AddPrintersState::AddPrintersState(QObject* parent)
    : QObject(parent), m_printService(&sl<PrintService>()),
      m_connectionService(&sl<LocalConnectionService>()), m_printers(new PrinterRoleFilter(this)) {
    m_printers->setOffered(true);
    m_printers->setSourceModel(PrinterListModel::of(*m_printService));
    connect(m_printService, &PrintService::isInitializedChanged, this, &AddPrintersState::_repaint);
    // The signal is passed on before the repaint, so both the discovering property and the list
    // are refreshed.
    connect(m_connectionService, &LocalConnectionService::discoveringChanged, this, [this] {
        Q_EMIT discoveringChanged();
        _repaint();
    });
    connect(m_connectionService, &LocalConnectionService::usbPrintersChanged, this,
            &AddPrintersState::_repaint);
    AdvertisedPrinterFinder& advertised = m_connectionService->advertisedPrinters();
    connect(&advertised, &AdvertisedPrinterFinder::rawPortHintsChanged, this,
            &AddPrintersState::rawPortHintsChanged);
    // Marks that there are connections and a hold to undo; close() relies on it to release exactly
    // once.
    m_listening = true;
    // Advertising printers are listed within seconds of the dialog opening, whether or not a run is on.
    advertised.hold();
}

// Covers a dialog destroyed without an explicit close(); after one, this call does nothing.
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

// The running coroutine has set the flag by the time this returns, so a second click is ignored
// until the attempt ends.
void AddPrintersState::addByAddress(const QString& address, const QString& port) {
    if (m_addingByAddress || !m_connectionService)
        return;
    startDetached(_addByAddress(this, address, port));
}

// Takes its arguments by value because it outlives the caller's references, and the state as a
// QPointer because the dialog may be destroyed during the wait. Up to the first suspension it runs
// directly inside addByAddress(), where the state is still alive.
QCoro::Task<void> AddPrintersState::_addByAddress(QPointer<AddPrintersState> state, QString address,
                                                  QString port) {
    state->m_addingByAddress = true;
    // Clears the previous outcome, so the dialog does not show an old failure beside the new
    // attempt.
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
    // A failed attempt adds nothing to the list, and a needless rebuild would end an editing row.
    if (!state->m_addressFailed)
        state->_repaint();
}

// May be called repeatedly: the flag drops first, so the hold taken in the constructor is released
// once. An address attempt already under way is not cancelled.
void AddPrintersState::close() {
    if (!m_listening)
        return;
    m_listening = false;
    // The services outlive every dialog in the application; a test may have torn its registry down first.
    if (m_printService)
        QObject::disconnect(m_printService, nullptr, this, nullptr);
    if (m_connectionService) {
        QObject::disconnect(m_connectionService, nullptr, this, nullptr);
        QObject::disconnect(&m_connectionService->advertisedPrinters(), nullptr, this, nullptr);
        m_connectionService->advertisedPrinters().release();
    }
}

// Empty after close() or once the connection service is gone. Texts are built on each read, and
// the port is turned into a string once for all hints.
QVariantList AddPrintersState::rawPortHints() const {
    QVariantList hints;
    if (!m_listening || !m_connectionService)
        return hints;
    const std::shared_ptr<const I18n> texts = I18n::of(this);
    const QString rawPort = QString::number(printingPort);
    for (const AdvertisedPrinterFinder::RawPortHint& hint :
         m_connectionService->advertisedPrinters().rawPortHints()) {
        const QString target = hint.address + QLatin1Char(':') + rawPort;
        hints.append(QVariantMap{
            {QStringLiteral("name"), hint.name},
            {QStringLiteral("address"), hint.address},
            {QStringLiteral("text"),
             texts->getMulti(QStringLiteral("dnssd_raw_hint"), {hint.name, hint.address, rawPort})},
            {QStringLiteral("action"), texts->get(QStringLiteral("dnssd_try_raw"), target)},
        });
    }
    return hints;
}

void AddPrintersState::tryRawPort(const QString& address, const QString& name) {
    if (!m_connectionService)
        return;
    // Removes the last failure text at once; if this try succeeds, the message stays empty.
    _setRawPortMessage(QString());
    const QString target = address + QLatin1Char(':') + QString::number(printingPort);
    // With `this` as context, the callback is skipped if the dialog state is destroyed before the
    // answer arrives.
    QCoro::connect(m_connectionService->advertisedPrinters().tryRawPort(address, name), this,
                   [this, target](bool offered) {
                       if (!offered)
                           _setRawPortMessage(i18n(this, QStringLiteral("dnssd_try_failed"), target));
                   });
}

void AddPrintersState::_setRawPortMessage(const QString& message) {
    if (message == m_rawPortMessage)
        return;
    m_rawPortMessage = message;
    Q_EMIT rawPortMessageChanged();
}

// The number itself carries no meaning; it changes so that bindings on it run again even when
// nothing else differs.
void AddPrintersState::_repaint() {
    ++m_generation;
    Q_EMIT generationChanged();
}
