#pragma once

#include <QCoroTask>

// Starts work that runs on by itself and reports its own failures. Tasks start at once; one let go of
// before its end runs on and frees itself when it finishes.
inline void startDetached(QCoro::Task<void> task) {
    Q_UNUSED(task);
}
