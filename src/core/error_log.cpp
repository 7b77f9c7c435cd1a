/*
 * Passes caught failures to a single process-wide handler, or writes each as a line on standard
 * error while none is set.
 */
#include "error_log.h"

#include "app_error.h"

#include <QString>

#include <cstdio>

namespace {

// Constant initialization happens before any dynamic one, so a handler installed while a library
// loads is not overwritten afterwards.
constinit ErrorLog::Handler installedHandler = nullptr;

} // namespace

void ErrorLog::setHandler(Handler handler) {
    installedHandler = handler;
}

void ErrorLog::report(const QString& message, const std::exception& error, const StackTrace& trace) {
    if (installedHandler) {
        installedHandler(message, error, trace);
        return;
    }
    const QByteArray line = (message + QStringLiteral(": ") + errorText(error)).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}
