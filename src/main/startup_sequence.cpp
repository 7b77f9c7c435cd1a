#include "startup_sequence.h"

#include "boot_log.h"

#include <services/app_error.h>
#include <services/locator.h>
#include <services/task_timeout.h>

#include <stack_trace.h>

#include <QCoreApplication>
#include <QTimer>

#include <memory>


StartupSequence::StartupSequence(Steps steps) : m_steps(std::move(steps)) {}

StartupSequence::Steps StartupSequence::defaultSteps() {
    Steps steps;
    steps.initLocator = [] { return initLocator(); };
    return steps;
}

QCoro::Task<void> StartupSequence::run() {
    try {
        addBootLog(QStringLiteral("STEP 1: Executing initLocator()"));
        co_await withTimeout(m_steps.initLocator(), m_steps.initLocatorTimeout,
                                 QStringLiteral("initLocator timed out after 10s"));
        addBootLog(QStringLiteral("STEP 7: Async initialization sequence complete."));
    } catch (const std::exception& e) {
        const StackTrace trace = StackTrace::current();
        addBootLog(QStringLiteral("CRITICAL ERROR: ") + errorText(e));
        addBootLog(trace.toString());
    }
}

void appMain() {
    QTimer::singleShot(0, [] {
        auto sequence = std::make_shared<StartupSequence>(StartupSequence::defaultSteps());
        QCoro::connect(sequence->run(), QCoreApplication::instance(), [sequence] {});
    });
}
