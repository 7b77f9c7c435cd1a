/*
 * Checks that startDetached keeps a coroutine until it ends and that an exception escaping it
 * reaches ErrorLog. Each row starts a task that either waits on a gate or ends at once, then
 * compares the token's use count and the gathered reports. The report list is shared by the rows,
 * so init must empty it and set the handler before each one.
 */
#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/error_log.h>
#include <core/task_timeout.h>

#include <QCoroSignal>
#include <QCoroTask>
#include <QtTest>

#include <memory>

namespace {

// Held by a task's frame: its use count tells whether the frame still exists.
struct FrameToken {};

// The token is taken by value so that the coroutine's frame holds a copy of its own; a reference
// would not count. The gate is a bare pointer and must outlive the wait.
QCoro::Task<void> waitForGate(TaskCompletion* gate, std::shared_ptr<FrameToken> token, bool fail) {
    co_await qCoro(gate, &TaskCompletion::finished);
    Q_UNUSED(token);
    if (fail)
        throw AppError(QStringLiteral("printer 192.168.1.50 refused the job"));
}

QCoro::Task<void> finishAtOnce(std::shared_ptr<FrameToken> token, bool fail) {
    Q_UNUSED(token);
    if (fail)
        throw AppError(QStringLiteral("no printer is configured"));
    // This keyword is what makes the function a coroutine. Without it the throw above would reach
    // the caller directly, not through a task.
    co_return;
}

// At file level because the handler is a plain function and cannot capture a list.
QStringList reported;

void recordReport(const QString& message, const std::exception&, const StackTrace&) {
    reported.append(message);
}

} // namespace

class DetachedTaskTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        reported.clear();
        ErrorLog::setHandler(&recordReport);
    }

    void cleanup() { ErrorLog::setHandler(nullptr); }

    // Work let go of runs on, is kept while it waits and is freed as soon as it ends; a failure that escapes
    // it is reported, never lost.
    void keepsWorkUntilItEnds_data() {
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("report");

        QTest::newRow("waits, then ends") << true << false << QString();
        QTest::newRow("waits, then fails")
            << true << true << QStringLiteral("Background work failed: printer 192.168.1.50 refused the job");
        QTest::newRow("ends at once") << false << false << QString();
        QTest::newRow("fails at once")
            << false << true << QStringLiteral("Background work failed: no printer is configured");
    }

    void keepsWorkUntilItEnds() {
        QFETCH(bool, waits);
        QFETCH(bool, fails);
        QFETCH(QString, report);

        TaskCompletion gate;
        auto token = std::make_shared<FrameToken>();
        if (waits) {
            startDetached(waitForGate(&gate, token, fails));
            QCoreApplication::processEvents();
            // One count is the test's own and the other the frame's. Events were processed first,
            // so a frame dropped too early would show here as 1.
            QCOMPARE(token.use_count(), 2);
            QVERIFY(reported.isEmpty());
            Q_EMIT gate.finished();
        } else {
            startDetached(finishAtOnce(token, fails));
        }

        // Polled, which allows for a frame that is freed only once the event loop runs.
        QTRY_COMPARE(token.use_count(), 1);
        QCOMPARE(reported, report.isEmpty() ? QStringList() : QStringList{report});
    }
};

QTEST_GUILESS_MAIN(DetachedTaskTest)
#include "tst_detached_task.moc"
