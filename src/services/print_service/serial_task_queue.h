#pragma once

#include <QCoroTask>
#include <QObject>

#include <coroutine>
#include <deque>
#include <utility>

// Runs asynchronous tasks one at a time, first in, first out. add() returns a task that completes with the
// queued task's result or failure; the next waiting task starts as soon as the running one has finished.
class SerialTaskQueue : public QObject {
    Q_OBJECT
public:
    explicit SerialTaskQueue(QObject* parent = nullptr) : QObject(parent) {}

    // `task` is a callable returning a QCoro::Task; it is called when its turn comes.
    template <class Callable> auto add(Callable task) -> decltype(task()) {
        co_await Turn{this};
        const TurnGuard guard{this};
        co_return co_await task();
    }

    bool isRunning() const { return m_running; }
    // Tasks waiting for their turn, not counting the running one.
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

private:
    struct Turn {
        SerialTaskQueue* queue;
        bool await_ready() const noexcept { return queue->tryTake(); }
        void await_suspend(std::coroutine_handle<> waiter) { queue->m_waiting.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    struct TurnGuard {
        SerialTaskQueue* queue;
        ~TurnGuard() { queue->passTurn(); }
    };

    bool tryTake();
    void passTurn();

    std::deque<std::coroutine_handle<>> m_waiting;
    bool m_running = false;
};
