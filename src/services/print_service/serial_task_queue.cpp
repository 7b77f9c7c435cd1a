#include "serial_task_queue.h"

bool SerialTaskQueue::tryTake() {
    if (m_running || !m_waiting.empty())
        return false;
    m_running = true;
    return true;
}

void SerialTaskQueue::passTurn() {
    if (m_waiting.empty()) {
        m_running = false;
        return;
    }
    // The turn goes straight to the first waiter (nothing can slip in between), which resumes on the next
    // pass of the event loop: a long run of tasks that finish without waiting must not nest on the stack.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QMetaObject::invokeMethod(
        this, [next] { next.resume(); }, Qt::QueuedConnection);
}
