#include "locator.h"

#include "log_service.h"
#include "service_locator.h"

QCoro::Task<void> initLocator() {
    ServiceLocator& locator = ServiceLocator::instance();
    locator.registerLazySingleton<LogService>([]() -> LogService& { return LogService::instance(); });
    co_return;
}
