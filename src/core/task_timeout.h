#pragma once

#include "app_error.h"
#include "detached_task.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// A signal to await: emitted once something has finished.
class TaskCompletion : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

namespace detail {

// Shared by the waiting coroutine and the task's runner: whichever comes first, the task's end or the
// time-out, resumes the waiter, and only once. Resuming happens directly (never through a queued call),
// so a waiter can never be resumed after it has gone.
template <class T> struct TimedState {
    bool done = false;
    bool resumed = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::coroutine_handle<> waiter;
    QTimer timer;

    void resumeWaiter() {
        if (!waiter || resumed)
            return;
        resumed = true;
        timer.stop();
        std::exchange(waiter, {}).resume();
    }
};

template <class T> QCoro::Task<void> runTimed(QCoro::Task<T> task, std::shared_ptr<TimedState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value = co_await std::move(task);
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
    state->resumeWaiter();
}

template <class T> struct TimedAwaiter {
    TimedState<T>* state;
    std::chrono::milliseconds timeout;

    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) {
        state->waiter = handle;
        state->timer.start(timeout);
    }
    void await_resume() const noexcept {}
};

} // namespace detail

// Waits for `task` at most `timeout`, then fails with AppError(timeoutText). Only the waiting stops:
// the task itself goes on in the background and may still finish later.
template <class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout, QString timeoutText) {
    auto state = std::make_shared<detail::TimedState<T>>();
    state->timer.setSingleShot(true);
    QObject::connect(&state->timer, &QTimer::timeout, [raw = state.get()] { raw->resumeWaiter(); });
    startDetached(detail::runTimed(std::move(task), state));
    co_await detail::TimedAwaiter<T>{state.get(), timeout};
    if (!state->done)
        throw AppError(timeoutText);
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}
