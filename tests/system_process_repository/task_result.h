#pragma once

#include <core/app_error.h>

#include <QCoroTask>
#include <QString>

#include <optional>

// What a task ended with: its value, or the text of its failure.
template <class T> struct TaskResult {
    std::optional<T> value;
    QString failure;
};

template <class T> QCoro::Task<TaskResult<T>> catchingTask(QCoro::Task<T> task) {
    TaskResult<T> result;
    try {
        result.value = co_await std::move(task);
    } catch (const std::exception& e) {
        result.failure = errorText(e);
    }
    co_return result;
}

inline QCoro::Task<QString> catchingVoidTask(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return errorText(e);
    }
    co_return QString();
}

// Runs a task to its end on a nested event loop.
template <class T> TaskResult<T> taskResult(QCoro::Task<T> task) {
    return QCoro::waitFor(catchingTask(std::move(task)));
}

// The failure's text; empty when the task succeeded.
inline QString taskFailure(QCoro::Task<void> task) {
    return QCoro::waitFor(catchingVoidTask(std::move(task)));
}
