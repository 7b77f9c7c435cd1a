#include "printer_selection_model.h"

#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/service_locator.h>
#include <models/printer_role.h>
#include <platform/package_info.h>
#include <platform/platform.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/log_service.h>
#include <services/print_service/print_service.h>
#include <services/web_socket_service.h>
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

std::optional<QString> nameOrNone(const QVariant& name) {
    if (!name.isValid() || name.isNull() || name.metaType().id() == QMetaType::Nullptr)
        return std::nullopt;
    return name.toString();
}

} // namespace

PrinterSelectionModel::PrinterSelectionModel(QObject* parent)
    : BaseModel(parent), printService(sl<PrintService>()),
      localConnectionService(sl<LocalConnectionService>()), webSocketService(sl<WebSocketService>()),
      m_orderPrinters(new PrinterRoleFilter(this)), m_invoicePrinters(new PrinterRoleFilter(this)) {
    PrinterListModel* printers = PrinterListModel::of(printService);
    m_orderPrinters->setRole(PrinterRoleExtension::name(PrinterRole::orders));
    m_orderPrinters->setSourceModel(printers);
    m_invoicePrinters->setRole(PrinterRoleExtension::name(PrinterRole::invoices));
    m_invoicePrinters->setSourceModel(printers);
}

PrinterSelectionModel::~PrinterSelectionModel() {
    dispose();
}

void PrinterSelectionModel::initialize() {
    if (m_initialized || m_disposed)
        return;
    m_initialized = true;
    startDetached(startPrintService(printService));
    const auto relay = [this] { _relay(); };
    m_printListener = printService.addListener(relay);
    m_webSocketListener = webSocketService.addListener(relay);
    m_connectionListener = localConnectionService.addListener(relay);
    // initService may finish before its first suspension, so before the callback above was subscribed:
    // the screen must still hear that the service is ready.
    if (printService.isInitialized())
        _relay();
    _askVersion();
}

void PrinterSelectionModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_initialized) {
        printService.removeListener(m_printListener);
        webSocketService.removeListener(m_webSocketListener);
        localConnectionService.removeListener(m_connectionListener);
    }
    ChangeNotifier::dispose();
}

void PrinterSelectionModel::_relay() {
    // The lists read their printers again before the screen is rebuilt.
    PrinterListModel::of(printService)->refresh();
    notifyListeners();
}

void PrinterSelectionModel::_askVersion() {
    PackageInfo* packageInfo = Platform::instance().packageInfo();
    if (!packageInfo) {
        LogService::log(QStringLiteral("The application's version is unknown: no package info"));
        return;
    }
    auto ask = [](PackageInfo* info, QPointer<PrinterSelectionModel> model) -> QCoro::Task<void> {
        QString version;
        try {
            version = co_await info->version();
        } catch (const std::exception& e) {
            LogService::error(QStringLiteral("Error at version query: ") + errorText(e), e,
                              StackTrace::current());
            co_return;
        }
        // The screen may have gone while the host was answering.
        if (!model || model->m_disposed)
            co_return;
        model->m_appVersion = version;
        model->_relay();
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
    _relay();
}

void PrinterSelectionModel::removePrinter(PrinterItem* printer, const QString& role) {
    if (!printer)
        return;
    printService.printersController.removePrinter(*printer->printer(), PrinterRoleExtension::parse(role));
    _relay();
}

void PrinterSelectionModel::updatePrinterData(PrinterItem* printer, const QVariant& name, int paperSize) {
    if (!printer)
        return;
    printService.printersController.updatePrinterData(*printer->printer(), nameOrNone(name), paperSize);
    _relay();
}

void PrinterSelectionModel::onImageTapped() {
    ++_tapCount;
    if (_tapCount < devModeTaps)
        return;
    printService.printersController.enableDevMode();
    _tapCount = 0;
    _relay();
}
