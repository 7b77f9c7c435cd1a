#include "locator.h"

#include "log_service.h"
#include "preference_service.h"
#include "service_locator.h"

QCoro::Task<void> initLocator() {
    ServiceLocator& locator = ServiceLocator::instance();
    PreferenceService* preferences = co_await PreferenceService::getInstance();
    locator.registerSingleton<PreferenceService>(*preferences);
    locator.registerLazySingleton<LogService>([]() -> LogService& { return LogService::instance(); });
    co_return;
}
