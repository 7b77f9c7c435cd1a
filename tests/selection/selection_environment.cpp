#include "selection_environment.h"

#include <core/app_error.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <platform/platform.h>
#include <services/preference_service.h>
#include <services/service_wiring.h>

#include <QCoroSignal>
#include <QSettings>
#include <QTest>

QCoro::Task<QString> FakePackageInfo::version() {
    ++asked;
    if (!m_version && !m_failed)
        co_await qCoro(this, &FakePackageInfo::answered);
    ++delivered;
    if (m_failed)
        throw AppError(QStringLiteral("no bundle"));
    co_return *m_version;
}

void FakePackageInfo::answer(const QString& version) {
    m_version = version;
    Q_EMIT answered();
}

void FakePackageInfo::fail() {
    m_failed = true;
    Q_EMIT answered();
}

SelectionEnvironment::SelectionEnvironment() {
    ServiceLocator& locator = ServiceLocator::instance();
    locator.resetForTesting();
    I18n::setAssetRoot(QStringLiteral(SELECTION_I18N_DIR));
    I18nDelegate().load(QLocale(QLocale::English));

    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    Platform::instance().registerPreferencesStore(&m_store);
    Platform::instance().registerPackageInfo(&m_packageInfo);
    PreferenceService::resetForTesting();
    PreferenceService* preferences = nullptr;
    auto open = [&preferences]() -> QCoro::Task<void> {
        preferences = co_await PreferenceService::getInstance();
    };
    const QCoro::Task<void> opening = open();
    waitUntil([&preferences] { return preferences != nullptr; });
    locator.registerSingleton<PreferenceService>(*preferences);

    m_connection = std::make_unique<LocalConnectionService>();
    m_connection->setNetworkScanner(std::make_shared<IdleNetworkScanner>());
    locator.registerSingleton<LocalConnectionService>(*m_connection);
    m_printService = std::make_unique<PrintService>();
    locator.registerSingleton<PrintService>(*m_printService);
    m_webSocket = std::make_unique<FakeWebSocketService>();
    locator.registerSingleton<WebSocketService>(*m_webSocket);
    wireServices(*preferences, *m_connection, *m_printService, *m_webSocket);
}

SelectionEnvironment::~SelectionEnvironment() {
    ServiceLocator::instance().resetForTesting();
    m_printService.reset();
    m_connection.reset();
    m_webSocket.reset();
    Platform::instance().registerPackageInfo(nullptr);
    Platform::instance().registerPreferencesStore(nullptr);
    PreferenceService::resetForTesting();
}

bool waitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 10'000);
}
