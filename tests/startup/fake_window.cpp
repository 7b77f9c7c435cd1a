/*
 * Logs the request for a ready callback, then either throws or queues the callback for a later
 * event-loop turn.
 */
#include "fake_window.h"

#include <core/app_error.h>

#include <QTimer>

void FakeWindow::onWindowReady(std::function<void()> callback) {
    calls.append(QStringLiteral("onWindowReady"));
    if (failOnWindowReady)
        throw AppError(QStringLiteral("window component unavailable"));
    QTimer::singleShot(0, [this, callback] {
        readyCallbackFired = true;
        callback();
    });
}
