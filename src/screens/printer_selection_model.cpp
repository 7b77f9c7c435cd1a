/*
 * Stands between the QML screen and three services: it relays their change signals, reads their
 * state on demand without keeping a copy, and passes the user's edits to the printers controller.
 * initialize() connects the relays and then starts two detached coroutines, one for the print
 * service and one for the application's version. Two flags make initialize() and dispose() take
 * effect once, and a disposed model cannot be started again.
 */
#include "printer_selection_model.h"

#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/service_locator.h>
#include <models/printer_role.h>
#include <platform/package_info.h>
#include <platform/platform.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/log_service.h>
#include <services/print_service/print_service.h>
#include <stack_trace.h>
#include <widgets/printer_item.h>
#include <widgets/printer_list_model.h>
#include <widgets/printer_role_filter.h>

#include <QCoroTask>
#include <QPointer>

namespace {

// initService reports its own failure; the screen then simply stays on the loading screen.
QCoro::Task<void> startPrintService(PrintService& service) {
    try {
        co_await service.initService();
    } catch (...) {
    }
}

// A QML null can arrive as a valid QVariant holding std::nullptr_t, hence the test of the type
// besides those for validity and null.
std::optional<QString> nameOrNone(const QVariant& name) {
    if (!name.isValid() || name.isNull() || name.metaType().id() == QMetaType::Nullptr)
        return std::nullopt;
    return name.toString();
}

} // namespace

PrinterSelectionModel::PrinterSelectionModel(QObject* parent)
    : QObject(parent), printService(sl<PrintService>()), localConnectionService(sl<LocalConnectionService>()),
      webSocketService(sl<WebSocketService>()), m_orderPrinters(new PrinterRoleFilter(this)),
      m_invoicePrinters(new PrinterRoleFilter(this)) {
    // Both filters sit on the same list model and differ only in the role name they are given.
    PrinterListModel* printers = PrinterListModel::of(printService);
    m_orderPrinters->setRole(PrinterRoleExtension::name(PrinterRole::orders));
    m_orderPrinters->setSourceModel(printers);
    m_invoicePrinters->setRole(PrinterRoleExtension::name(PrinterRole::invoices));
    m_invoicePrinters->setSourceModel(printers);
}

// Covers an owner that did not call dispose(); after an earlier call this does nothing.
PrinterSelectionModel::~PrinterSelectionModel() {
    dispose();
}

void PrinterSelectionModel::initialize() {
    if (m_initialized || m_disposed)
        return;
    m_initialized = true;
    // The relays come before startDetached(): a QCoro task runs at once up to its first
    // suspension, so a change signalled during the start would otherwise be missed.
    connect(&printService, &PrintService::isInitializedChanged, this,
            &PrinterSelectionModel::isInitializedChanged);
    connect(&printService.printersController, &PrintersController::devModeChanged, this,
            &PrinterSelectionModel::isDevModeChanged);
    connect(&webSocketService, &WebSocketService::isClientConnectedChanged, this,
            &PrinterSelectionModel::webSocketConnectedChanged);
    connect(&localConnectionService, &LocalConnectionService::discoveringChanged, this,
            &PrinterSelectionModel::discoveringChanged);
    startDetached(startPrintService(printService));
    _askVersion();
}

void PrinterSelectionModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // A null signal and slot drop every connection from that sender to this object. The controller
    // is a sender of its own, so disconnecting printService does not cover it. Connections from
    // this model to its listeners stay.
    if (m_initialized) {
        QObject::disconnect(&printService, nullptr, this, nullptr);
        QObject::disconnect(&printService.printersController, nullptr, this, nullptr);
        QObject::disconnect(&webSocketService, nullptr, this, nullptr);
        QObject::disconnect(&localConnectionService, nullptr, this, nullptr);
    }
}

void PrinterSelectionModel::_askVersion() {
    const Platform* platform = ServiceLocator::instance().find<Platform>();
    PackageInfo* packageInfo = platform ? platform->packageInfo() : nullptr;
    if (!packageInfo) {
        LogService::log(QStringLiteral("The application's version is unknown: no package info"));
        return;
    }
    // The lambda captures nothing: captures would live in the closure, which is gone when
    // _askVersion() returns, while the parameters are kept in the coroutine's own frame until it
    // ends.
    auto ask = [](PackageInfo* info, QPointer<PrinterSelectionModel> model) -> QCoro::Task<void> {
        QString version;
        try {
            version = co_await info->version();
        } catch (const std::exception& e) {
            LogService::error(QStringLiteral("Error at version query: ") + errorText(e), e,
                              StackTrace::current());
            // The version stays empty and no change is signalled.
            co_return;
        }
        // The screen may have gone while the host was answering.
        if (!model || model->m_disposed)
            co_return;
        model->m_appVersion = version;
        Q_EMIT model->appVersionChanged();
    };
    startDetached(ask(packageInfo, QPointer<PrinterSelectionModel>(this)));
}

bool PrinterSelectionModel::webSocketConnected() const {
    return webSocketService.isClientConnected();
}

bool PrinterSelectionModel::isDevMode() const {
    return printService.printersController.isDevMode();
}

bool PrinterSelectionModel::discovering() const {
    return localConnectionService.discovering();
}

bool PrinterSelectionModel::isInitialized() const {
    return printService.isInitialized();
}

void PrinterSelectionModel::assignPrinter(PrinterItem* printer, const QString& role) {
    if (!printer)
        return;
    printService.printersController.assignPrinter(*printer->printer(), PrinterRoleExtension::parse(role));
}

void PrinterSelectionModel::removePrinter(PrinterItem* printer, const QString& role) {
    if (!printer)
        return;
    printService.printersController.removePrinter(*printer->printer(), PrinterRoleExtension::parse(role));
}

void PrinterSelectionModel::updatePrinterData(PrinterItem* printer, const QVariant& name, int paperSize) {
    if (!printer)
        return;
    printService.printersController.updatePrinterData(*printer->printer(), nameOrNone(name), paperSize);
}

// Taps count however far apart they come. With devModeTaps at 7, taps 1 to 6 only raise the
// counter; the 7th resets it to 0 before enabling, so the 14th enables again.
void PrinterSelectionModel::onImageTapped() {
    ++_tapCount;
    if (_tapCount < devModeTaps)
        return;
    _tapCount = 0;
    printService.printersController.enableDevMode();
}
