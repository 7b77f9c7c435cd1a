#pragma once

#include "fuzz_support.h"

#include <services/log_service.h>

// Targets that call into the App: its event log prints nothing either.
inline void initAppFuzzTarget() {
    initFuzzApplication();
    LogService::setConsoleSink([](const QString&) {});
}
