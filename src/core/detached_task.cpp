#include "detached_task.h"

#include "app_error.h"
#include "error_log.h"

#include <stack_trace.h>

#include <list>

namespace {

using RunningTasks = std::list<QCoro::Task<void>>;

RunningTasks& runningTasks() {
    // Never destroyed: the process may end while tasks are still waiting.
    static auto* tasks = new RunningTasks;
    return *tasks;
}

// Waits for the task in `entry`, then takes it off the list. Its frame goes once this has returned.
QCoro::Task<void> forgetWhenDone(RunningTasks::iterator entry) {
    try {
        co_await *entry;
    } catch (const std::exception& e) {
        ErrorLog::report(QStringLiteral("Background work failed: ") + errorText(e), e, StackTrace());
    } catch (...) {
        const AppError unknown(QStringLiteral("unknown error"));
        ErrorLog::report(QStringLiteral("Background work failed: unknown error"), unknown, StackTrace());
    }
    runningTasks().erase(entry);
}

} // namespace

void startDetached(QCoro::Task<void> task) {
    RunningTasks& tasks = runningTasks();
    const auto entry = tasks.insert(tasks.end(), std::move(task));
    forgetWhenDone(entry);
}
