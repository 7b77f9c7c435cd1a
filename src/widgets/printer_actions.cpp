/*
 * Starts test prints and looks up role labels for QML. A test print runs as a detached coroutine,
 * so testPrint() does not wait for it to finish.
 */
#include "printer_actions.h"

#include <core/detached_task.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <models/printer_role.h>
#include <services/log_service.h>
#include <services/print_service/print_service.h>
#include <widgets/printer_item.h>

#include <QDateTime>
#include <QQmlEngine>
#include <QQuickItem>

#include <stack_trace.h>

#include <exception>

namespace {

// The arguments are taken by value so that the coroutine owns them after testPrint() has returned.
// Nothing awaits the task, so exceptions are caught and logged here.
QCoro::Task<void> runTest(std::shared_ptr<LocalPrinter> printer, QString time) {
    try {
        co_await sl<PrintService>().printingExecutor.test(std::move(printer), time);
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at testPrint execution: ") + QString::fromUtf8(e.what()), e,
                          StackTrace::current());
    }
}

} // namespace

PrinterActions* PrinterActions::create(QQmlEngine* engine, QJSEngine*) {
    return new PrinterActions(engine);
}

void PrinterActions::testPrint(QQuickItem* context, PrinterItem* printer) {
    if (!printer)
        return;
    // The time is formatted before the task starts, so the coroutine never needs `context`, which
    // may be gone by then.
    startDetached(runTest(printer->printer(), i18nTimeAbb(context, QDateTime::currentDateTime())));
}

QString PrinterActions::roleLabel(QQuickItem* context, const QString& role) const {
    // Without a screen's context the label is still in the root's texts.
    const QObject* screen = context ? static_cast<const QObject*>(context) : this;
    return PrinterRoleExtension::label(PrinterRoleExtension::parse(role), screen);
}
