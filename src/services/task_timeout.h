#pragma once

#include "app_error.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class TaskCompletion : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

namespace detail {

template <class T>
struct TimedState {
    bool done = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    TaskCompletion completion;
};

template <class T>
QCoro::Task<void> runTimed(QCoro::Task<T> task, std::shared_ptr<TimedState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value = co_await std::move(task);
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
    Q_EMIT state->completion.finished();
}

} // namespace detail

// Waits for `task` at most `timeout`, then fails with AppError(timeoutText). Only the waiting stops:
// the task itself goes on in the background and may still finish later.
template <class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout, QString timeoutText) {
    auto state = std::make_shared<detail::TimedState<T>>();
    detail::runTimed(std::move(task), state); // detached: runs to completion on its own
    if (!state->done) {
        co_await qCoro(&state->completion, &TaskCompletion::finished, timeout);
        if (!state->done)
            throw AppError(timeoutText);
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}
