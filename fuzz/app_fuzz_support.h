#pragma once

#include "fuzz_support.h"

#include <services/log_service.h>
#include <stack_trace.h>

// Targets that call into the App: its event log prints nothing either. The first stack trace of a
// process reads the debug information of every module (a fraction of a second, more under the
// sanitizers); it is taken here so that it does not count against the first failing input's time limit.
inline void initAppFuzzTarget() {
    initFuzzApplication();
    LogService::setConsoleSink([](const QString&) {});
    StackTrace::current().toString();
}
