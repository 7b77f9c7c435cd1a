/*
 * Passes the QML tests' calls on to the current SelectionEnvironment, which reset() must have
 * created first; only recordEvent goes to the shared LogService instead.
 */
#include "selection_fixture.h"

#include <services/log_service.h>

void SelectionFixture::reset() {
    // The old services are destroyed before the new ones are built, so two sets never exist side
    // by side.
    m_env.reset();
    m_env = std::make_unique<SelectionEnvironment>();
}

void SelectionFixture::setClientConnected(bool connected) {
    m_env->webSocket().setConnected(connected);
}

void SelectionFixture::answerVersion(const QString& version) {
    m_env->packageInfo().answer(version);
}

void SelectionFixture::recordEvent(const QString& text) {
    LogService::instance().registerEvent(text);
}

void SelectionFixture::notify(const QString& service) {
    if (service == QLatin1String("print"))
        Q_EMIT m_env->printService().isInitializedChanged();
    else
        Q_EMIT m_env->connection().discoveringChanged();
}

bool SelectionFixture::isDevMode() const {
    return m_env->printService().printersController.isDevMode();
}
