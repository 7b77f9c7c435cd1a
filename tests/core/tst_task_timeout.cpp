/*
 * Runs withTimeout over small coroutines and checks what its caller gets: the timeout's message,
 * or the task's own value or failure. A task under test waits on a TaskCompletion gate or ends at
 * once. start hands the wrapped task to collect, which writes the result into a shared Outcome,
 * and the test polls that through QTRY_VERIFY while the event loop runs. A gate has to be opened
 * after the task has begun to wait, as a signal emitted earlier is lost.
 */
#include <core/app_error.h>
#include <core/task_timeout.h>

#include <QCoroTask>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Tasks that finish only when the test opens their gate, so nothing depends on timing.
QCoro::Task<int> valueAfterGate(TaskCompletion* gate, int value, std::shared_ptr<bool> finished) {
    // A QCoro task runs as soon as it is called, so it is already waiting here when the call
    // returns.
    co_await qCoro(gate, &TaskCompletion::finished);
    *finished = true;
    co_return value;
}

QCoro::Task<int> failureAfterGate(TaskCompletion* gate, std::shared_ptr<bool> finished) {
    co_await qCoro(gate, &TaskCompletion::finished);
    *finished = true;
    throw AppError(QStringLiteral("late failure"));
}

QCoro::Task<int> valueAtOnce(int value) {
    co_return value;
}

QCoro::Task<int> failureAtOnce() {
    throw AppError(QStringLiteral("port 2800 in use"));
    // Never reached, but co_return makes this a coroutine: without it the throw would hit the
    // caller directly instead of travelling through the task.
    co_return 0;
}

QCoro::Task<void> nothingAfterGate(TaskCompletion* gate, std::shared_ptr<bool> finished) {
    co_await qCoro(gate, &TaskCompletion::finished);
    *finished = true;
}

void openSoon(TaskCompletion& gate) {
    // The zero timer emits from the event loop, after the caller has returned to it. With the gate
    // as context object, the timer is dropped if the gate is destroyed first.
    QTimer::singleShot(0, &gate, [&gate] { Q_EMIT gate.finished(); });
}

// What a waited-for task ended with. QCoro::waitFor is not used: it never returns from a task that throws.
struct Outcome {
    bool done = false;
    std::optional<int> value;
    std::optional<QString> failure;
};

// Takes the task by value so that it lives in this coroutine's frame for the whole wait.
template <class T> QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            // Stands for a void task that completed; the "nothing after a wait" row expects this
            // 0.
            outcome->value = 0;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (const AppError& error) {
        // Only AppError is recorded. Another exception leaves done false, and the test then fails
        // when its QTRY_VERIFY runs out.
        outcome->failure = error.text();
    }
    outcome->done = true;
}

template <class T> std::shared_ptr<Outcome> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome>();
    // The returned task is dropped and the coroutine runs on by itself; the shared pointer keeps
    // the outcome valid even if the test function has already returned.
    collect(std::move(task), outcome);
    return outcome;
}

// Generous bound for tasks that do finish in time: only a broken pass-through reaches it.
constexpr auto ample = 60s;

} // namespace

class TaskTimeoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timesOutWhileTheTaskGoesOn() {
        TaskCompletion gate;
        auto finished = std::make_shared<bool>(false);
        // The gate stays closed, so the 1 ms limit is bound to win.
        const auto outcome = start(withTimeout(valueAfterGate(&gate, 7, finished), 1ms,
                                               QStringLiteral("initLocator timed out after 10s")));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->failure, std::optional<QString>(QStringLiteral("initLocator timed out after 10s")));
        QVERIFY(!outcome->value);
        // Still false: the timeout was reported without waiting for the task.
        QVERIFY(!*finished);

        // The abandoned task still runs to its end.
        Q_EMIT gate.finished();
        QTRY_VERIFY(*finished);
    }

    void aTaskFailingAfterItsTimeoutIsSwallowed() {
        TaskCompletion gate;
        auto finished = std::make_shared<bool>(false);
        const auto outcome =
            start(withTimeout(failureAfterGate(&gate, finished), 1ms, QStringLiteral("timed out")));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->failure, std::optional<QString>(QStringLiteral("timed out")));
        Q_EMIT gate.finished();
        // The flag is set just before the throw, so it shows that the task got as far as its late
        // failure.
        QTRY_VERIFY(*finished);
    }

    void passesTheOutcomeThrough_data() {
        QTest::addColumn<QString>("task");
        QTest::addColumn<std::optional<int>>("value");
        QTest::addColumn<std::optional<QString>>("failure");

        QTest::newRow("value at once") << "valueAtOnce" << std::optional<int>(3) << std::optional<QString>();
        QTest::newRow("value after a wait")
            << "valueAfterGate" << std::optional<int>(7) << std::optional<QString>();
        QTest::newRow("nothing after a wait")
            << "nothingAfterGate" << std::optional<int>(0) << std::optional<QString>();
        QTest::newRow("failure at once")
            << "failureAtOnce" << std::optional<int>() << std::optional<QString>("port 2800 in use");
        QTest::newRow("failure after a wait")
            << "failureAfterGate" << std::optional<int>() << std::optional<QString>("late failure");
    }

    void passesTheOutcomeThrough() {
        QFETCH(QString, task);
        QFETCH(std::optional<int>, value);
        QFETCH(std::optional<QString>, failure);

        TaskCompletion gate;
        auto finished = std::make_shared<bool>(false);
        std::shared_ptr<Outcome> outcome;
        // Differs from the "late failure" text of the task, so a timeout cannot pass for the
        // task's own error.
        const QString late = QStringLiteral("late");
        if (task == QLatin1String("valueAtOnce"))
            outcome = start(withTimeout(valueAtOnce(3), ample, late));
        else if (task == QLatin1String("valueAfterGate"))
            outcome = start(withTimeout(valueAfterGate(&gate, 7, finished), ample, late));
        else if (task == QLatin1String("nothingAfterGate"))
            outcome = start(withTimeout(nothingAfterGate(&gate, finished), ample, late));
        else if (task == QLatin1String("failureAtOnce"))
            outcome = start(withTimeout(failureAtOnce(), ample, late));
        else
            outcome = start(withTimeout(failureAfterGate(&gate, finished), ample, late));
        // Comes after start, when a gated task is already waiting; for the tasks that end at once
        // the signal has no listener.
        openSoon(gate);

        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, value);
        QCOMPARE(outcome->failure, failure);
    }
};

QTEST_GUILESS_MAIN(TaskTimeoutTest)
#include "tst_task_timeout.moc"
