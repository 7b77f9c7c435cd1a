#include "main_screen_state.h"

#include <services/tesmor_system_tray.h>

MainScreenState::MainScreenState(QObject* parent) : QObject(parent) {}

void MainScreenState::setInitialized(bool initialized) {
    // There is no way back to the loading screen.
    if (m_initialized || !initialized)
        return;
    m_initialized = true;
    Q_EMIT initializedChanged();
}

void MainScreenState::componentComplete() {
    // PLACEHOLDER: the printer selection model is created and its initialize() called here, before the tray
    // menu; its print-service listener then calls setInitialized(printService.isInitialized).

    // Nobody waits for the menu: if it cannot be built, the icon simply has no menu.
    TesmorSystemTray::instance().initSystemTrayMenu(this);
}
