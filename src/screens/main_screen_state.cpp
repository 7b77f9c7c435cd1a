/*
 * Creates the view model once QML has finished building this object, and turns to initialised for
 * good when the model reports that the print service is. The model is a child of this object, held
 * through a QPointer; the destructor disposes it before QObject deletes it as a child.
 */
#include "main_screen_state.h"

#include <core/app_error.h>
#include <core/service_locator.h>
#include <services/log_service.h>
#include <services/print_service/print_service.h>
#include <services/tesmor_system_tray.h>

#include <stack_trace.h>

MainScreenState::MainScreenState(QObject* parent) : QObject(parent) {}

MainScreenState::~MainScreenState() {
    if (m_model)
        m_model->dispose();
}

void MainScreenState::setInitialized(bool initialized) {
    // There is no way back to the loading screen.
    if (m_initialized || !initialized)
        return;
    m_initialized = true;
    Q_EMIT initializedChanged();
}

void MainScreenState::componentComplete() {
    _createModel();
    // Nobody waits for the menu: if it cannot be built, the icon simply has no menu.
    if (TesmorSystemTray* tray = ServiceLocator::instance().find<TesmorSystemTray>())
        tray->initSystemTrayMenu(this);
}

void MainScreenState::_createModel() {
    try {
        m_model = new PrinterSelectionModel(this);
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at MainScreen creating its view model: ") + errorText(e), e,
                          StackTrace::current());
        return;
    }
    PrinterSelectionModel* model = m_model;
    // Connected before initialize(), which may finish the start before it returns. The direct
    // reading after it covers a service that was initialised already and so signals no change.
    connect(model, &PrinterSelectionModel::isInitializedChanged, this,
            [this, model] { setInitialized(model->isInitialized()); });
    model->initialize();
    setInitialized(model->printService.isInitialized());
    Q_EMIT modelChanged();
}
