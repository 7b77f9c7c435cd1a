#include "fake_clock.h"

#include <QCoroTimer>
#include <QDateTime>

FakeClock::FakeClock()
    // A fixed local time, so that stamps read the same on every run.
    : m_nowUs(QDateTime(QDate(2024, 3, 1), QTime(9, 0)).toMSecsSinceEpoch() * 1000) {}

FakeClock& FakeClock::instance() {
    static FakeClock clock;
    return clock;
}

QCoro::Task<void> FakeClock::sleep(std::chrono::milliseconds length) {
    // Looks again on each turn of a short real timer rather than waiting for released(): a queued signal
    // connection could call into a waiting frame that another delivery had already ended.
    while (isHeld(length)) {
        ++m_heldWaits;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        --m_heldWaits;
    }
    m_nowUs += std::chrono::microseconds(length).count();
    // Ends on a later turn of the event loop, as a timer would.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

void FakeClock::hold(std::chrono::milliseconds length) {
    if (!isHeld(length))
        m_held.append(length.count());
}

void FakeClock::release(std::chrono::milliseconds length) {
    m_held.removeAll(length.count());
    Q_EMIT released();
}

void FakeClock::releaseAll() {
    m_held.clear();
    Q_EMIT released();
}
